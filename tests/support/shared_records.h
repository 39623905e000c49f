#pragma once

// For the tests' GraphQL query roots: a list answer made of records, each shared as the API
// object it implements.

#include <QList>

#include <memory>
#include <optional>
#include <vector>

template<typename Record, typename Api>
std::optional<std::vector<std::shared_ptr<Api>>> sharedRecords(const QList<Record> &records)
{
    std::vector<std::shared_ptr<Api>> out;
    for (const Record &r : records)
        out.push_back(std::make_shared<Record>(r));
    return out;
}

#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Answers of the device service: every record answered is a new shared copy made for this
// answer, and a list is always present (an empty table gives []).
namespace Answers {

template<typename Record>
std::shared_ptr<Record> one(Record record)
{
    return std::make_shared<Record>(std::move(record));
}

template<typename Object, typename Record>
std::optional<std::vector<std::shared_ptr<Object>>> list(const QList<Record> &records)
{
    std::vector<std::shared_ptr<Object>> answer;
    answer.reserve(static_cast<std::size_t>(records.size()));
    for (const Record &record : records)
        answer.push_back(std::make_shared<Record>(record));
    return answer;
}

// Text arguments arrive as UTF-8.
inline QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace Answers

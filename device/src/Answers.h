#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Caps of text arguments, in bytes of UTF-8, by kind: far above what a person types, far below
// what would make every later read of the library heavy. An argument above its cap fails the
// field before anything is read or stored.
// Names and short texts: names of every record, settings, network names, link kinds, metrics.
constexpr std::size_t kShortTextCap = 1024;
// Documents: the lyrics and chords of a song, as JSON.
constexpr std::size_t kDocumentCap = 16 * 1024 * 1024;

inline void requireAtMost(const std::string &utf8, std::size_t cap, const char *argument, const char *kind)
{
    if (utf8.size() > cap)
        throw std::runtime_error("Argument " + std::string(argument) + " is too long: " + std::to_string(utf8.size())
                                 + " bytes, " + kind + " take at most " + std::to_string(cap) + " bytes");
}

// A name or short text argument, capped.
inline QString shortText(const std::string &utf8, const char *argument)
{
    requireAtMost(utf8, kShortTextCap, argument, "names and short texts");
    return text(utf8);
}

// A document argument (lyrics, chords), capped.
inline const std::string &document(const std::string &utf8, const char *argument)
{
    requireAtMost(utf8, kDocumentCap, argument, "documents");
    return utf8;
}

} // namespace Answers

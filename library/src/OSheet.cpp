/*
 * Holds the name and JSON content shared by lyrics and chord sheets, reads them from their tables
 * and serves them to the API. Content arrives either as a document or as stored text, and the text
 * is parsed only when a document is needed. Copies of a sheet share one immutable content object;
 * setting content replaces the pointer, so the other copies keep what they had. Serving tries to
 * compact the stored text directly and builds the document only if that gives no result.
 */
#include "OSheet.h"

#include "ApiValues.h"
#include "CanonicalJson.h"
#include "OChords.h"
#include "OLyrics.h"
#include "SqlUtil.h"

#include <QJsonArray>
#include <QJsonObject>

#include <mutex>

using namespace graphql;

namespace {

// The view borrows the array's bytes, so the array has to outlive it.
std::string_view utf8View(const QByteArray &utf8)
{
    return std::string_view(utf8.constData(), size_t(utf8.size()));
}

// A null document becomes an empty string, not the text of an empty object.
std::string compactText(const QJsonDocument &document)
{
    return document.isNull() ? std::string() : document.toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

// A sheet's content: a document set in memory, or the stored text, parsed once when the document
// is first asked for. Shared by copies, never changed once made.
class OSheet::Content
{
public:
    // The flag is used up at once, so document() does not parse the empty stored text over the
    // document given here.
    explicit Content(const QJsonDocument &document) : m_document(document) { std::call_once(m_parsed, [] {}); }
    explicit Content(const QByteArray &stored) : m_stored(stored), m_hasStored(true) {}

    const QJsonDocument &document() const
    {
        // Copies on several threads may share this object; call_once lets one of them parse while
        // the others wait. Text that is not valid JSON gives a null document.
        std::call_once(m_parsed, [this] { m_document = QJsonDocument::fromJson(m_stored); });
        return m_document;
    }

    std::string served() const
    {
        if (m_hasStored)
            if (std::optional<std::string> compact = CanonicalJson::compact(utf8View(m_stored)))
                return std::move(*compact);
        return compactText(document());
    }

private:
    QByteArray m_stored;
    bool m_hasStored = false;
    // Mutable because the const accessor fills in the document on first use.
    mutable std::once_flag m_parsed;
    mutable QJsonDocument m_document;
};

OSheet::OSheet() = default;

// The fields are set only when the row is found; otherwise the sheet stays as default construction
// left it.
OSheet::OSheet(const QString &table, quint32 rowId)
{
    // `table` is one of the two sheet tables named by the subclasses, never outside text.
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM %1 WHERE id = :1").arg(table), {rowId}) && query.next()) {
        id = rowId;
        name = SqlUtil::text(query, QStringLiteral("name"));
        setStoredText(SqlUtil::text(query, QStringLiteral("content")).toUtf8());
    }
}

OSheet::~OSheet() = default;

QJsonDocument OSheet::getContent() const
{
    return content ? content->document() : QJsonDocument();
}

// A null document drops the content altogether, and the API then serves an empty string.
void OSheet::setContent(const QJsonDocument &value)
{
    content = value.isNull() ? nullptr : std::make_shared<const Content>(value);
}

void OSheet::setStoredText(const QByteArray &utf8)
{
    content = std::make_shared<const Content>(utf8);
}

// Writes the parsed document back as indented JSON, so the result can differ in layout from the
// text that was loaded.
QByteArray OSheet::storedContent() const
{
    return getContent().toJson(QJsonDocument::Indented);
}

QJsonDocument OSheet::parseContent(const QString &stored)
{
    return QJsonDocument::fromJson(stored.toUtf8());
}

std::string OSheet::servedContent(const QByteArray &utf8)
{
    return Content(utf8).served();
}

service::FieldResult<std::optional<std::string>> OSheet::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::string>> OSheet::getContent(service::FieldParams &&) const
{
    return std::make_optional(content ? content->served() : std::string());
}

OLyrics::OLyrics() = default;

OLyrics::OLyrics(quint32 rowId) : OSheet(table(), rowId) {}

// An end_tick of exactly 99999999 is replaced by 200 + 1000 times the row's index: row 0 gets 200,
// row 2 gets 2200. Arrays and objects come out as copies, so each row, the array and finally the
// document have to be put back.
void OLyrics::replaceTimestamps()
{
    QJsonObject object = getContent().object();
    QJsonArray rows = object.value(QStringLiteral("data")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        if (row.value(QStringLiteral("end_tick")).toInteger() == 99999999)
            row.insert(QStringLiteral("end_tick"), qint64(200 + 1000 * i));
        rows.replace(i, row);
    }
    object.insert(QStringLiteral("data"), rows);
    setContent(QJsonDocument(object));
}

OChords::OChords() = default;

OChords::OChords(quint32 rowId) : OSheet(table(), rowId) {}

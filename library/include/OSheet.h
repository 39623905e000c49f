#pragma once

#include "MetaInfoObject.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <memory>
#include <string>

// What lyrics and chord sheets share: a row of `lyrics` or `chords` (id, name, the song content
// JSON) served as the API object MetaInfo. The sheet holds no project id: the project that
// stores or lists it supplies one.
//
// Content is stored as indented JSON text (four spaces per level) and served compact. Stored
// text that is not JSON reads as the null document, which is served as empty text. A sheet read
// from its row keeps the stored text and parses it on first use (copies share the parsed
// document); text in the form Qt writes is served without being parsed.
class OSheet : public graphql::orvex::object::MetaInfo
{
public:
    OSheet(const OSheet &other) = default;
    OSheet &operator=(const OSheet &other) = default;
    ~OSheet() override;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QJsonDocument getContent() const;
    void setContent(const QJsonDocument &value);
    // The content as the row holds it (UTF-8), parsed only when it is asked for.
    void setStoredText(const QByteArray &utf8);

    // The content as it is stored: indented JSON text.
    QByteArray storedContent() const;
    // Reads stored text; anything that is not JSON gives the null document.
    static QJsonDocument parseContent(const QString &stored);
    // Stored text (UTF-8) as the API serves it: compact JSON, or empty text when it is not JSON.
    static std::string servedContent(const QByteArray &utf8);

    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getContent(graphql::service::FieldParams &&params) const override;

protected:
    OSheet();
    // Loads the row with that id from `table` ("lyrics" or "chords").
    OSheet(const QString &table, quint32 id);

private:
    class Content;

    quint32 id = 0;
    QString name;
    // Null for the null document.
    std::shared_ptr<const Content> content;
};

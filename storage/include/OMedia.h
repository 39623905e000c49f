#pragma once

#include "MediaObject.h"

#include <QList>
#include <QString>

// A background video or picture: one row of `media`, the file "media/<id>.<extension>" of the
// data folder, and the API object Media.
class OMedia : public graphql::orvex::object::Media
{
public:
    OMedia();
    explicit OMedia(quint32 id);
    OMedia(const OMedia &other);
    OMedia &operator=(const OMedia &other);
    ~OMedia() override;

    // Inserts an item under a unique form of the name.
    static OMedia addMedia(QString name, quint32 type, quint32 length, QString extension);
    static QList<OMedia> getAllMedia();
    // The item a project shows; the empty record when it shows none.
    static OMedia getMedia(quint32 projectId);

    bool saveToDB();
    // Deletes the row, unlinks it from every project and removes its file.
    bool deleteFromDB();

    // "<data folder>media/<id>.<extension>"; empty when the extension would leave that folder.
    QString getPath() const;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    quint32 getType() const { return type; }
    void setType(quint32 value) { type = value; }
    quint32 getLength() const { return length; }
    void setLength(quint32 value) { length = value; }
    QString getExtension() const { return extension; }
    void setExtension(const QString &value) { extension = value; }
    QString getColorimetry() const { return colorimetry; }
    void setColorimetry(const QString &value) { colorimetry = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getFormat(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getLength_sec(graphql::service::FieldParams &&params) const override;

private:
    quint32 id = 0;
    QString name;
    quint32 type = 0;
    quint32 length = 0;
    QString extension;
    QString colorimetry;
};

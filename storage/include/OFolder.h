#pragma once

#include "FolderObject.h"

#include <QList>
#include <QString>
#include <QStringList>

// A folder of projects: one row of `folders` and the API object Folder.
class OFolder : public graphql::orvex::object::Folder
{
public:
    OFolder();
    explicit OFolder(quint32 id);
    OFolder(const OFolder &other);
    OFolder &operator=(const OFolder &other);
    ~OFolder() override;

    bool saveToDB();
    bool deleteFromDB();

    // Inserts a folder under a unique form of the name with its palette colour.
    static OFolder addFolder(QString name);
    static QList<OFolder> getAllFolders();

    void assignColor();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getColor() const { return color; }
    void setColor(const QString &value) { color = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getColor(graphql::service::FieldParams &&params) const override;

private:
    quint32 id = 0;
    QString name;
    QString color;
    QStringList palette;
};

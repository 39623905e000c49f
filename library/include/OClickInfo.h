#pragma once

#include "ClickInfoObject.h"

#include <QHash>
#include <QList>
#include <QString>

class QSqlQuery;

// The click information of a project: tempo, time signature, pre-count and offset of the click
// track the system generated for it. Rows of `clickinfo`; every generation adds one, and the
// newest row is the project's current information. Served as the API object ClickInfo.
class OClickInfo : public graphql::orvex::object::ClickInfo
{
public:
    OClickInfo();
    // The project's newest row; without one every field is empty and the project id is 0.
    explicit OClickInfo(quint32 projectId);
    OClickInfo(const OClickInfo &other) = default;
    OClickInfo &operator=(const OClickInfo &other) = default;
    ~OClickInfo() override;

    // Inserts the record as a new row of that project; true when a row was added. The record's
    // own id and project id stay as they are.
    bool addInfo(quint32 projectId);
    // Deletes every row of the project; true when at least one went.
    static bool deleteFromDb(quint32 projectId);
    static QList<OClickInfo> getAllClickInfos();
    // The newest row of each project an SQL condition on `id_project` picks (":1" bound to
    // `value`), in one statement, by project id.
    static QHash<quint32, OClickInfo> newestOfProjects(const QString &projectCondition, const QVariant &value);

    quint32 getBpm() const { return bpm; }
    void setBpm(quint32 value) { bpm = value; }
    QString getSign() const { return sign; }
    void setSign(const QString &value) { sign = value; }
    quint32 getOffset() const { return offset; }
    void setOffset(quint32 value) { offset = value; }
    QString getPrecount() const { return precount; }
    void setPrecount(const QString &value) { precount = value; }
    quint32 getId() const { return id; }
    quint32 getProjectId() const { return projectId; }

    graphql::service::FieldResult<std::optional<int>> getBpm(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getSign(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getPrecount(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getOffset(graphql::service::FieldParams &&params) const override;

private:
    // The positions of the clickinfo columns, looked up once per statement.
    struct Columns;
    // Fills every field from a clickinfo row.
    void fillFromRow(const QSqlQuery &query, const Columns &columns);

    quint32 bpm = 0;
    QString sign;
    quint32 offset = 0;
    QString precount;
    quint32 id = 0;
    quint32 projectId = 0;
};

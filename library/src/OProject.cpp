// The project record: loading, lists, saving, the MIDI file and creation, and the API getters.

#include "OProject.h"

#include "ApiValues.h"
#include "LibraryFiles.h"
#include "OClickInfo.h"
#include "SqlUtil.h"
#include "UniqueName.h"

#include <QDebug>
#include <QDir>
#include <QFile>

using namespace graphql;

namespace {

// Columns by position; folder and media come along through joins instead of a statement each.
const QString projectSelect = QStringLiteral(
    "SELECT projects.id, projects.name, projects.last_modified, projects.length, projects.has_midi, "
    "projects.midi_name, projects.loop_video, projects.start_offset_millis, projects.end_offset_millis, "
    "projects.shared, folders.id, folders.name, folders.color, media.id, media.name, media.type, media.length, "
    "media.extension, media.colorimetry "
    "FROM projects LEFT JOIN folders ON folders.id = projects.folder_id "
    "LEFT JOIN media ON media.id = projects.id_media ");

QString textAt(const QSqlQuery &q, int i)
{
    const QVariant v = q.value(i);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

OProject::OProject() = default;

OProject::OProject(quint32 rowId)
{
    const QList<OProject> found = select(QStringLiteral("WHERE projects.id = :1"), rowId, Load::ById);
    if (!found.isEmpty())
        *this = found.first();
}

OProject::~OProject() = default;

QList<OProject> OProject::select(const QString &tail, const QVariant &value, Load load)
{
    QList<OProject> list;
    QueryWrapper query;
    if (!query.prepare(projectSelect + tail))
        return list;
    if (value.isValid())
        query.bindValue(QStringLiteral(":1"), value);
    if (!query.exec())
        return list;
    while (query.next()) {
        OProject p;
        p.id = query.value(0).toUInt();
        p.name = textAt(query, 1);
        p.last_modified = textAt(query, 2);
        p.length = query.value(3).toUInt();
        const bool midiFlag = query.value(4).toLongLong() == 1;
        if (load == Load::ById)
            p.has_midi = midiFlag;
        else
            p.setHas_midi(midiFlag);
        p.midi_name = textAt(query, 5);
        p.loop_video = query.value(6).toLongLong() == 1;
        p.start_offset_millis = query.value(7).toUInt();
        p.end_offset_millis = query.value(8).toUInt();
        p.shared = query.value(9).toLongLong() == 1;
        if (!query.value(10).isNull()) {
            p.folder.setId(query.value(10).toUInt());
            p.folder.setName(textAt(query, 11));
            p.folder.setColor(textAt(query, 12));
        }
        if (load != Load::ListedWithoutMedia && !query.value(13).isNull()) {
            p.media.setId(query.value(13).toUInt());
            p.media.setName(textAt(query, 14));
            p.media.setType(query.value(15).toUInt());
            p.media.setLength(query.value(16).toUInt());
            p.media.setExtension(textAt(query, 17));
            p.media.setColorimetry(textAt(query, 18));
        }
        list.append(p);
    }
    return list;
}

QList<OProject> OProject::getAllProjects()
{
    return select(QStringLiteral("ORDER BY projects.name COLLATE NOCASE ASC"), QVariant(), Load::Listed);
}

QList<OProject> OProject::getAllSharedProjects()
{
    return select(QStringLiteral("WHERE projects.shared = 1 ORDER BY projects.name COLLATE NOCASE ASC"), QVariant(),
                  Load::Listed);
}

QList<OProject> OProject::getProjectsOfMedia(quint32 mediaId)
{
    if (mediaId == 0)
        return {};
    return select(QStringLiteral("WHERE projects.id_media = :1"), mediaId, Load::ListedWithoutMedia);
}

OProject OProject::addProject(QString projectName, quint32 folderId)
{
    const QString unique = UniqueName::make(UniqueName::Table::Projects, projectName, folderId);
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query,
                         QStringLiteral("INSERT INTO projects(name, folder_id, last_modified) "
                                        "VALUES(:1, :2, datetime('now'))"),
                         {unique, folderId}))
            newId = SqlUtil::addedRowId(query);
    }
    if (!newId)
        return OProject();
    QDir().mkdir(LibraryFiles::projectDir(*newId));
    return OProject(*newId);
}

bool OProject::saveToDB()
{
    if (id == 0)
        return false;
    const QString sql = QStringLiteral(
        "UPDATE projects SET name = :1, last_modified = datetime('now'), loop_video = :3, id_media = :4, "
        "length = :5, has_midi = :6, midi_name = :7, start_offset_millis = :8, end_offset_millis = :9, "
        "shared = :10, folder_id = :11 WHERE id = :2");
    qDebug().noquote() << QStringLiteral("SaveToDB: %1").arg(sql);
    return SqlUtil::changesOne(sql, {name, id, int(loop_video), media.getId(), length, int(has_midi), midi_name,
                                     start_offset_millis, end_offset_millis, int(shared), folder.getId()});
}

QString OProject::getMidiPath(bool expansion) const
{
    return LibraryFiles::midiPath(id, expansion);
}

bool OProject::setHas_midi(bool wanted)
{
    if (has_midi && !wanted) {
        LibraryFiles::removeFile(getMidiPath());
        has_midi = false;
        return true;
    }
    if (has_midi || !wanted)
        return true;
    if (!QFile::exists(getMidiPath()))
        return false;
    has_midi = true;
    return true;
}

service::FieldResult<response::IdType> OProject::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<std::string>> OProject::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::string>> OProject::getLast_modified(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(last_modified));
}

service::FieldResult<std::optional<int>> OProject::getLength_sec(service::FieldParams &&) const
{
    return std::make_optional(int(length));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Track>>>>
OProject::getTracks(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::Track>> out;
    for (const OTrack &track : OTrack::getAllTracks(id))
        out.push_back(std::make_shared<OTrack>(track));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<bool>> OProject::getLoop_video(service::FieldParams &&) const
{
    return std::make_optional(loop_video);
}

service::FieldResult<std::shared_ptr<orvex::object::Media>> OProject::getMedia(service::FieldParams &&) const
{
    if (media.getId() == 0)
        return std::shared_ptr<orvex::object::Media>();
    return std::shared_ptr<orvex::object::Media>(std::make_shared<OMedia>(media));
}

service::FieldResult<std::optional<bool>> OProject::getHas_midi(service::FieldParams &&) const
{
    return std::make_optional(has_midi);
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::MetaInfo>>>>
OProject::getLyrics(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::MetaInfo>> out;
    for (const OLyrics &sheet : getLyricsFromDb())
        out.push_back(std::make_shared<OLyrics>(sheet));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::MetaInfo>>>>
OProject::getChords(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::MetaInfo>> out;
    for (const OChords &sheet : getChordsFromDb())
        out.push_back(std::make_shared<OChords>(sheet));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<std::string>> OProject::getMidi_name(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(midi_name));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Pdf>>>>
OProject::getScores(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::Pdf>> out;
    for (const OPdf &score : getScores())
        out.push_back(std::make_shared<OPdf>(score));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::shared_ptr<orvex::object::ClickInfo>> OProject::getClick_info(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::ClickInfo>(std::make_shared<OClickInfo>(id));
}

service::FieldResult<std::optional<int>> OProject::getStart_offset_millis(service::FieldParams &&) const
{
    return std::make_optional(int(start_offset_millis));
}

service::FieldResult<std::optional<int>> OProject::getEnd_offset_millis(service::FieldParams &&) const
{
    return std::make_optional(int(end_offset_millis));
}

service::FieldResult<std::optional<bool>> OProject::getShared(service::FieldParams &&) const
{
    return std::make_optional(shared);
}

service::FieldResult<std::shared_ptr<orvex::object::Folder>> OProject::getFolder(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Folder>(std::make_shared<OFolder>(folder));
}

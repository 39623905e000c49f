// The project record: loading, lists, saving, the MIDI file and creation, and the API getters.

#include "OProject.h"

#include "ApiValues.h"
#include "JoinedRows.h"
#include "LibraryFiles.h"
#include "LibraryLock.h"
#include "OClickInfo.h"
#include "OProjectListRows.h"
#include "SqlUtil.h"
#include "UniqueName.h"

#include <QDebug>
#include <QDir>
#include <QFile>

using namespace graphql;

OProject::OProject() = default;

// An unknown id or a failed read leaves a default record, whose id 0 other methods take to mean
// "no project".
OProject::OProject(quint32 rowId)
{
    // Every statement text is made once: a request that loads a project builds no SQL.
    static const QString sql = selectText(QStringLiteral("WHERE p.id = :1"));
    const QList<OProject> found = select(sql, rowId, Load::ById);
    if (!found.isEmpty())
        *this = found.first();
}

OProject::~OProject() = default;

// The order is a contract with fillFromRow, which reads by offset: 0 to 9 are the project, 10 to
// 12 the folder, and the media item starts at 13. A column added here shifts those offsets and the
// column count that callers use to find what follows. With alias "p", the folder is p_f and the
// media item p_m.
QString OProject::joinedColumns(const QString &a)
{
    // Folder and media item come through joins instead of a statement each.
    return QStringLiteral("%1.id, %1.name, %1.last_modified, %1.length, %1.has_midi, %1.midi_name, %1.loop_video, "
                          "%1.start_offset_millis, %1.end_offset_millis, %1.shared, %1_f.id, %1_f.name, %1_f.color, ")
               .arg(a)
        + JoinedRows::mediaColumns(a + QStringLiteral("_m"));
}

// Uses the same derived aliases as joinedColumns, so both must get the same name. Left joins keep
// projects that have no folder or media item. The spaces at both ends let callers append text
// directly.
QString OProject::joinedTables(const QString &a)
{
    return QStringLiteral(" LEFT JOIN folders %1_f ON %1_f.id = %1.folder_id LEFT JOIN media %1_m ON %1_m.id = %1.id_media ")
        .arg(a);
}

// The offset c is where the project's columns begin in the row. A null id comes from an outer join
// that found no project, and the record then stays as it was.
void OProject::fillFromRow(const SqliteRows &row, int c, Load load)
{
    OProject &p = *this;
    if (row.isNull(c))
        return;
    p.id = row.toUInt(c);
    p.name = row.text(c + 1);
    p.last_modified = row.text(c + 2);
    p.length = row.toUInt(c + 3);
    const bool midiFlag = row.toLongLong(c + 4) == 1;
    // Loading by id takes the stored flag as it is. Lists go through setHas_midi, which accepts a
    // set flag only if the file exists, so a listed project can show no MIDI although its row says
    // so. The id must be set by now, because the file path is built from it, and the record must
    // be fresh: a cleared flag on one that already has MIDI would delete the file.
    if (load == Load::ById)
        p.has_midi = midiFlag;
    else
        p.setHas_midi(midiFlag);
    p.midi_name = row.text(c + 5);
    p.loop_video = row.toLongLong(c + 6) == 1;
    p.start_offset_millis = row.toUInt(c + 7);
    p.end_offset_millis = row.toUInt(c + 8);
    p.shared = row.toLongLong(c + 9) == 1;
    if (!row.isNull(c + 10)) {
        p.folder.setId(row.toUInt(c + 10));
        p.folder.setName(row.text(c + 11));
        p.folder.setColor(row.text(c + 12));
    }
    // When the media item is left out, the record keeps a default one. Such a record must not be
    // saved, since saveToDB would write that default's id over the project's own.
    if (load != Load::ListedWithoutMedia)
        JoinedRows::fillMedia(p.media, row, c + 13);
}

QString OProject::selectText(const QString &tail)
{
    return QStringLiteral("SELECT ") + joinedColumns(QStringLiteral("p")) + QStringLiteral(" FROM projects p")
        + joinedTables(QStringLiteral("p")) + tail;
}

// Statements without a placeholder pass an invalid QVariant. A failed read looks the same as no
// rows: the list is empty.
QList<OProject> OProject::select(const QString &sql, const QVariant &value, Load load)
{
    QList<OProject> list;
    SqliteRows rows(sql, value);
    // Records are built in place: a copy would build its API objects anew.
    while (rows.next())
        list.emplaceBack().fillFromRow(rows, 0, load);
    return list;
}

QList<OProject> OProject::getAllProjects()
{
    static const QString sql = selectText(QStringLiteral("ORDER BY p.name COLLATE NOCASE ASC"));
    return select(sql, QVariant(), Load::Listed);
}

QList<OProject> OProject::getAllSharedProjects()
{
    static const QString sql = selectText(QStringLiteral("WHERE p.shared = 1 ORDER BY p.name COLLATE NOCASE ASC"));
    return select(sql, QVariant(), Load::Listed);
}

// Id 0 stands for "no media item", so it answers an empty list instead of searching for projects
// without one. The caller knows the item already, hence the load without media.
QList<OProject> OProject::getProjectsOfMedia(quint32 mediaId)
{
    if (mediaId == 0)
        return {};
    static const QString sql = selectText(QStringLiteral("WHERE p.id_media = :1"));
    return select(sql, mediaId, Load::ListedWithoutMedia);
}

// Every record in the answer shares one ListRows made from the whole list. The getters for tracks,
// lyrics, chords and click info ask it by project id, where a project loaded alone reads its own
// rows. The shared pointer keeps it alive until the last record is gone.
std::vector<std::shared_ptr<orvex::object::Project>> OProject::apiList(const QList<OProject> &projects)
{
    const auto rows = std::make_shared<ListRows>(projects);
    std::vector<std::shared_ptr<orvex::object::Project>> answer;
    answer.reserve(size_t(projects.size()));
    for (const OProject &project : projects) {
        auto listed = std::make_shared<OProject>(project);
        listed->listRows = rows;
        answer.push_back(std::move(listed));
    }
    return answer;
}

// The name is made unique with regard to the folder before the insert. The directory can only
// follow the insert, as its path contains the new id.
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
    // Loaded from the table so that the record carries the time the database set.
    return OProject(*newId);
}

bool OProject::saveToDB()
{
    if (id == 0)
        return false;
    // Values are bound by number, not by where they stand in the text: the id is :2 although it
    // comes last. The modification time is set by the database and has no placeholder, so this
    // object's last_modified stays old until the project is loaded again.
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

// Changes the flag in memory only; saveToDB stores it. Turning it off deletes the MIDI file.
// Turning it on needs the file to be in place already, so a caller copies the file first and then
// calls this; without the file the flag stays off and the result is false. Asking for the present
// state does nothing and succeeds.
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
    // Read when the answer is written; a failed read is an error of this field, never "no tracks".
    const QList<OTrack> tracks = LibraryLock::reading([this] { return listRows ? listRows->tracks(id) : OTrack::getAllTracks(id); });
    std::vector<std::shared_ptr<orvex::object::Track>> out;
    for (const OTrack &track : tracks)
        out.push_back(std::make_shared<OTrack>(track));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<bool>> OProject::getLoop_video(service::FieldParams &&) const
{
    return std::make_optional(loop_video);
}

// Id 0 answers null, so a client can tell a project without a media item from one that has it.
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
    // Just the read runs inside LibraryLock::reading. The API objects are built afterwards from
    // the list it returned. Scores and chords follow the same pattern.
    const QList<OLyrics> sheets = LibraryLock::reading([this] { return listRows ? listRows->lyrics(id) : getLyricsFromDb(); });
    std::vector<std::shared_ptr<orvex::object::MetaInfo>> out;
    for (const OLyrics &sheet : sheets)
        out.push_back(std::make_shared<OLyrics>(sheet));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::MetaInfo>>>>
OProject::getChords(service::FieldParams &&) const
{
    const QList<OChords> sheets = LibraryLock::reading([this] { return listRows ? listRows->chords(id) : getChordsFromDb(); });
    std::vector<std::shared_ptr<orvex::object::MetaInfo>> out;
    for (const OChords &sheet : sheets)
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
    // This calls the overload that takes no field parameters and loads the scores, not this getter
    // again.
    const QList<OPdf> read = LibraryLock::reading([this] { return getScores(); });
    std::vector<std::shared_ptr<orvex::object::Pdf>> out;
    for (const OPdf &score : read)
        out.push_back(std::make_shared<OPdf>(score));
    return std::make_optional(std::move(out));
}

// The answer is never null: a project loaded alone that has no click row gets a record with
// default values. Both returns name the pointer type in full because a lambda's return statements
// must agree on one type.
service::FieldResult<std::shared_ptr<orvex::object::ClickInfo>> OProject::getClick_info(service::FieldParams &&) const
{
    return LibraryLock::reading([this] {
        if (listRows)
            return std::shared_ptr<orvex::object::ClickInfo>(std::make_shared<OClickInfo>(listRows->clickInfo(id)));
        return std::shared_ptr<orvex::object::ClickInfo>(std::make_shared<OClickInfo>(id));
    });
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

// Unlike getMedia, this answers an object even for a project without a folder; it then holds the
// default folder's values.
service::FieldResult<std::shared_ptr<orvex::object::Folder>> OProject::getFolder(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Folder>(std::make_shared<OFolder>(folder));
}

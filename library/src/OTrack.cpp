/*
 * Reads, saves, deletes and moves the tracks of projects, and answers the API's queries about
 * them. Both ways of loading, one track by id or lists grouped by project, share a column list and
 * pass through fillFromRow, which reads by position. Output routing is a list of flags in memory
 * and a JSON array of booleans in the database. The audio and wave-point files are named after the
 * track id inside a directory chosen by project id, so deleting or moving a row has to handle its
 * files in step. The API methods answer from the loaded members.
 */
#include "OTrack.h"

#include "ApiValues.h"
#include "DbMngr.h"
#include "LibraryFiles.h"
#include "OClickInfo.h"
#include "OrderedList.h"
#include "Specs.h"
#include "SqlUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace graphql;

namespace {

// The columns read for a track, by position (see OTrack::fillFromRow), and their tables.
const QString trackColumns = QStringLiteral(
    "tracks.id, tracks.name, tracks.last_modified, tracks.volume, tracks.aux, tracks.mute, tracks.solo, "
    "tracks.click_detected, tracks.exportable, tracks.length, tracks.id_track_stereo, tracks.stereo_position, "
    "tracks.extra_output, tracks.output, groups.id, groups.name, groups.color, groups.volume, groups.volume_aux, "
    "groups.\"default\", tracks.ord, tracks.output_device ");
// The LEFT JOIN keeps tracks that have no group; their group columns come back NULL and turn into
// zeros and empty texts.
const QString trackTables = QStringLiteral("FROM tracks LEFT JOIN groups ON tracks.id_group = groups.id ");

// A negative count gives an empty list instead of a huge size.
QList<bool> falseList(int n)
{
    return QList<bool>(std::max(0, n), false);
}

// Produces the JSON that readRouting parses: two channels with the first on give "[true,false]",
// and an empty list gives "[]".
QString routingText(const QList<bool> &list)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += list[i] ? QStringLiteral("true") : QStringLiteral("false");
    }
    out += QLatin1Char(']');
    return out;
}

// The list's length decides how much is read, so it must be sized beforehand. With four entries,
// "[true,false]" gives true, false, false, false; surplus array elements are ignored, and anything
// but a boolean, such as 1, counts as false. Text that is not a JSON array leaves the list as it
// was.
void readRouting(QList<bool> &list, const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return;
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue v = i < array.size() ? array.at(i) : QJsonValue();
        list[i] = v.isBool() && v.toBool();
    }
}

// Channels are numbered from 1 for display: true, false, true becomes "1,3". With no channel on,
// the text is "NO".
QString prettyRouting(const QList<bool> &list)
{
    QStringList numbers;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i])
            numbers.append(QString::number(i + 1));
    return numbers.isEmpty() ? QStringLiteral("NO") : numbers.join(QLatin1Char(','));
}

// Channels count from 1, so channel 1 is entry 0 and channel 0 is refused. Both limits apply: the
// list may be longer or shorter than the model's channel count.
bool channelOf(const QList<bool> &list, quint8 channel, int modelCount)
{
    if (channel == 0 || channel > modelCount || channel > list.size())
        return false;
    return list[channel - 1];
}

std::optional<std::vector<std::optional<bool>>> apiRouting(const QList<bool> &list)
{
    std::vector<std::optional<bool>> out;
    out.reserve(size_t(list.size()));
    for (bool on : list)
        out.emplace_back(on);
    return out;
}

} // namespace

OTrack::OTrack()
    : output(falseList(Specs::instance()->outputsCount())), extraOutput(falseList(Specs::instance()->extrasCount()))
{
}

OTrack::OTrack(unsigned int rowId)
{
    QueryWrapper query;
    // A missing row leaves id 0, empty texts and routing lists and a default group.
    static const QString sql = QStringLiteral("SELECT ") + trackColumns + trackTables + QStringLiteral("WHERE tracks.id = :1");
    if (SqlUtil::run(query, sql, {rowId}) && query.next())
        fillFromRow(*this, query, false);
}

OTrack::~OTrack() = default;

// The argument first is the position of tracks.id in the query's row: 0 when the track columns
// stand alone, 1 when a project id precedes them. The numbers below follow the order of
// trackColumns, so a column inserted in its middle shifts all later ones.
void OTrack::fillFromRow(OTrack &t, const QSqlQuery &q, bool listed, int first)
{
    const auto value = [&q, first](int i) { return q.value(first + i); };
    const auto text = [&value](int i) {
        const QVariant v = value(i);
        return v.isNull() ? QString() : v.toString();
    };
    t.id = value(0).toUInt();
    t.name = text(1);
    t.last_modified = text(2);
    // A listed track has its volume limited by setVolume, while a track loaded alone keeps the
    // stored number: 2500 becomes 1990 in a list but stays 2500 here.
    if (listed)
        t.setVolume(value(3).toInt());
    else
        t.volume = value(3).toUInt();
    t.aux = value(4).toLongLong() != 0;
    t.mute = value(5).toLongLong() != 0;
    t.solo = value(6).toLongLong() != 0;
    t.clickDetected = value(7).toLongLong() != 0;
    t.exportable = value(8).toLongLong() != 0;
    t.length = value(9).toUInt();
    t.idStereo = value(10).toUInt();
    t.stereoPos = text(11);
    t.order = value(20).toInt();
    // The order matters. The lists get the model's size first, then the device may lengthen the
    // output list, and only then are the texts read, because readRouting fills just the entries
    // that exist. The cached flag comes last, as it depends on the extra outputs.
    t.output = falseList(Specs::instance()->outputsCount());
    t.extraOutput = falseList(Specs::instance()->extrasCount());
    t.setOutput_device(value(21).toInt());
    t.setOutputString(text(13));
    t.setExtraOutputString(text(12));
    t.extraCached = t.isExtra();

    t.group.setId(value(14).toUInt());
    t.group.setName(text(15));
    t.group.setColor(text(16));
    t.group.setVol(value(17).toUInt());
    t.group.setVol_aux(value(18).toUInt());
    t.group.setDef(value(19).toLongLong() != 0);
}

QList<OTrack> OTrack::getAllTracks(quint32 projectId)
{
    // A project without tracks and a failed query both give an empty list.
    return getTracksOfProjects(QStringLiteral("tracks.id_project = :1"), projectId).value(projectId);
}

QHash<quint32, QList<OTrack>> OTrack::getTracksOfProjects(const QString &projectCondition, const QVariant &value)
{
    QHash<quint32, QList<OTrack>> byProject;
    QueryWrapper query;
    // Within a project, `ord` and then the row id (the order of the project index), before the
    // stable sort that puts the tracks on extra outputs last.
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT tracks.id_project, ") + trackColumns + trackTables + QStringLiteral("WHERE ")
                          + projectCondition + QStringLiteral(" ORDER BY tracks.id_project, tracks.ord, tracks.id"),
                      {value}))
        return byProject;
    // Records are built in place from the columns after the project id.
    while (query.next()) {
        QList<OTrack> &list = byProject[query.value(0).toUInt()];
        if (list.isEmpty())
            list.reserve(16); // growing a list copies its records
        fillFromRow(list.emplaceBack(), query, true, 1);
    }
    // Stability matters here: tracks with equal sort keys keep the row id order the query gave
    // them.
    for (QList<OTrack> &list : byProject)
        std::stable_sort(list.begin(), list.end(), tracksOrderCompare);
    return byProject;
}

// Does not write the project or the position in it; moveTo changes the project.
bool OTrack::saveToDB()
{
    const QString sql = QStringLiteral(
        "UPDATE tracks SET name = :1, aux = :3, mute = :4, solo = :5, id_track_stereo = :6, stereo_position = :7, "
        "volume = :8, output = :9, extra_output = :10, length = :11,id_group = :12, click_detected = :13, "
        "exportable = :14, output_device = :15, last_modified = datetime('now') WHERE id = :2");
    QueryWrapper query;
    // Only a statement that fails to run is tried again, up to five times in all. One that runs
    // but matches no row ends the loop and returns false.
    bool ran = false;
    for (int attempt = 0; attempt < 5 && !ran; ++attempt)
        ran = SqlUtil::run(query, sql,
                           {name, id, int(aux), int(mute), int(solo), idStereo, stereoPos, volume, getOutputString(),
                            getExtraOutputString(), length, group.getId(), int(clickDetected), int(exportable),
                            outputDevice});
    return ran && query.numRowsAffected() == 1;
}

bool OTrack::deleteFromDB()
{
    quint32 projectId = 0;
    int ord = 0;
    // The row goes first, so a failure here leaves the files untouched. The project id has to come
    // from this call: once the row is gone, getProjectId would find nothing and answer 0, giving
    // the wrong directory.
    if (!OrderedList::removeRow(OrderedList::List::ProjectTracks, id, &projectId, &ord))
        return false;
    LibraryFiles::removeFile(getPathFromProjectId(int(projectId)));
    LibraryFiles::removeFile(getJsonPathFromProjectId(int(projectId)));
    if (exportable)
        OClickInfo::deleteFromDb(projectId);
    return true;
}

// Moves the audio file and the row together. The file is renamed inside the callback, which
// receives the old project id and reports whether the rename worked. QFile::rename refuses to
// overwrite, so a file already at the target stops the move.
bool OTrack::moveTo(quint32 projectId)
{
    QString from;
    QString to;
    bool moved = false;
    const bool changed = OrderedList::reassignRow(
        OrderedList::List::ProjectTracks, id, projectId, [&](quint32 oldProject) {
            from = getPathFromProjectId(int(oldProject));
            to = getPathFromProjectId(int(projectId));
            // exists() follows links and is false for a link whose target is gone, hence the
            // separate link test.
            const QFileInfo source(from);
            // A track without an audio file has nothing to lose: its row moves alone.
            if (!source.exists() && !source.isSymLink())
                return true;
            moved = QFile::rename(from, to);
            return moved;
        });
    // The file had already moved when the row change failed, so it goes back to match the row.
    // Without the moved flag, this would also run after a rename that never happened.
    if (!changed && moved)
        QFile::rename(to, from);
    return changed;
}

// Asks the database on each call and answers 0 when the row is absent or the query fails. Code
// that already knows the project should use getPathFromProjectId and spare the query.
quint32 OTrack::getProjectId() const
{
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT id_project FROM tracks WHERE id = :1"), {id}) || !query.next())
        return 0;
    return query.value(0).toUInt();
}

QString OTrack::getPath() const
{
    return getPathFromProjectId(int(getProjectId()));
}

QString OTrack::getJsonPath() const
{
    return getJsonPathFromProjectId(int(getProjectId()));
}

// The file name depends only on the track id, so track 12 is 12.wav in any project and a move
// changes just the directory.
QString OTrack::getPathFromProjectId(int projectId, bool expansion) const
{
    return LibraryFiles::projectDir(quint32(projectId), expansion) + QLatin1Char('/') + QString::number(id)
        + QStringLiteral(".wav");
}

QString OTrack::getJsonPathFromProjectId(int projectId) const
{
    return LibraryFiles::projectDir(quint32(projectId)) + QLatin1Char('/') + QString::number(id)
        + QStringLiteral(".json");
}

void OTrack::setVolume(int value)
{
    // Clamping comes before the cast, since a negative number would otherwise wrap to a huge
    // unsigned one: -5 becomes 0 and 2500 becomes 1990.
    volume = quint32(std::clamp(value, 0, 1990));
}

void OTrack::setOutput_device(int device)
{
    outputDevice = device;
    // Device 1 gets two further channels, both off: six entries become eight, and a second call
    // then adds nothing. Choosing another device does not shorten the list.
    if (device == 1 && output.size() <= 6)
        output.append({false, false});
}

QString OTrack::getOutputString() const
{
    return routingText(output);
}

QString OTrack::getExtraOutputString() const
{
    return routingText(extraOutput);
}

void OTrack::setOutputString(const QString &text)
{
    readRouting(output, text);
}

void OTrack::setExtraOutputString(const QString &text)
{
    readRouting(extraOutput, text);
}

QString OTrack::getOutputPrettyString() const
{
    return prettyRouting(output);
}

QString OTrack::getExtraOutputPrettyString() const
{
    return prettyRouting(extraOutput);
}

bool OTrack::hasOutputChannel(quint8 channel) const
{
    return channelOf(output, channel, Specs::instance()->outputsCount());
}

bool OTrack::hasExtraOutputChannel(quint8 channel) const
{
    return channelOf(extraOutput, channel, Specs::instance()->extrasCount());
}

bool OTrack::isExtra() const
{
    return extraOutput.contains(true);
}

// Extra-output tracks sort after the others while positions run from 0 to 999: position 3 on an
// extra output gives 1003, behind a plain track at 7. The flag is the one fillFromRow cached, so
// calling setExtraOutputString alone does not change the order.
int OTrack::getInternalAudioOrder() const
{
    return (extraCached ? 1000 : 0) + order;
}

bool tracksOrderCompare(const OTrack &a, const OTrack &b)
{
    return a.getInternalAudioOrder() < b.getInternalAudioOrder();
}

service::FieldResult<response::IdType> OTrack::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<std::string>> OTrack::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::string>> OTrack::getLast_modified(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(last_modified));
}

service::FieldResult<std::optional<int>> OTrack::getLength_sec(service::FieldParams &&) const
{
    return std::make_optional(int(length));
}

service::FieldResult<std::optional<bool>> OTrack::getAux(service::FieldParams &&) const
{
    return std::make_optional(aux);
}

// Gives one entry per channel in the list, including the two that setOutput_device may add.
service::FieldResult<std::optional<std::vector<std::optional<bool>>>> OTrack::getOutput(service::FieldParams &&) const
{
    return apiRouting(output);
}

service::FieldResult<std::optional<std::vector<std::optional<bool>>>> OTrack::getExtra_output(service::FieldParams &&) const
{
    return apiRouting(extraOutput);
}

service::FieldResult<std::optional<int>> OTrack::getVolume(service::FieldParams &&) const
{
    return std::make_optional(int(volume));
}

// A track without a stereo partner has idStereo 0, which still goes out as an id value, not as
// null.
service::FieldResult<std::optional<response::IdType>> OTrack::getStereo_track_id(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::id(idStereo));
}

service::FieldResult<std::optional<std::string>> OTrack::getStereo_pos(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(stereoPos));
}

service::FieldResult<std::optional<bool>> OTrack::getMute(service::FieldParams &&) const
{
    return std::make_optional(mute);
}

service::FieldResult<std::optional<bool>> OTrack::getSolo(service::FieldParams &&) const
{
    return std::make_optional(solo);
}

// The object is present even when the track has no group; its id is then 0.
service::FieldResult<std::shared_ptr<orvex::object::Group>> OTrack::getGroup(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Group>(std::make_shared<OGroup>(group));
}

service::FieldResult<std::optional<bool>> OTrack::getExportable(service::FieldParams &&) const
{
    return std::make_optional(exportable);
}

service::FieldResult<std::optional<int>> OTrack::getOutput_device(service::FieldParams &&) const
{
    return std::make_optional(outputDevice);
}

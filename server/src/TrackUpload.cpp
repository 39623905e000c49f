// POST "/upload": the audio of one track, new or replaced, with its wave points and routing.

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "ServerLog.h"
#include "UploadMachinery.h"
#include "WebServer.h"

#include "AudioEngine.h"
#include "DbMngr.h"
#include "LibraryLock.h"
#include "OConfig.h"
#include "OGroup.h"
#include "OProject.h"
#include "OTrack.h"
#include "Specs.h"
#include "WavReader.h"

#include <QFile>

namespace FileRoutes {

namespace {

using FileRouteSupport::setText;

// The default channel, 0-based: the setting's number less one, -1 when it is not a number.
int defaultChannel(bool click, const QString &clientFileName)
{
    // Click audio goes by its own setting whatever the file is called. The suffix test is
    // case-sensitive: "gtr_R.wav" takes the right output, "gtr_r.wav" the left.
    const QString setting = click ? QStringLiteral("click_out")
        : clientFileName.endsWith(QLatin1String("_R.wav"))     ? QStringLiteral("right_out")
                                                                : QStringLiteral("left_out");
    bool ok = false;
    const int value = OConfig::getByName(setting).getValue().toInt(&ok, 10);
    // A setting of "3" gives 2. The -1 needs no special care in the caller, as decideRouting
    // clamps it to the first channel.
    return ok ? value - 1 : -1;
}

void joinClickGroup(OTrack &track)
{
    for (const OGroup &group : OGroup::getAllGroups()) {
        // Both the id and the name must fit, so group 1 under another name is not joined, and the
        // track then keeps the group it has.
        if (group.getId() == 1 && group.getName().toLower() == QLatin1String("click")) {
            track.setGroup(group);
            return;
        }
    }
}

// Deletes a track the request added, unless the request went through.
struct NewTrackGuard
{
    // Zero means there is nothing to undo; upload() sets the id once the track is added and clears
    // it when the request has succeeded.
    quint32 id = 0;
    ~NewTrackGuard()
    {
        if (id != 0) {
            OTrack track(id);
            track.deleteFromDB();
        }
    }
};

// Removes a file of the request unless it was moved into place.
struct FileGuard
{
    // Cleared after a successful move, which turns the destructor into a no-op.
    QString path;
    ~FileGuard()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

// Returns an empty string for a file that can be played, otherwise the full sentence for the
// client. The tests go from cheap to thorough: the file opens, it starts like a WAV file, the
// reader accepts it, and it is mono at the engine's rate.
QString trackFileProblem(const QString &path)
{
    // The first arg() fills %1 and leaves %2 open, so each return below only adds what was found.
    static const QString need = QStringLiteral("Track must be a mono %1 kHz WAV file (got %2)")
                                    .arg(audio::Engine::OutputRate / 1000);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return need.arg(QStringLiteral("a file that cannot be read"));
    // Peeking leaves the position at the start, where the reader begins. The twelve bytes are
    // "RIFF", four bytes of size and "WAVE".
    const QByteArray head = file->peek(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return need.arg(QStringLiteral("a file that is not WAV"));
    // The player's own reader: what it refuses, the player cannot play.
    audio::WavReader reader(std::move(file));
    if (!reader.open()) {
        return need.arg(reader.status() == audio::WavReader::Status::IoError
                            ? QStringLiteral("a file that cannot be read")
                            : QStringLiteral("a WAV file whose header or sample format the player cannot read; "
                                             "it reads 8, 16, 24 and 32-bit PCM and 32 and 64-bit float"));
    }
    if (reader.channels() == 1 && reader.rate() == audio::Engine::OutputRate)
        return QString();
    // A stereo file at 44100 Hz reads "got 2 channels, 44100 Hz".
    return need.arg(QStringLiteral("%1 %2, %3 Hz")
                        .arg(reader.channels())
                        .arg(reader.channels() == 1 ? QStringLiteral("channel") : QStringLiteral("channels"))
                        .arg(reader.rate()));
}

// Pure decision on its arguments: how many output flags the track gets, whether they are the extra
// ones, and which one is on. An explicit trackOutput beats the default channel, but it is still
// clamped to the size chosen here.
Routing decideRouting(bool shared, int outputDevice, int extrasCount, const QList<TrackUse> &tracks, bool extra,
                      int defaultChannel, const QString &trackOutput)
{
    Routing routing;
    routing.extra = extra;
    // Six flags remain when neither branch below applies; the extra choice then stays as the
    // client asked.
    int size = 6;
    bool routed = true;
    int channel = defaultChannel;
    // Here the eight flags all stay off unless trackOutput holds a number.
    if (shared && outputDevice == 1) {
        size = 8;
        routed = false;
    } else if (extrasCount > 0) {
        routing.walked = true;
        // The counts are running totals and the walk stops at the first switch, so the order of
        // the tracks matters and the totals may be partial. A track that is not extra and has
        // another device than 0 counts in neither.
        for (const TrackUse &use : tracks) {
            if (use.extra)
                ++routing.extraTracks;
            else if (use.outputDevice == 0)
                ++routing.standardTracks;
            // With 17 standard tracks and no extra ones, the 17th turns a standard request into an
            // extra one, with 8 flags instead of 16.
            if (!routing.extra && routing.standardTracks >= 17 && routing.extraTracks < 10) {
                routing.extra = true;
                break;
            }
            // The reverse case: nine extra tracks listed before any standard one turn an extra
            // request into a standard one. Had 16 standard tracks come first, the request would
            // stay extra.
            if (routing.extra && routing.extraTracks >= 9 && routing.standardTracks <= 15) {
                routing.extra = false;
                break;
            }
        }
        size = routing.extra ? 8 : 16;
    }
    bool ok = false;
    // An empty text leaves ok false, so the default channel holds. The client counts from 1: "3"
    // means index 2.
    const int asked = trackOutput.isEmpty() ? 0 : trackOutput.toInt(&ok, 10);
    if (ok) {
        channel = asked - 1;
        routed = true;
    }
    routing.flags = QList<bool>(size, false);
    // The clamp keeps the index inside the list: with 8 flags, "12" becomes index 11 and lights
    // the last one, 7, while "0" becomes -1 and lights the first.
    if (routed)
        routing.flags[std::clamp(channel, 0, size - 1)] = true;
    return routing;
}

// Works in three stages: the request is checked under the library lock, the received file is
// analysed without it, and the lock is taken again to re-check, place the files and save. The
// guards undo a new track and the temporary wave points on any return before the end.
ReaderHandler upload(WebServer &web)
{
    return [&web](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        UploadMachinery::Upload upload(web, *uploadConfig("/upload"));
        if (!upload.receive(req, res, reader))
            return;
        const UploadMachinery::PartCollector &parts = upload.parts();

        const QString fileName = QString::fromStdString(parts.fileName());
        const QString projectText = FileRouteSupport::fromBase64(parts.field("project_id"));
        const QString trackText = FileRouteSupport::fromBase64(parts.field("track_id"));
        const QString trackName = parts.field("track_name");
        const QString trackOutput = parts.field("track_output");
        const QString outputDevice = parts.field("output_device");
        const bool extra = parts.field("extra_track") == QLatin1String("true");
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("Upload file %1, track %2, in project id=%3, track id=%4, "
                                                       "track output=%5, output dev=%6")
                                            .arg(fileName, trackName, projectText, trackText, trackOutput, outputDevice);

        if (projectText.isEmpty())
            return setText(res, 500, QStringLiteral("No project_id provided"));
        LibraryLock::Write library;
        const StatementFailures failures;
        OProject project(FileRouteSupport::toUInt32(projectText));
        // Asked before the id is tested, so a failed database read is not reported as a missing
        // project. The same order is kept after the later reads.
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (project.getId() == 0)
            return setText(res, 500, QStringLiteral("No project with this id"));
        quint32 trackId = 0;
        if (!trackText.isEmpty()) {
            trackId = FileRouteSupport::toUInt32(trackText);
            // Id 0 stands for "add a track" further down, so a track_id that was sent but comes
            // out as 0 must be refused here, or it would create a new track.
            const bool known = trackId != 0 && project.hasTrack(trackId);
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            if (!known)
                return setText(res, 500, QStringLiteral("No track with this id"));
        }
        // Nothing is created and no track's audio is touched without a file to put there.
        if (!parts.sawFilePart() || parts.fileBytes() == 0)
            return setText(res, 500, QStringLiteral("No file sent"));

        // Checking and analysing touch only temporary files, so other requests can use the library
        // meanwhile. What was read from it so far may be out of date until it is read again.
        library.unlock();

        // Nothing changes for a file the player would not play either: it stays silent in the mix.
        if (const QString problem = trackFileProblem(upload.tempPath()); !problem.isEmpty()) {
            qCWarning(_wsvrLc()).noquote() << QStringLiteral("Track %1 refused: %2").arg(fileName, problem);
            return setText(res, 500, problem);
        }

        // The received file is analysed before anything changes, so a file that cannot be
        // analysed replaces nothing.
        FileGuard points{upload.tempPath().chopped(4) + QStringLiteral(".json.tmp")};
        bool completed = false;
        // The pair is used below as the track's length and whether a click was found; neither
        // counts unless completed was set.
        const QPair<quint32, bool> analysis = OTrack::generateWavePoints(upload.tempPath(), points.path, &completed);
        if (!completed) {
            qCWarning(_wsvrLc()).noquote() << QStringLiteral("Wave points of %1 not made").arg(fileName);
            return setText(res, 500, QStringLiteral("Error uploading file"));
        }

        library.relock();
        // Read again: the project may have changed, or gone, while the file was analysed.
        project = OProject(project.getId());
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (project.getId() == 0)
            return setText(res, 500, QStringLiteral("No project with this id"));
        if (trackId != 0 && !project.hasTrack(trackId)) {
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            return setText(res, 500, QStringLiteral("No track with this id"));
        }
        // Declared after the lock, so it is destroyed first and deletes the track while the
        // library is still locked.
        NewTrackGuard added;
        if (trackId == 0) {
            OTrack fresh;
            fresh.setName(trackName.isEmpty() ? FileRouteSupport::baseName(fileName) : trackName);
            trackId = project.addTrackToProject(fresh);
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            if (trackId == 0)
                return setText(res, 500, QStringLiteral("Error adding track to db"));
            // Armed only now that there is a track; an existing track being replaced never gets
            // here and is never deleted by the guard.
            added.id = trackId;
        }
        OTrack track(trackId);
        // The folder comes first because the commit moves the file into it. If either step fails,
        // a track added above is removed again.
        if (!FileRouteSupport::ensureConfinedDir(dbMngr.sysDataDir() + QStringLiteral("projects/")
                                                 + QString::number(project.getId()))
            || !upload.commit(track.getPath()))
            return setText(res, 500, QStringLiteral("Error uploading file"));
        // Wave points left from the previous audio would no longer match, so if the new ones
        // cannot be placed the old file goes too.
        if (FileRouteSupport::moveIntoPlace(points.path, track.getJsonPath()))
            points.path.clear();
        else
            QFile::remove(track.getJsonPath()); // made again from the new audio when asked for

        track.setLength(analysis.first);
        bool ok = false;
        // An empty or unreadable device counts as 0.
        const int device = outputDevice.isEmpty() ? 0 : outputDevice.toInt(&ok, 10);
        track.setOutput_device(ok ? device : 0);
        if (analysis.second) {
            joinClickGroup(track);
            track.setClickDetected(true);
        }
        QList<TrackUse> uses;
        for (const OTrack &other : OTrack::getAllTracks(project.getId()))
            uses.append({other.isExtra(), other.getOutput_device()});
        // The device comes from the track, after the fallback above, so the routing matches what
        // will be saved.
        const Routing routing = decideRouting(project.getShared(), track.getOutput_device(),
                                              Specs::instance()->extrasCount(), uses, extra,
                                              defaultChannel(analysis.second, fileName), trackOutput);
        if (routing.walked)
            qCDebug(_wsvrLc()).noquote() << QStringLiteral("extra track: %1 std %2 length %3")
                                                .arg(routing.extraTracks)
                                                .arg(routing.standardTracks)
                                                .arg(uses.size());
        if (routing.extra)
            track.setExtraOutput(routing.flags);
        else
            track.setOutput(routing.flags);
        // The length, device, group and flags set above are saved together here.
        if (!track.saveToDB()) {
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            return setText(res, 500, QStringLiteral("Error uploading file"));
        }

        // Read again just before: parallel uploads to one project each see the others' lengths.
        OProject current(project.getId());
        // The project's length only grows: at 180 a track of 200 raises it to 200, and one of 150
        // leaves it alone.
        if (current.getId() != 0 && (current.getLength() == 0 || current.getLength() < track.getLength())) {
            current.setLength(track.getLength());
            current.saveToDB();
        }
        // Still before the guard is disarmed, so a statement that failed while the project was
        // saved also takes back a new track.
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        // From here the new track stays.
        added.id = 0;
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"file upload correctly","track_id":"%1", "duration":"%2"})")
                                           .arg(FileRouteSupport::idText(trackId))
                                           .arg(track.getLength()));
    };
}

} // namespace FileRoutes

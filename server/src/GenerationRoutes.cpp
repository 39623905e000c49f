// POST "/generate_click" and "/generate_synch".

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "HttpRoutes.h"
#include "ServerLog.h"
#include "ServerRoot.h"
#include "WebServer.h"

#include "DatamodelUtils.h"
#include "DbMngr.h"
#include "LibraryLock.h"
#include "MediaTools.h"
#include "OClickInfo.h"
#include "OGroup.h"
#include "OPlayerInterface.h"
#include "OProject.h"
#include "OTrack.h"
#include "Specs.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>

namespace FileRoutes {

namespace {

using FileRouteSupport::setText;
using httplib::Request;
using httplib::Response;

// A parameter from the query string, then a URL-encoded body (the library keeps both, in that
// order, among the request's parameters), then the multipart form fields: the first found.
std::optional<std::string> parameter(const Request &req, const char *name)
{
    if (req.has_param(name))
        return req.get_param_value(name);
    if (req.has_file(name))
        return req.get_file_value(name).content;
    // Absent differs from empty: an empty "sound" is used as given, and only an absent one takes
    // the default.
    return std::nullopt;
}

// The gate, then "project_id"; 0 when the answer is set.
quint32 gatedProject(WebServer &web, const Request &req, Response &res)
{
    if (!HttpRoutes::gate(web.root(), res))
        return 0;
    const std::optional<std::string> text = parameter(req, "project_id");
    // The id travels as Base64 of its digits: "NDI=" decodes to "42" and gives 42. Missing text,
    // malformed text and a real 0 all end as 0 and are refused alike.
    const quint32 id = text ? FileRouteSupport::toUInt32(FileRouteSupport::fromBase64(QString::fromStdString(*text))) : 0;
    if (id == 0)
        setText(res, 500, QStringLiteral("Invalid project id"));
    return id;
}

// Ends with a slash, so callers append the project id directly.
QString projectsFolder()
{
    return dbMngr.sysDataDir() + QStringLiteral("projects/");
}

} // namespace

// Decimal only, and the whole text must be a number: "12" gives 12, while "12a", "0x10", an empty
// text and a value beyond int give 0. Callers cannot tell these from a real 0.
int intValue(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Builds a JSON array with at most one true. With four outputs, 3 gives [false,false,true,false],
// 9 is clamped to the last one, and no value leaves all four false. A count of 0 gives [].
QString syncOutputs(std::optional<int> out, int count)
{
    QStringList flags;
    // The inner max keeps the upper bound from falling below 1, which std::clamp does not allow.
    // Channel 0 matches no output, as the loop starts at 1.
    const int channel = out ? std::clamp(*out, 1, std::max(count, 1)) : 0;
    for (int i = 1; i <= count; ++i)
        flags << (i == channel ? QStringLiteral("true") : QStringLiteral("false"));
    return QLatin1Char('[') + flags.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Pulses count only when precount is negative: -1 with 4 pulses gives 0 and 4, while 5 with 4
// pulses gives 2 and 0.
CountIn countIn(int precount, int pulseNum)
{
    return {std::clamp(precount, 0, 2), precount < 0 ? std::clamp(pulseNum, 0, 9) : 0};
}

// Works in a fixed order: check the request, generate the click, convert it, add it to the
// project, record its data. Each failure answers and stops there. The handler keeps a reference to
// web, which must outlive it.
Handler generateClick(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        const quint32 projectId = gatedProject(web, req, res);
        if (projectId == 0)
            return;
        bool ignoreAccent = false;
        if (const auto text = parameter(req, "ignore_accent")) {
            ignoreAccent = flagValue(*text);
            qDebug() << "IGNORE_ACCENT" << ignoreAccent;
        }
        const auto pulseText = parameter(req, "pulse_num");
        const auto precountText = parameter(req, "precount");
        const auto soundText = parameter(req, "sound");
        // Absent values read as 0, which means no count-in at all.
        const CountIn count = countIn(precountText ? intValue(QString::fromStdString(*precountText)) : 0,
                                      pulseText ? intValue(QString::fromStdString(*pulseText)) : 0);
        const QString sound = soundText ? QString::fromStdString(*soundText) : QStringLiteral("kelvara");
        const auto beatsText = parameter(req, "beats");
        if (!beatsText)
            return setText(res, 500, QStringLiteral("Missing beats data"));
        // Malformed JSON gives a null document and is not refused here; it goes on to the
        // generator as it is.
        const QJsonDocument beats = QJsonDocument::fromJson(QString::fromStdString(*beatsText).toLatin1());

        // Nothing is generated, recorded or added for a project that does not exist.
        const StatementFailures failures;
        OProject project;
        {
            // The lock ends with this block, so it is not held during the slow generation and
            // conversion.
            const LibraryLock::Read library;
            project = OProject(projectId);
        }
        // Comes before the id test, so that a failed read is not answered as a project that does
        // not exist.
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (project.getId() == 0)
            return setText(res, 500, QStringLiteral("No project with this id"));

        // Both click files live in the request's own folder: parallel generations never share
        // them, and nothing can be planted at their names beforehand.
        const std::shared_ptr<QTemporaryDir> dir = FileRouteSupport::requestTempDir();
        // The folder is held by this pointer, so both files last until the handler returns.
        if (!dir)
            return setText(res, 500, QStringLiteral("Generation error"));
        const QString clickPath = dir->filePath(QStringLiteral("genclick.wav"));
        const QString click24Path = dir->filePath(QStringLiteral("genclick24.wav"));

        ClickTrackResult result;
        // The lambda fills result by reference and the result is read right after, so the player's
        // work has to be finished when withPlayer() returns.
        if (!web.root().withPlayer([&](OPlayerInterface &player) {
                result = player.generateClickTrack(beats, clickPath, sound, count.precount, count.pulses, ignoreAccent);
            }))
            result.message = QStringLiteral("no player");
        if (!result.success)
            return setText(res, 500, QStringLiteral("Internal error - check beats data - message %1").arg(result.message));

        // ffmpeg writes to the staged path, and commit() is reached only when the tool succeeded,
        // so a broken conversion does not go on to the project. The -y option keeps ffmpeg from
        // asking before it overwrites a file.
        MediaTools::StagedOutput converted(click24Path);
        if (!MediaTools::runToolInto(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-y"), QStringLiteral("-i"), clickPath, QStringLiteral("-c:a"),
                                      QStringLiteral("pcm_s24le"), converted.path()},
                                     converted)
            || !converted.commit(true)) {
            qCWarning(_wsvrLc()) << "Click conversion failed for project" << projectId;
            return setText(res, 500, QStringLiteral("Generation error"));
        }
        // The project takes the library's lock itself around each of its writes, never across
        // the delays and analyses between them.
        if (!FileRouteSupport::ensureConfinedDir(projectsFolder() + QString::number(projectId))
            || !project.addGeneratedClick(click24Path, result.offset, 48000)) {
            qCWarning(_wsvrLc()) << "Click track not added to project" << projectId;
            // A database failure answers with its own reason; a refused folder or another cause
            // gets the general text below.
            if (FileRouteSupport::failedStatement(res, failures))
                return;
            return setText(res, 500, QStringLiteral("Generation error"));
        }

        // Recorded once the track is in place.
        OClickInfo info;
        info.setBpm(result.bpm);
        // Pulses win over bars: 4 pulses are stored as "4 Pulse", and with 0 pulses 2 bars are
        // stored as "2 Battute".
        info.setPrecount(result.pulses != 0 ? QStringLiteral("%1 Pulse").arg(result.pulses)
                                            : QStringLiteral("%1 Battute").arg(result.bars));
        info.setSign(result.sign);
        // The offset counts samples at the 48000 rate passed above, so dividing by 48 gives
        // milliseconds: 24000 becomes 500. The clamp turns a negative offset into 0 and keeps the
        // cast from wrapping.
        info.setOffset(quint32(std::clamp<qint64>(result.offset / 48, 0, 0xffffffffLL)));
        bool recorded = false;
        {
            const LibraryLock::Write library;
            recorded = info.addInfo(projectId);
        }
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (!recorded) {
            qCWarning(_wsvrLc()) << "Click information not stored for project" << projectId;
            return setText(res, 500, QStringLiteral("Generation error"));
        }
        // The id is Base64, whose characters need no escaping inside a JSON string.
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"click generated correctly","project_id":"%1"})")
                                           .arg(FileRouteSupport::idText(projectId)));
    };
}

// Here the row comes before the file, because rendering needs the new track's id. Every failure
// after the insert therefore has to delete the row again.
Handler generateSync(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        const quint32 projectId = gatedProject(web, req, res);
        if (projectId == 0)
            return;
        const auto freqText = parameter(req, "freq");
        const int freq = freqText ? intValue(QString::fromStdString(*freqText)) : 0;
        // An absent or unreadable frequency has become 0 and is refused here as well.
        if (freq != 1 && freq != 21) {
            qCWarning(_wsLc()) << "Invalid frequency";
            return setText(res, 500, QStringLiteral("Invalid frequency value"));
        }
        const auto outText = parameter(req, "out");
        // Without "out" no output is switched on, but an unreadable one reads as 0 and is clamped
        // to the first output.
        const QString outputs = syncOutputs(outText ? std::optional<int>(intValue(QString::fromStdString(*outText)))
                                                    : std::nullopt,
                                            Specs::instance()->outputsCount());

        // The track's row is added under the library's lock; its file is rendered after.
        const StatementFailures failures;
        // Held from the group lookup to the insert, so the group, the project and the track count
        // cannot change in between through other writers that take this lock.
        LibraryLock::Write library;
        std::optional<OGroup> service;
        // The name is compared without regard to case, and the group must also have getDef() true.
        // If several match, the last one is used.
        for (const OGroup &group : OGroup::getAllGroups())
            if (group.getName().toLower() == QLatin1String("service") && group.getDef())
                service = group;
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (!service) {
            qCWarning(_wsLc()) << "Missing service group!";
            return setText(res, 500, QStringLiteral("Missing service group!"));
        }

        OProject project(projectId);
        if (FileRouteSupport::failedStatement(res, failures))
            return;
        if (project.getId() == 0)
            return setText(res, 500, QStringLiteral("No project with this id"));
        // Counted before the insert, so the warnings below do not include the new track.
        const int before = int(project.getTracks().size());

        OTrack sync;
        sync.setName(QStringLiteral("Sync %1 kHz").arg(freq));
        sync.setAux(false);
        sync.setVolume(freq == 21 ? 50 : 500);
        sync.setGroup(*service);
        sync.setOutputString(outputs);
        const quint32 trackId = project.addTrackToProject(sync);
        // A statement may have failed after the row got its id; the row is then deleted under the
        // same lock, before others can read it.
        if (FileRouteSupport::failedStatement(res, failures)) {
            if (trackId != 0)
                OTrack(trackId).deleteFromDB();
            return;
        }
        if (trackId == 0)
            return setText(res, 500, QStringLiteral("Generation error"));
        // Rendering runs unlocked so that it does not hold up the other routes. The folder must
        // already exist here, as it is checked but not made.
        library.unlock();
        const bool rendered = FileRouteSupport::isConfinedDir(projectsFolder() + QString::number(projectId))
            && DatamodelUtils::generateSyncFile(projectsFolder(), int(projectId), freq * 1000, int(trackId));
        if (!rendered) {
            // Deleting the row is a library write, so the lock is taken again; without this a
            // track would remain that has no file.
            library.relock();
            OTrack(trackId).deleteFromDB();
            qCWarning(_wsLc()) << "Generation error - remove track";
            return setText(res, 500, QStringLiteral("Generation error"));
        }

        const int extras = Specs::instance()->extrasCount();
        // The higher limit is tested first, since the lower test would match it too. With 4
        // extras, 20 earlier tracks give 101, 16 to 19 give 100, and 15 give the plain text. The
        // track is added in all three cases.
        const QString success = before >= 16 + extras ? QStringLiteral("[WARNING:101] Sync generated correctly")
            : before >= 16                             ? QStringLiteral("[WARNING:100] Sync generated correctly")
                                                       : QStringLiteral("Sync generated correctly");
        // Both values go in through one arg() call, so a percent sign in the first would not be
        // taken for a place marker.
        FileRouteSupport::setJson(res, QStringLiteral(R"({"success":"%1","project_id":"%2"})")
                                           .arg(success, FileRouteSupport::idText(projectId)));
    };
}

} // namespace FileRoutes

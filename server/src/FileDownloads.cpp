// GET "/waveform", "/trackfile", "/mediafile", "/midifile", "/pdf", "/database", "/downloadlogs".

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "FileServing.h"
#include "HttpRoutes.h"
#include "ServerLog.h"
#include "ServerRoot.h"
#include "WebServer.h"

#include "DbMngr.h"
#include "OMedia.h"
#include "OPdf.h"
#include "OProject.h"
#include "OSystemInterface.h"
#include "OTrack.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace FileRoutes {

namespace {

using FileRouteSupport::setText;
using httplib::Request;
using httplib::Response;

// Atomic because the HTTP library runs handlers on several threads, and static because each
// Download carries a pointer to one of them.
std::atomic<quint64> s_trackRequests{0};
std::atomic<quint64> s_mediaRequests{0};
std::atomic<quint64> s_midiRequests{0};
std::atomic<quint64> s_pdfRequests{0};
std::atomic<quint64> s_databaseRequests{0};
std::atomic<quint64> s_logRequests{0};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An id parameter; negative numbers name nothing either.
quint32 idOf(const Request &req, const char *name)
{
    const int id = HttpRoutes::idParameter(req, name);
    // 0 is the one "no id" value the handlers test for; a plain cast would turn -5 into
    // 4294967291.
    return id > 0 ? quint32(id) : 0;
}

// Keeps browsers and proxies from storing the answer: the same URL can give other bytes next time,
// as with the database copy or the log archive.
void noStore(Response &res)
{
    res.set_header("Cache-Control", "no-store");
}

} // namespace

// C file functions stop at a NUL byte, so a path holding one could be judged by its full text and
// opened by its first part only. True means the 400 answer is already written and the caller must
// stop; false leaves the response untouched.
bool refuseCutPath(const Request &req, Response &res)
{
    if (req.path.find('\0') == std::string::npos)
        return false;
    setText(res, 400, QStringLiteral("Invalid path"));
    return true;
}

// Only an empty text, "0" and "false" in any letter case mean no. Everything else means yes, "no"
// and "00" included.
bool flagValue(const std::string &text)
{
    const QString value = QString::fromStdString(text);
    return !(value.isEmpty() || value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

// The handlers that take an id share this order: gate, id, database object, then the file. An
// object whose own id is 0 was not found, so nothing else may be read from it. The handler keeps a
// reference to web, which must outlive it.
Handler waveform(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        const quint32 id = idOf(req, "track_id");
        if (id == 0)
            return setText(res, 500, QStringLiteral("No track provided"));
        const OTrack track(id);
        if (track.getId() == 0)
            return setText(res, 500, QStringLiteral("No track found"));
        // The points are read, or made from the audio, only inside the data folder.
        const QString folder = QFileInfo(track.getPath()).path();
        QString json;
        // A folder that does not exist is let past, because isConfinedDir() would refuse it and
        // log a warning; one that exists has to lie in the data folder. A refused folder leaves
        // json empty.
        if (!QFileInfo::exists(folder) || FileRouteSupport::isConfinedDir(folder))
            json = track.getWavePointsJson();
        // The body stays valid JSON: a refused folder and a track without points look the same to
        // the client.
        if (json.isEmpty())
            json = QStringLiteral("{}");
        res.set_content(json.toStdString(), "application/json");
    };
}

Handler trackFile(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        const quint32 id = idOf(req, "track_id");
        // "?resample" with no value counts as no, because flagValue() takes an empty text for
        // false.
        const bool resample = req.has_param("resample") && flagValue(req.get_param_value("resample"));
        if (id == 0)
            return setText(res, 500, QStringLiteral("No track provided"));
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("download track:  %1  resample %2").arg(id).arg(boolText(resample));
        const OTrack track(id);
        if (track.getId() == 0)
            return setText(res, 500, QStringLiteral("No track found"));

        FileServing::Download download;
        download.path = track.getPath();
        download.contentType = "audio/wave";
        download.alwaysAcceptRanges = false;
        download.logSink = false;
        download.finished = "Handler wave finished";
        download.counter = &s_trackRequests;
        // The conversion reads the original, while serve() is given only the path of the copy, so
        // the original is checked here. A path that does not exist or leads out of the data folder
        // gets 404 before any folder is made.
        if (resample) {
            // A copy of the request's own, in a folder of its own: parallel downloads of one
            // track never share it, and nothing can be planted at its name beforehand.
            if (FileRouteSupport::readablePath(track.getPath()).isEmpty())
                return setText(res, 404, QStringLiteral("No file found"));
            // The Download shares ownership of the folder, which is deleted with its contents when
            // the last owner lets go. An early return below therefore cleans up by itself.
            download.tempDir = FileRouteSupport::requestTempDir();
            if (!download.tempDir)
                return setText(res, 500, QStringLiteral("Error resampling track"));
            // Track 12 of project 3 becomes "3-12.wav" in that folder.
            download.path = QStringLiteral("%1/%2-%3.wav")
                                .arg(download.tempDir->path())
                                .arg(track.getProjectId())
                                .arg(track.getId());
            if (!track.makeResampledTrack(download.path, true, 44100, QStringLiteral("pcm_s16le")))
                return setText(res, 500, QStringLiteral("Error resampling track"));
        }
        // Set after the last check that can fail here, so the error texts above go out without the
        // download headers. The file name is built from the numeric id and needs no quoting.
        noStore(res);
        res.set_header("Content-Disposition", QStringLiteral("attachment; filename=\"%1.wav\"").arg(track.getId()).toStdString());
        // The Download is moved away with its folder and must not be used after this call.
        FileServing::serve(req, res, std::move(download));
    };
}

Handler mediaFile(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        const quint32 id = idOf(req, "media_id");
        if (id == 0)
            return setText(res, 500, QStringLiteral("No media id provided"));
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("download media:  %1").arg(id);
        const OMedia media(id);
        if (media.getId() == 0)
            return setText(res, 500, QStringLiteral("No media found"));

        FileServing::Download download;
        // The extension comes from the database: the path is served only when it resolves
        // inside the data folder.
        download.path = QStringLiteral("%1%2.%3")
                            .arg(dbMngr.sysDataDir() + QStringLiteral("media/"))
                            .arg(media.getId())
                            .arg(media.getExtension());
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("media file path:  %1").arg(download.path);
        // The type stored with the media decides first, the extension second: type 1 is a video,
        // QuickTime for "mov" in any letter case and MP4 otherwise. Every other type is sent as
        // PNG.
        if (media.getType() == 1) {
            qCDebug(_wsvrLc()) << "media is a video";
            download.contentType = media.getExtension().toLower() == QLatin1String("mov") ? "video/quicktime" : "video/mp4";
        } else {
            qCDebug(_wsvrLc()) << "media is a image";
            download.contentType = "image/png";
        }
        download.logSink = false;
        download.counter = &s_mediaRequests;
        noStore(res);
        FileServing::serve(req, res, std::move(download));
    };
}

Handler midiFile(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        const quint32 id = idOf(req, "project_id");
        if (id == 0)
            return setText(res, 500, QStringLiteral("No project id provided"));
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("download midi:  %1").arg(id);
        const OProject project(id);
        if (project.getId() == 0)
            return setText(res, 500, QStringLiteral("No project found"));
        FileServing::Download download;
        download.path = project.getMidiPath();
        // Checked here so that a project without a midi file gets a text of its own; an empty path
        // does not exist either.
        if (!QFileInfo::exists(download.path))
            return setText(res, 404, QStringLiteral("No midi found"));
        download.contentType = "audio/midi";
        download.counter = &s_midiRequests;
        noStore(res);
        FileServing::serve(req, res, std::move(download));
    };
}

Handler pdfFile(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        const quint32 id = idOf(req, "pdf_id");
        if (id == 0)
            return setText(res, 500, QStringLiteral("No pdf id provided"));
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("download pdf:  %1").arg(id);
        const OPdf score(id);
        if (score.getId() == 0)
            return setText(res, 500, QStringLiteral("No pdf found"));
        FileServing::Download download;
        // Built from the id of the row that was found, so score 5 is "scores/5.pdf". Unlike in
        // midiFile(), a file missing on disk is left for serve() to deal with.
        download.path = QStringLiteral("%1%2.pdf").arg(dbMngr.sysDataDir() + QStringLiteral("scores/")).arg(score.getId());
        qCDebug(_wsvrLc()).noquote() << QStringLiteral("pdf file path:  %1").arg(download.path);
        download.contentType = "application/pdf";
        download.counter = &s_pdfRequests;
        noStore(res);
        FileServing::serve(req, res, std::move(download));
    };
}

Handler database(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        FileServing::Download download;
        // A missing database is told apart from a failed copy: 404 here, 500 below.
        if (!QFileInfo::exists(dbMngr.sysDataDir() + QStringLiteral("conf/orvexdb")))
            return setText(res, 404, QStringLiteral("No database found"));
        // The file alone may miss what its write-ahead log holds: a complete copy of the library,
        // taken in one read, is served from the request's own folder.
        download.tempDir = FileRouteSupport::requestTempDir();
        if (download.tempDir)
            download.path = download.tempDir->filePath(QStringLiteral("orvexdb"));
        // The order of the tests matters: without a folder the path is still empty, and
        // copyDatabase() is not called with it. The copy is finished before serve() sees the path.
        if (!download.tempDir || !DbMngr::copyDatabase(download.path))
            return setText(res, 500, QStringLiteral("Database copy failed"));
        download.contentType = "application/octet-stream";
        download.counter = &s_databaseRequests;
        noStore(res);
        FileServing::serve(req, res, std::move(download));
    };
}

Handler downloadLogs(WebServer &web)
{
    return [&web](const Request &req, Response &res) {
        if (!HttpRoutes::gate(web.root(), res))
            return;
        // The archive is written into the request's own folder and served only when the system
        // made it there: nothing left or planted at a shared name is ever sent.
        FileServing::Download download;
        download.tempDir = FileRouteSupport::requestTempDir();
        // Stays false when there is no folder or when prepareLogs() fails, so both end in the same
        // answer below.
        bool prepared = false;
        if (download.tempDir) {
            download.path = download.tempDir->filePath(QStringLiteral("logs.zip"));
            // The lambda sets prepared by reference and the next step reads it, so this relies on
            // withSystem() running the lambda before it returns.
            web.root().withSystem([&](OSystemInterface &system) { prepared = system.prepareLogs(download.path); });
        }
        // A reported success is not enough: the size test turns down a missing or empty archive,
        // and isFile() anything that is not a file, such as a folder.
        if (!prepared || QFileInfo(download.path).size() <= 0 || !QFileInfo(download.path).isFile())
            return setText(res, 500, QStringLiteral("Internal error - cannot create logs"));
        download.contentType = "application/zip";
        download.finished = "Handler download logs finished";
        download.counter = &s_logRequests;
        noStore(res);
        FileServing::serve(req, res, std::move(download));
    };
}

} // namespace FileRoutes

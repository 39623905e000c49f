// What the streamed upload routes share before their handlers run: each route's upload settings
// and the answer to "Expect: 100-continue".

#include "FileRoutes.h"

#include "FileRouteSupport.h"
#include "HttpRoutes.h"
#include "UploadMachinery.h"

#include "DbMngr.h"

namespace FileRoutes {

namespace {

constexpr qint64 kMidiCap = 16 * 1024 * 1024;

} // namespace

std::optional<UploadMachinery::Config> uploadConfig(const std::string &path)
{
    using UploadMachinery::Config;
    const QString data = dbMngr.sysDataDir();
    Config config;
    if (path == "/upload") {
        config = Config(data + QStringLiteral("projects/"), "track_file",
                        {"project_id", "track_id", "track_name", "track_output", "extra_track", "output_device"});
        config.multipartOnly = true;
    } else if (path == "/upload_media") {
        config = Config(data + QStringLiteral("media/"), "media_file", {"media_name", "media_length"});
    } else if (path == "/upload_mp3_txt") {
        config = Config(data, "mp3_file", {"offset", "project_id"});
    } else if (path == "/upload_midi") {
        config = Config(data + QStringLiteral("midi/"), "midi_file", {"midi_name", "project_id"});
        // A size cap, not a space check: the MIDI upload is never refused for lack of space.
        config.spaceCheck = false;
        config.fileCap = kMidiCap;
    } else if (path == "/upload_pdf") {
        config = Config(data + QStringLiteral("scores/"), "pdf_file", {"pdf_name", "project_id"});
    } else if (path == "/update") {
        // Checked for space like the other uploads; the stored update is replaced only by one
        // that arrived whole.
        config = Config(data, "update_file");
    } else if (path == "/restore_upload") {
        config = Config(data + QStringLiteral("media/"), "restore_file");
        config.gate = Config::Gate::Restore;
        config.spaceCheck = false;
    } else {
        return std::nullopt;
    }
    return config;
}

httplib::Server::Expect100ContinueHandler expectContinue(WebServer &web)
{
    return [&web](const httplib::Request &req, httplib::Response &res) {
        const std::optional<UploadMachinery::Config> config =
            req.method == "POST" ? uploadConfig(req.path) : std::nullopt;
        if (!config)
            return 100;
        const std::optional<UploadMachinery::Refusal> refusal = UploadMachinery::admit(web, *config, req);
        if (!refusal)
            return 100;
        // The client holds its body back: the connection cannot carry another request.
        HttpRoutes::closeAfterReply();
        FileRouteSupport::setText(res, refusal->status, refusal->text);
        return refusal->status;
    };
}

} // namespace FileRoutes

#pragma once

#include "UploadMachinery.h"

#include <httplib.h>

#include <QList>
#include <QString>

#include <optional>
#include <string>

class WebServer;

// The HTTP file API: downloads, uploads, click and sync generation, update and restore. Each
// function makes the handler of one route of the route table; the decisions the handlers make
// from their input are exposed for tests.
namespace FileRoutes {

using Handler = httplib::Server::Handler;
using ReaderHandler = httplib::Server::HandlerWithContentReader;

// Downloads (FileDownloads.cpp).
Handler waveform(WebServer &web);
Handler trackFile(WebServer &web);
Handler mediaFile(WebServer &web);
Handler midiFile(WebServer &web);
Handler pdfFile(WebServer &web);
Handler database(WebServer &web);
Handler downloadLogs(WebServer &web);

// Uploads (TrackUpload.cpp, MediaUploads.cpp).
ReaderHandler upload(WebServer &web);
ReaderHandler uploadMedia(WebServer &web);
ReaderHandler uploadMp3Text(WebServer &web);
ReaderHandler uploadMidi(WebServer &web);
ReaderHandler uploadPdf(WebServer &web);

// Generation (GenerationRoutes.cpp).
Handler generateClick(WebServer &web);
Handler generateSync(WebServer &web);

// Update and restore (RestoreRoutes.cpp).
ReaderHandler update(WebServer &web);
ReaderHandler restoreUpload(WebServer &web);
Handler restoreDefault(WebServer &web);

// A request path that holds a NUL byte once decoded names no file: the library would read the
// name only up to that byte (a web file asked for as "index.html%00.txt" would be served as
// "index.html"). Answers 400 "Invalid path" and true for such a path, before the web files or
// any route see it; false otherwise.
bool refuseCutPath(const httplib::Request &req, httplib::Response &res);

// The upload settings of a streamed route (gate, space check, folder, fields), by its path;
// nothing for other paths (UploadRoutes.cpp).
std::optional<UploadMachinery::Config> uploadConfig(const std::string &path);
// The answer to a request that waits for "100 Continue": the refusal an upload route would give
// from its headers alone (its gate, its declared size), so that a refused client never sends its
// body; 100 for every other request.
httplib::Server::Expect100ContinueHandler expectContinue(WebServer &web);

// ---- decisions ----

// A query flag: present and not empty, "0" or "false" (any case).
bool flagValue(const std::string &text);
// A decimal signed 32-bit number; 0 when the text is not one.
int intValue(const QString &text);

// Where a restore file goes, from its client file name.
struct RestoreTarget
{
    enum class Kind { Track, WavePoints, Midi, Score, Media, Database, WrongName, NotAllowed };
    Kind kind = Kind::NotAllowed;
    quint32 projectId = 0; // tracks and wave points
    quint32 id = 0;        // the track, MIDI (project), score or media id
    QString extension;     // lower case

    bool refused() const { return kind == Kind::WrongName || kind == Kind::NotAllowed; }
    // The destination under the data folder ("projects/1/2.wav", "conf/orvexdb.restore", ...).
    QString relativePath() const;
};
RestoreTarget restoreTarget(const std::string &fileName);

// Empty when the player can play the file at `path` as a track (a mono WAV at the output rate,
// 48 kHz, in a sample format its reader takes); otherwise the refusal, which says what the file
// is and what a track must be.
QString trackFileProblem(const QString &path);

// The routing of an uploaded track.
struct TrackUse
{
    bool extra = false;   // any extra output selected
    int outputDevice = 0;
};
struct Routing
{
    bool extra = false;
    QList<bool> flags;
    // Counted while walking the project's tracks (models with extra outputs).
    bool walked = false;
    int extraTracks = 0;
    int standardTracks = 0;
};
// `defaultChannel` is 0-based (-1 when the setting is not a number); `trackOutput` the field as
// received. The list has 8 flags for a shared project on output device 1 (no default channel
// then), 8 or 16 on a model with extra outputs after the walk over `tracks`, 6 otherwise.
Routing decideRouting(bool shared, int outputDevice, int extrasCount, const QList<TrackUse> &tracks, bool extra,
                      int defaultChannel, const QString &trackOutput);

// The sync track's outputs: one flag per output, set only at the 1-based channel `out` (held to
// 1..count) when given.
QString syncOutputs(std::optional<int> out, int count);

// The generator's count-in from "precount" and "pulse_num": pre-count in bars 0..2 and pulses
// (0..9, only for a negative "precount").
struct CountIn
{
    int precount = 0;
    int pulses = 0;
};
CountIn countIn(int precount, int pulseNum);

} // namespace FileRoutes

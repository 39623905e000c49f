#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs of the external media tools (ffmpeg, ffprobe) that lie in the program's own folder.
//
// Every run is one QProcess started with an argument vector (no shell), waited for a bounded
// time and killed when it outlasts that wait. A run succeeds only when the program started,
// finished within the wait, exited normally and answered 0; a run that writes a file also needs
// that file to exist and not be empty. Outputs are written into a private temporary folder
// beside their destination and only then moved into place, so a failed or killed run never
// leaves a partial file where a reader would take it as valid.
namespace MediaTools {

// Asks Qt Multimedia for its FFmpeg backend unless QT_MEDIA_BACKEND is already set (the
// GStreamer backend of this Qt does not decode reliably off the GUI thread). Programs call it at
// the start of main, before any media object exists.
void preferFfmpegBackend();

// "<program folder>/<name>": where the build places the links to the system's tools.
QString toolPath(const QString &name);

// Default wait of a tool run.
constexpr int defaultWaitMs = 30000;

struct Result
{
    bool ok = false;
    QByteArray output; // standard output
    QByteArray errors; // standard error
};

// Runs a program (a path) and applies the success rule; failures are logged in "utils".
Result runProgram(const QString &program, const QStringList &arguments, int waitMs = defaultWaitMs);
// Runs a tool of the program's folder; a missing tool is logged and fails without a run.
Result runTool(const QString &tool, const QStringList &arguments, int waitMs = defaultWaitMs);

// A file that a tool writes: a path in a private temporary folder made beside the destination
// (so moving it there is a rename on one file system), with the destination's file name so
// that tools choosing the format by extension see the right one. The folder and whatever is
// still in it go with the object.
class StagedOutput
{
public:
    explicit StagedOutput(const QString &destination);
    StagedOutput(StagedOutput &&) noexcept;
    StagedOutput &operator=(StagedOutput &&) noexcept;
    ~StagedOutput();

    // False when the temporary folder could not be made (logged).
    bool isValid() const;
    // Where the tool writes.
    QString path() const;
    QString destination() const { return m_destination; }
    // True when the tool's file exists and is not empty.
    bool hasContent() const;
    // Moves the file to the destination in one rename. With `replace` an existing destination is
    // replaced atomically (a link there is replaced itself, never written through); without it
    // an existing destination makes the move fail. Logs a failure.
    bool commit(bool replace);

private:
    QString m_destination;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs a tool whose last argument is `output.path()` and checks that it wrote a non-empty file;
// on any failure the partial file is removed and the answer is false.
bool runToolInto(const QString &tool, const QStringList &arguments, StagedOutput &output, Result *result = nullptr,
                 int waitMs = defaultWaitMs);

// ffmpeg writes `input` delayed by that many samples (silence first) as 24-bit PCM at the rate.
bool delayAudio(const QString &input, qint64 delaySamples, int sampleRate, StagedOutput &output);

} // namespace MediaTools

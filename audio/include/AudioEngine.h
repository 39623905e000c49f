#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;

namespace audio {

// Opaque handle of a mixer or a source; 0 means the call failed (see Engine::lastError).
using Handle = quint32;

// Why the last call on this thread failed. Log lines print the number; the text is for people.
enum class Error : int {
    Ok = 0,
    Handle = 1,     // no such mixer or source (never made, or freed)
    FileOpen = 2,   // the file cannot be opened
    FileFormat = 3, // not a WAV file this engine reads
    Position = 4,   // a position beyond the source's end
    Param = 5,      // an argument out of range, or a source already in a mixer
};
const char* errorText(Error error);

struct SourceInfo
{
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;
};

class Sink;

// The process-wide mixing engine. Mixers (48 kHz stereo float) hold sources (WAV files)
// routed through a 2 x channels matrix and a linear volume; every playing mixer is summed
// into the output. Positions and the mix clock advance only by frames actually rendered for
// the output. Every call is thread-safe: the graph lock is held only to exchange parameters,
// never across a file read, and freeing a mixer or source while it renders is safe.
//
// Reading ahead. The render path never opens, reads or closes a file: a thread of the
// engine's own decodes each source into a buffer of a few seconds ahead of its position, and
// the render mixes from those buffers. A source whose buffer runs dry (a stalled medium)
// renders silence for the missing frames and keeps its place on the timeline; the silence is
// counted (underrunFrames) and logged once the buffer flows again. A mixer that starts playing,
// or whose sources were moved, waits silently (its clock held) until each source has a short
// start buffered, or for at most a second of output, so starts and seeks begin without a gap.
class Engine
{
public:
    static constexpr int OutputRate = 48000;
    static constexpr int OutputChannels = 2;

    // Separate engines are a test seam: one that is never initialised has no output and is
    // driven by render() alone.
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& instance();

    // Starts the output named by ORVEX_AUDIO_OUTPUT: "auto" (default), "qt", "null" or
    // "file:<path>". A Qt output that cannot open logs "Can't initialize device" and falls
    // back to null. Idempotent: a later call answers true and changes nothing. Registers
    // a hook that stops the output before QCoreApplication goes away.
    bool init();
    // The rate the output runs at (48000) once initialised; 0 before.
    int outputRate() const;
    // "qt", "null" or "file" once initialised; empty before.
    QString outputKind() const;
    // Frames the output has consumed since init: rendered (null, file) or played (qt).
    qint64 outputFrames() const;
    // Whether the Qt sink reports itself active; the other outputs always are once started.
    bool outputActive() const;
    // Stops the output and finishes the output file. init() may start it again.
    void shutdown();

    Handle createMixer(int rate, int channels);
    Handle openFile(const QString& path);
    // Reads from any random-access device (tests and the fuzzer feed it from memory).
    Handle openDevice(std::unique_ptr<QIODevice> device);
    bool sourceInfo(Handle source, SourceInfo* info) const;

    // The source joins the mixer and is freed with it. Sources start together when it plays.
    bool addSource(Handle mixer, Handle source);
    // Row-major: 2 rows (left, right) of `channels` gains each.
    bool setMatrix(Handle source, const QList<float>& matrix);
    // The mixer's sources in the order added.
    QList<Handle> sources(Handle mixer) const;
    // Linear gain; above 1.0 allowed.
    bool setVolume(Handle source, float gain);

    bool play(Handle mixer);
    bool pause(Handle mixer);
    // Freezes like pause; play resumes from where the mixer stood.
    bool stop(Handle mixer);

    // Beyond the end answers Error::Position and leaves the source at its end (silent).
    bool setSourcePosition(Handle source, qint64 frame);
    // -1 on failure.
    qint64 sourcePosition(Handle source) const;
    // The mixer's own clock: frames rendered while it played. -1 on failure.
    qint64 mixPosition(Handle mixer) const;
    bool setMixPosition(Handle mixer, qint64 frame);

    // Frees a source, or a mixer with all its sources.
    bool free(Handle handle);
    int mixerCount() const;

    // Frames decoded ahead of the source's position, ready for the render; -1 on failure.
    qint64 bufferedFrames(Handle source) const;
    // Frames of silence rendered because a playing source's buffer had run dry, in total.
    qint64 underrunFrames() const;
    // Waits until the read-ahead has filled every buffer as far as it can (to its size, the
    // source's end or a read error); false when that took longer than the timeout. For tests
    // and the benchmark, which render through the seam and want every frame there.
    bool settle(int timeoutMs = 30000);

    // Error of the last call made on the calling thread.
    Error lastError() const;

    // The render seam: mixes `frames` stereo frames of every playing mixer into `out`
    // (interleaved, float, unclipped) and advances their clocks. The outputs call it;
    // tests and the benchmark may call it on an engine that has no output.
    void render(float* out, qint64 frames);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace audio

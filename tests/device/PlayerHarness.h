#pragma once

// The simulated player under test, driven as the device service drives it: the test's main
// thread is the player's thread, running the event loop, and every command reaches the player
// queued by name (stop and pause through the member). Each test has its own audio engine whose
// output is a WAV file in the test's folder, so nothing plays aloud and the file's time axis is
// the output's clock. Every `updated` is recorded on the emitting thread with a steady-clock
// time, the output's frame count and a getPlayerData() copy.

#include "PlayerMock.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using Status = OPlayerInterface::Status;

inline void PrintTo(Status s, std::ostream *os)
{
    *os << "Status(" << int(s) << ")";
}

struct Publication
{
    qint64 ms = 0;        // since the test started
    qint64 frame = 0;     // output frames written by then
    QThread *thread = nullptr; // the emitting thread
    OPlayerInterface::OPlayerData data;
};

// One mono track of a test project, its audio written by ffmpeg.
struct TrackFixture
{
    // An aevalsrc expression in t; empty: no file.
    QString expr = QStringLiteral("0.25*sin(2*PI*440*t)");
    double seconds = 3;
    int rate = 48000;
    int channels = 1;
    QString stereoPos;
    int volume = 1000;
    bool mute = false;
    bool solo = false;
    // Written in this process as a tone of that frequency (expr unused): for the tests run under
    // ThreadSanitizer, which cannot follow the fork of a child process.
    int inProcessHz = 0;
    // Written in this process as positionCodedExpr() (expr unused), for the same reason.
    bool inProcessCoded = false;
};

// A tone of `hz` at amplitude 0.25.
QString toneExpr(int hz);
// Second k of the track is a tone of 200 + 100 k Hz, so the output tells where the mix is.
QString positionCodedExpr();

struct SoxStat
{
    double rms = 0;
    double max = 0;
    double freq = 0;
};

class PlayerTest : public LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The output the test's engine starts (ORVEX_AUDIO_OUTPUT): a file in the test's folder.
    virtual QByteArray outputSetting() const;

public:
    // A new player on the test's engine, its publications recorded.
    void makePlayer();

    // A project of that length in seconds with the tracks in order; their ids in `trackIds`.
    quint32 makeProject(const QString &name, int lengthSeconds, const QList<TrackFixture> &tracks,
                        QList<quint32> *trackIds = nullptr);
    // A scene of slots: each a project id (non-zero) or a metronome slot of `length` seconds
    // at `bpm`, with its transition.
    struct SlotFixture
    {
        quint32 project = 0;
        int length = 3;
        int transition = -1;
        int bpm = 100;
    };
    quint32 makeScene(const QString &name, const QList<SlotFixture> &slotList);

    // Commands, queued to the player as the service queues them.
    void play(quint32 projectId, qint32 millis = 0);
    void playScene(quint32 sceneId, qint32 index = 0, qint32 millis = 0);
    void resume();
    void pause();
    void stop();
    void seek(qint32 millis, qint32 index = -1);

    // Runs the event loop for that long.
    void pump(int ms);
    // Runs the event loop until `done` holds or the time is out; answers `done()`.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Until a publication after `from` (an index) matches.
    bool waitForPublication(qsizetype from, const std::function<bool(const Publication &)> &match, int timeoutMs);

    QList<Publication> publications() const;
    qsizetype publicationCount() const;
    qint64 now() const { return m_clock.elapsed(); }
    qint64 outputFrame() const { return m_engine->outputFrames(); }

    // Destroys the player and the engine, which finishes the output file, and reads it back.
    void finishOutput();
    QString outputPath() const { return m_tmp.path() + QStringLiteral("/out.wav"); }
    // The output's frames (interleaved stereo) once finished.
    const std::vector<float> &output() const { return m_output; }
    qint64 outputFrames() const { return qint64(m_output.size() / 2); }
    // sox's stat of one channel (0 left, 1 right) of the finished output.
    SoxStat soxStat(qint64 firstFrame, qint64 frames, int channel) const;
    // The first frame from `from` on where either channel exceeds `level`; -1 when none.
    qint64 onset(qint64 from, double level = 0.01) const;
    // Peak of either channel over a range.
    double peak(qint64 first, qint64 frames) const;
    // The frequency of a tone in one channel over a range, from its zero crossings (in process,
    // where soxStat starts sox).
    double crossingFrequency(qint64 first, qint64 frames, int channel) const;

    LogCapture m_log;
    std::unique_ptr<audio::Engine> m_engine;
    std::unique_ptr<PlayerMock> m_player;

private:
    void record(const PlayerMock *player);

    QElapsedTimer m_clock;
    mutable QMutex m_pubLock;
    QList<Publication> m_pubs;
    std::vector<float> m_output;
};

// Runs a program; its exit code (-1 when it did not finish) and merged output.
int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr, int timeoutMs = 60000);
// Writes a track with ffmpeg.
bool writeTrack(const QString &path, const TrackFixture &track);
double toDb(double linear);

// Position accuracy of the simulated player. PlayerMock plays a single-track project of
// `--seconds` (default 600) on the output named by `--output` (file: a WAV in a temporary
// folder; qt: the default device, where a PulseAudio daemon runs). At every publication it
// records the published progress p, the frames f the output has written (file) or played (qt)
// since the playback started, and the steady clock t. It prints the offsets p - f/48 and
// t - f/48 at the start, at the end and at their extreme, and the drift (end - start).
//   bench_player_position [--seconds N] [--output file|qt]
#include "DbMngr.h"
#include "PlayerMock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    qint64 ns = 0;
    OPlayerInterface::Status status = OPlayerInterface::Status::STOP;
    qint32 progress = 0;
    qint64 frames = 0;
};

struct Offsets
{
    double start = 0, end = 0, extreme = 0;
};

void print(const char *what, const Offsets &o)
{
    std::printf("%-24s start %+8.2f ms  end %+8.2f ms  extreme %+8.2f ms  drift %+8.2f ms\n", what, o.start, o.end,
                o.extreme, o.end - o.start);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 600;
    QString output = QStringLiteral("file");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--output"))
            output = args.at(i + 1);
    }
    if (seconds <= 0 || (output != QLatin1String("file") && output != QLatin1String("qt"))) {
        std::fprintf(stderr, "usage: bench_player_position [--seconds N] [--output file|qt]\n");
        return 2;
    }

    QTemporaryDir dir;
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dir.path() + QStringLiteral("/orvex-data"));
    registerLibraryMetaTypes();
    OProject project = OProject::addProject(QStringLiteral("position"), 0);
    OTrack track;
    track.setName(QStringLiteral("tone"));
    const quint32 trackId = project.addTrackToProject(track);
    project.setLength(quint32(seconds));
    project.saveToDB();
    const QString wav = OTrack(trackId).getPath();
    QDir().mkpath(QFileInfo(wav).path());
    std::printf("writing a %d s track with ffmpeg...\n", seconds);
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-y", "-v", "error", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-c:a",
                           "pcm_s16le", wav})
        != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }

    qputenv("ORVEX_AUDIO_OUTPUT",
            output == QLatin1String("qt") ? QByteArray("qt") : ("file:" + dir.path() + "/out.wav").toUtf8());
    audio::Engine &engine = audio::Engine::instance();
    auto *player = new PlayerMock(engine);
    std::printf("output %s\n", qPrintable(engine.outputKind()));

    QElapsedTimer clock;
    clock.start();
    QMutex lock;
    std::vector<Sample> samples;
    samples.reserve(size_t(seconds) * 3 + 16);
    QObject::connect(
        player, &OPlayerInterface::updated, player,
        [&] {
            Sample s;
            s.ns = clock.nsecsElapsed();
            s.frames = engine.outputFrames();
            const OPlayerInterface::OPlayerData d = player->getPlayerData();
            s.status = d.status;
            s.progress = d.progress;
            QMutexLocker locker(&lock);
            samples.push_back(s);
        },
        Qt::DirectConnection);

    // A PulseAudio null sink reads a new stream fast for about 2 s before it follows its pace.
    QTimer::singleShot(3000, player, [&] {
        QMetaObject::invokeMethod(player, "play", Qt::QueuedConnection, Q_ARG(OProject, OProject(project.getId())),
                                  Q_ARG(qint32, 0));
    });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &app, [&] {
        QMutexLocker locker(&lock);
        bool ended = false;
        for (const Sample &s : samples)
            ended = ended || s.status == OPlayerInterface::Status::EOS;
        if (ended && samples.back().status == OPlayerInterface::Status::STOP)
            app.quit();
    });
    check.start(100);
    QTimer::singleShot((seconds + 15) * 1000, &app, &QCoreApplication::quit);
    app.exec();
    delete player;

    // From the PLAYING publication of the start: the mixer started there.
    std::vector<Sample> playing;
    const Sample *start = nullptr;
    for (const Sample &s : samples) {
        if (s.status != OPlayerInterface::Status::PLAYING)
            continue;
        if (!start)
            start = &s;
        else
            playing.push_back(s);
    }
    if (!start || playing.size() < 2) {
        std::fprintf(stderr, "the playback did not run\n");
        return 1;
    }
    Offsets progress, steady;
    for (size_t i = 0; i < playing.size(); ++i) {
        const Sample &s = playing[i];
        const double written = double(s.frames - start->frames) / 48.0;
        const double p = double(s.progress) - written;
        const double t = double(s.ns - start->ns) / 1e6 - written;
        if (i == 0)
            progress.start = p, steady.start = t;
        progress.end = p, steady.end = t;
        if (std::fabs(p) > std::fabs(progress.extreme))
            progress.extreme = p;
        if (std::fabs(t) > std::fabs(steady.extreme))
            steady.extreme = t;
    }
    std::printf("%zu passes over %.1f s of playback (%s output)\n", playing.size(),
                double(playing.back().ns - start->ns) / 1e9, qPrintable(output));
    print("progress - written/48", progress);
    print("steady clock - written/48", steady);
    return 0;
}

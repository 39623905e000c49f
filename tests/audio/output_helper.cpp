// Runs the process-wide engine's output the way the player does, for the output tests:
// init, one playing mixer with one source; prints the clocks every second ("mix <frames>
// out <frames> active <0|1>") and quits after <seconds> (never when 0) with a last line
// "end mix ...", so the shutdown hook finishes the output.
//   audio_output_helper <wav> <seconds>
#include "AudioEngine.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    audio::Engine& engine = audio::Engine::instance();
    engine.init();
    std::printf("output %s rate %d\n", qPrintable(engine.outputKind()), engine.outputRate());
    std::fflush(stdout);

    const audio::Handle mixer = engine.createMixer(48000, 2);
    const audio::Handle source = engine.openFile(QString::fromLocal8Bit(argv[1]));
    if (!mixer || !source || !engine.addSource(mixer, source) || !engine.play(mixer))
        return 3;
    const double seconds = std::atof(argv[2]);
    auto report = [&](const char* prefix) {
        std::printf("%smix %lld out %lld active %d\n", prefix, engine.mixPosition(mixer),
                    engine.outputFrames(), int(engine.outputActive()));
        std::fflush(stdout);
    };
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] { report(""); });
    ticks.start(1000);
    if (seconds > 0) {
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &app, [&] {
            report("end ");
            app.quit();
        });
    }
    return app.exec();
}

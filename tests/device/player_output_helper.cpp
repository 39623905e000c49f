// Plays one project of a library with the process-wide engine and the output ORVEX_AUDIO_OUTPUT
// names, for the output tests that need a process of their own. Prints "output <kind>", then one
// line per publication ("pub <status> <progress> <duration>"), and quits at the STOP after the
// end, or after <seconds>.
//   player_output_helper <data folder> <project id> <seconds>
#include "DbMngr.h"
#include "PlayerMock.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), QString::fromLocal8Bit(argv[1]));
    registerLibraryMetaTypes();
    PlayerMock player;
    std::printf("output %s\n", qPrintable(audio::Engine::instance().outputKind()));
    std::fflush(stdout);
    bool ended = false;
    QObject::connect(&player, &OPlayerInterface::updated, &app, [&] {
        const OPlayerInterface::OPlayerData d = player.getPlayerData();
        std::printf("pub %d %d %d\n", int(d.status), d.progress, d.duration);
        std::fflush(stdout);
        ended = ended || d.status == OPlayerInterface::Status::EOS;
        if (ended && d.status == OPlayerInterface::Status::STOP)
            app.quit();
    });
    QMetaObject::invokeMethod(&player, "play", Qt::QueuedConnection,
                              Q_ARG(OProject, OProject(QString::fromLocal8Bit(argv[2]).toUInt())), Q_ARG(qint32, 0));
    QTimer::singleShot(int(std::atof(argv[3]) * 1000), &app, &QCoreApplication::quit);
    return app.exec();
}

// A process that serves the web server over the test root, for clients written in other
// languages: prints one JSON status line once it listens, logs every Qt message to a file
// when asked, stops and waits for done on SIGTERM/SIGINT.
#include "ServerTestSupport.h"
#include "WebServer.h"
#include "process_support.h"

#include "DbMngr.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void printStatus(const QJsonObject &status)
{
    std::printf("%s\n", QJsonDocument(status).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, const QString &fallback) {
        const int at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const int httpPort = option(QStringLiteral("--http-port"), QStringLiteral("58080")).toInt();
    const int wsPort = option(QStringLiteral("--ws-port"), QStringLiteral("58888")).toInt();
    const QString logPath = option(QStringLiteral("--log"), QString());
    if (!logPath.isEmpty()) {
        process_support::logMessagesTo(logPath);
    }

    QTemporaryDir data;
    dbMngr.setSysDataDir(data.path());

    TestPlayer player;
    auto root = std::make_shared<TestRoot>();
    root->setTestPlayer(&player);
    WebServer server(makeBackend(root));
    server.setPlayerNotifier(&player);
    if (!server.start(httpPort, wsPort)) {
        printStatus({{"status", "StartFailed"}, {"http", httpPort}, {"ws", wsPort}});
        return 1;
    }
    if (args.contains(QStringLiteral("--transfer-off")))
        server.enableTransfer(false);
    printStatus({{"status", "Running"}, {"http", httpPort}, {"ws", wsPort}});

    process_support::onTermination(&app, [&] {
        QObject::connect(&server, &WebServer::done, &app, &QCoreApplication::quit);
        server.stop();
    });
    const int code = app.exec();
    printStatus({{"status", "Stopped"}});
    qInstallMessageHandler(nullptr);
    return code;
}

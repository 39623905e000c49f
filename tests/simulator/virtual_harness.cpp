// orvex-virtual-harness --root DIR [--fs exfat] [--create "MODEL:GB:NAME"] [--device-id ID]
//   [--http-port 58080] [--ws-port 58888] [--log FILE] [--transfer-off] [--free-mb N]
// Runs one virtual device as the simulator page would: every second, a device folder that is
// gone is unloaded, an unloaded folder is loaded and started, a failed start is retried.
// Prints one JSON line per status change; on SIGTERM/SIGINT stops, waits for the server's
// done and exits 0.
#include "SystemMock.h"
#include "VirtualDevice.h"
#include "WebServer.h"
#include "process_support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>


// Sets one VirtualDevice up from the options, then drives it from the Qt event loop with a timer
// whose tick takes at most one step: unload, load with start, or start again. Device and the
// shared WebServer instance hold the state, and each tick reads it afresh, so a failed step needs
// no bookkeeping to be tried again. Ports, storage figures and identifier are set before the loop
// runs, hence before the first load. A missing root exits with 2, a failed creation with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"root", "Volume root", "DIR"},
        {"fs", "File-system type", "TYPE", "exfat"},
        {"create", "Create MODEL:GB:NAME first", "SPEC"},
        {"device-id", "Device identifier", "ID"},
        {"http-port", "HTTP port", "PORT", "58080"},
        {"ws-port", "WebSocket port", "PORT", "58888"},
        {"log", "Log file", "FILE"},
        {"transfer-off", "Turn transfer mode off after start"},
        {"free-mb", "The volume reports N MB available", "N"},
    });
    parser.process(app);
    const QString root = parser.value("root");
    const QString fs = parser.value("fs");
    const int httpPort = parser.value("http-port").toInt();
    const int wsPort = parser.value("ws-port").toInt();
    if (root.isEmpty()) {
        std::fprintf(stderr, "--root is required\n");
        return 2;
    }
    if (parser.isSet("log")) {
        process_support::logMessagesTo(parser.value("log"));
    }

    auto print = [&](const QString &status, const QString &data) {
        QJsonObject line{{"status", status}, {"http", httpPort}, {"ws", wsPort}};
        if (!data.isEmpty())
            line.insert("data", data + QLatin1Char('/'));
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        // Stdout is block-buffered when piped, so without the flush a reading process would get
        // the lines late.
        std::fflush(stdout);
    };

    if (parser.isSet("create")) {
        const QStringList spec = parser.value("create").split(QLatin1Char(':'));
        // The spec must split into exactly three parts, so a name containing a colon is refused. A
        // size that is not a number reaches the creation as 0.
        if (spec.size() != 3 || !VirtualDevice::createVirtualDevice(root, fs, spec.at(0), spec.at(1).toInt(), spec.at(2))) {
            print(QStringLiteral("CreateFailed"), QString());
            return 1;
        }
    }

    {
        VirtualDevice device;
        device.setPorts(httpPort, wsPort);
        // Storage figures that do not depend on the machine's disk.
        if (parser.isSet("free-mb")) {
            // Megabytes are decimal: 500 gives 500000000 bytes as the first figure and 1000000000
            // as the second.
            const qint64 bytes = parser.value("free-mb").toLongLong() * 1000000;
            if (auto *system = dynamic_cast<SystemMock *>(WebServer::instance().getSystem()))
                system->setVolumeQuery([bytes](const QString &) { return SystemMock::VolumeSpace{bytes, 2 * bytes}; });
        }
        device.setDeviceId(parser.isSet("device-id")
                               ? parser.value("device-id")
                               : QStringLiteral("OXVn%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper()));
        QObject::connect(&device, &VirtualDevice::statusChanged, [&] { print(device.status(), device.rootPath()); });

        bool leaving = false;
        auto startDevice = [&] {
            device.start();
            if (!device.isRunning()) {
                print(QStringLiteral("StartFailed"), device.rootPath());
                return;
            }
            // Runs after every successful start, so a device started again has transfer turned off
            // too.
            if (parser.isSet("transfer-off"))
                WebServer::instance().enableTransfer(false);
        };
        // What a detection pass does for this one folder.
        QTimer pass;
        pass.setInterval(1000);
        auto detect = [&] {
            // The zero-delay first pass is separate from the timer's ticks, so stopping the timer
            // alone would not keep it from loading a device during shutdown.
            if (leaving)
                return;
            if (device.isLoaded() && !QDir(root + QStringLiteral("/orvex-data")).exists()) {
                device.unloadDevice();
            } else if (!device.isLoaded()) {
                if (device.loadVirtualDevice(root, fs))
                    startDevice();
            } else if (!device.isRunning() && !WebServer::instance().isActive()) {
                // Waits until the server is inactive, so a start never overlaps a server still
                // winding down.
                startDevice();
            }
        };
        QObject::connect(&pass, &QTimer::timeout, detect);
        // The interval timer first fires after a full second; this runs the first pass as soon as
        // the event loop starts.
        QTimer::singleShot(0, &pass, detect);
        pass.start();

        process_support::onTermination(&app, [&] {
            leaving = true;
            pass.stop();
            // With no active server there is no done to wait for, so the loop is ended directly.
            if (!WebServer::instance().isActive()) {
                app.quit();
                return;
            }
            // Connected before the stop so that a done emitted during it is not missed; queued, so
            // quitting happens only after this handler has returned.
            QObject::connect(&WebServer::instance(), &WebServer::done, &app, &QCoreApplication::quit, Qt::QueuedConnection);
            device.stop();
        });
        app.exec();
        device.unloadDevice();
    }
    QCoreApplication::processEvents();
    // The event loop has ended, so objects left to deleteLater are destroyed explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(nullptr);
    return 0;
}

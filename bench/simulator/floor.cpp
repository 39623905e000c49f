// The start-up floor: a QApplication on the same platform plugin that loads one device folder
// through VirtualDevice and starts its server at once, with no window and no detection.
// compare.sh times it to the first 200 on GET /hi and watches it idle, next to orvex-virtual.
//
// Usage: bench_simulator_floor <volume root> [file-system type]
#include "MediaTools.h"
#include "VirtualDevice.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    MediaTools::preferFfmpegBackend();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <volume root> [file-system type]\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    VirtualDevice device;
    QTimer::singleShot(0, [&] {
        if (!device.loadVirtualDevice(QString::fromLocal8Bit(argv[1]),
                                      QString::fromLocal8Bit(argc > 2 ? argv[2] : "exfat"))) {
            std::fprintf(stderr, "no device loaded from %s\n", argv[1]);
            QCoreApplication::exit(1);
            return;
        }
        device.start();
    });
    return app.exec();
}

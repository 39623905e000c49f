// simulator_make_device ROOT FS MODEL GB NAME: makes a device folder on ROOT with the virtual
// device's own creation, as the wizard does; exit code 0 when it answered true.
#include "VirtualDevice.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: %s ROOT FS MODEL GB NAME\n", argv[0]);
        return 2;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return VirtualDevice::createVirtualDevice(args[1], args[2], args[3], args[4].toInt(), args[5]) ? 0 : 1;
}

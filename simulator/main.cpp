// orvex-virtual: a virtual stage playback device on a USB stick, living in the tray.
#include "InstanceGuard.h"
#include "LogUtils.h"
#include "MainWindow.h"
#include "MediaTools.h"
#include "StopSignals.h"
#include "Translator.h"
#include "WebServer.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QLocale>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

namespace {
// An exit requested while a stop waits (a disconnect during Quit's wait, say) ends that
// wait early; the device's player may go only once the server has ended. False when the
// server is still running after 3 s.
bool waitForServerEnd()
{
    WebServer &server = WebServer::instance();
    if (!server.isActive())
        return true;
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    QObject::connect(&server, &WebServer::done, &loop, &QEventLoop::quit);
    if (server.isActive())
        loop.exec();
    return !server.isActive();
}
} // namespace

int main(int argc, char *argv[])
{
    MediaTools::preferFfmpegBackend();

    QApplication app(argc, argv);
    // The program ends through Quit or the companion's disconnect, not when the wizard or a
    // message box closes while the main window is hidden.
    app.setQuitOnLastWindowClosed(false);
    LogUtils::initLogging();
    qDebug() << "Launching" << "Talvo" << "version" << "1.1.0";
    qDebug() << "Orvex version" << "4.0.0";

    InstanceGuard guard;
    if (guard.acquire() == InstanceGuard::AlreadyRunning)
        return 1;

    QString language = QLocale::system().name();
    if (app.arguments().size() > 1)
        language = app.arguments().at(1);

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvara"),
                       QStringLiteral("Talvo"));
    settings.setFallbacksEnabled(false);
    settings.setValue(QStringLiteral("lang"), language);
    settings.sync();

    Translator::instance()->setLanguage(language);

    MainWindow window(&settings);
    // Ctrl+C and SIGTERM take the path of a confirmed Quit.
    StopSignals::install([&window](int signal) {
        qDebug().noquote() << QStringLiteral("%1 received: stopping the device").arg(QLatin1String(StopSignals::name(signal)));
        window.endProgram();
    });
    window.init();
    const int code = app.exec();
    if (!waitForServerEnd()) {
        // HTTP workers still run requests (a slow upload can last long) against the device,
        // the database and the server, which the destructors would take from under them. The
        // log is written line by line; the process ends here, with no destructor run.
        qDebug() << "The server's requests are still running: ending without waiting for them";
        qDebug() << "Talvo ended with code" << code;
        guard.release();
        ::_exit(code);
    }
    qDebug() << "Talvo ended with code" << code;
    return code;
}

// orvex-virtual: a virtual stage playback device on a USB stick, living in the tray.
#include "InstanceGuard.h"
#include "LogUtils.h"
#include "MainWindow.h"
#include "MediaTools.h"
#include "Translator.h"
#include "WebServer.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QLocale>
#include <QSettings>
#include <QTimer>

namespace {
// An exit requested while a stop waits (a disconnect during Quit's wait, say) ends that
// wait early; the device's player may go only once the server has ended.
void waitForServerEnd()
{
    WebServer &server = WebServer::instance();
    if (!server.isActive())
        return;
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    QObject::connect(&server, &WebServer::done, &loop, &QEventLoop::quit);
    if (server.isActive())
        loop.exec();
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
    window.init();
    const int code = app.exec();
    waitForServerEnd();
    return code;
}

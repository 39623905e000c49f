#pragma once

#include "NewDeviceWizard.h"

#include <QList>
#include <QMainWindow>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QMovie;
class QSettings;
class QWebSocket;
class QWebSocketServer;
class SimulatorForm;
namespace Ui {
class MainWindow;
}

// The simulator's one window and its place in the tray: the simulator page under the logo,
// the start-up splash, the tray icon with "Open" and "Quit", the device identifier kept in
// the settings, and the IPC WebSocket on port 58889 through which the companion shows the
// window, switches the language and is asked to connect to a new device. When the
// companion's connection closes, the device is stopped and the program ends.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // settings: the simulator's settings, kept (not owned) for the whole run. The wizard's
    // device calls default to the virtual device's own.
    explicit MainWindow(QSettings *settings, QWidget *parent = nullptr,
                        NewDeviceWizard::DeviceCalls calls = {});
    ~MainWindow() override;

    // Starts the splash; 1 s later startDelayedFunc. Once per process.
    void init();
    void startDelayedFunc();
    void createTrayIcon();
    // What "Quit" does once confirmed, and the companion's leaving and a stop signal too:
    // stops and unloads the device (waiting at most 3 s), then ends the event loop with 0.
    void endProgram();

    SimulatorForm *simulatorForm() const { return m_simulatorForm; }

    // The IPC socket serves local apps only, since closing its connection ends the program:
    // a client without an Origin header (no web page) or one whose origin is an http(s) page
    // of this host (localhost, 127.0.0.1, [::1]). Any other page, "null" (sandboxed frames,
    // file pages), file:, data: and browser-extension origins are refused.
    static bool isOriginAllowed(const QString &origin);

public slots:
    void onQuit();
    void onSystemTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onNewSocketConnection();
    void onSocketTextMessageReceived(QString message);
    void onSocketDisconnected();
    void onNewVirtualDeviceCreated();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setTitle();
    void listen();

    Ui::MainWindow *ui;
    QSettings *m_settings;
    QString m_deviceId;
    QMovie *m_splashMovie = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_quitAction = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    // One listener on 127.0.0.1 and one on ::1; one client between them.
    QList<QWebSocketServer *> m_ipcServers;
    QList<QWebSocket *> m_clients;
    SimulatorForm *m_simulatorForm = nullptr;
    // Without a tray at start-up the window itself is the program's face: it shows after
    // the splash, and closing it quits.
    bool m_trayAvailable = false;
};

/*
 * Ties together the main window, the tray icon and a local WebSocket channel to a companion
 * program. Construction builds the simulator page, the tray and the listening sockets; init() then
 * plays the splash and starts detection. The companion's messages show the window or change the
 * language, and a device created on the page is reported back over the same socket. Quitting by
 * hand and the companion's disconnection both meet in endProgram(), which stops the device before
 * ending the event loop.
 */
#include "MainWindow.h"

#include "IpcCommands.h"
#include "SimulatorForm.h"
#include "StyleSheet.h"
#include "Translator.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {
const QString kProgramName = QStringLiteral("Talvo");
const QString kProgramVersion = QStringLiteral("1.1.0");
const QString kDeviceIdKey = QStringLiteral("deviceId");
const QString kIpcServerName = QStringLiteral("orvex-virtual-socket-server");
const QString kConnectRequest = QStringLiteral("ipc-orvex-virtual-connect-request");
constexpr quint16 kIpcPort = 58889;
// The companion's frames are short commands; anything larger is not one of them.
constexpr quint64 kIpcMaxIncoming = 64 * 1024;
constexpr int kSplashMs = 1000;
constexpr int kHandOffDelayMs = 1000;
} // namespace

MainWindow::MainWindow(QSettings *settings, QWidget *parent, NewDeviceWizard::DeviceCalls calls)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_settings(settings)
{
    setStyleSheet(readStyleSheet(QStringLiteral(":/stylesheets/global.qss")));
    ui->setupUi(this);
    // The page's construction makes the virtual device and with it the process-wide server.
    m_simulatorForm = new SimulatorForm(nullptr, std::move(calls));
    m_simulatorForm->setObjectName(QStringLiteral("pageSimulator"));
    ui->stackedWidget->insertWidget(0, m_simulatorForm);

    // Decided once: a tray that appears later does not take over a window already shown.
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    createTrayIcon();
    setTitle();

    listen();

    m_splashMovie = new QMovie(QStringLiteral(":/images/splash.gif"));
    m_splashMovie->setScaledSize(QSize(550, 367));
    ui->splashLabel->setMovie(m_splashMovie);
    ui->stackedWidget->setCurrentWidget(ui->pageSplashscreen);

    m_deviceId = m_settings->value(kDeviceIdKey).toString();
    // On a first run, eight upper-case hex digits of a random UUID follow the fixed prefix: a UUID
    // beginning 3f2a91bc gives OXVn3F2A91BC. sync() writes it out at once, so the same id is found
    // again even after an abrupt end.
    if (m_deviceId.isEmpty()) {
        m_deviceId = QStringLiteral("OXVn%1")
                         .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper());
        m_settings->setValue(kDeviceIdKey, m_deviceId);
        m_settings->sync();
    }
    qDebug() << "DeviceID" << m_deviceId;
    // Handed over before the event loop can run a detection pass, so the id is in place when the
    // first device loads.
    m_simulatorForm->setDeviceId(m_deviceId);

    connect(m_simulatorForm, &SimulatorForm::newVirtualDeviceCreated, this,
            &MainWindow::onNewVirtualDeviceCreated);
}

MainWindow::~MainWindow()
{
    // The sockets go with the window, after the page: their closing is no command any more.
    for (QWebSocketServer *server : std::as_const(m_ipcServers))
        disconnect(server, nullptr, this, nullptr);
    for (QWebSocket *client : std::as_const(m_clients))
        disconnect(client, nullptr, this, nullptr);
    // Frees only the struct of pointers; the widgets are children of the window and go later, in
    // the base destructor.
    delete ui;
    delete m_splashMovie;
}

void MainWindow::setTitle()
{
    setWindowTitle(QStringLiteral("%1 %2").arg(kProgramName, kProgramVersion));
}

void MainWindow::listen()
{
    // Loopback only, on both families: the companion may resolve "localhost" either way.
    for (const QHostAddress &address : {QHostAddress(QHostAddress::LocalHost),
                                        QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto *server = new QWebSocketServer(kIpcServerName, QWebSocketServer::NonSecureMode, this);
        server->setMaxPendingConnections(1);
        // Browsers send their page's origin in the handshake, so a page from elsewhere is refused
        // before a connection exists. The handler is attached before listen() opens the port.
        connect(server, &QWebSocketServer::originAuthenticationRequired, this,
                [](QWebSocketCorsAuthenticator *authenticator) {
                    if (isOriginAllowed(authenticator->origin()))
                        return;
                    qDebug() << "ipc socket refused a connection from origin" << authenticator->origin();
                    authenticator->setAllowed(false);
                });
        // One address family may be missing or the port taken. The other address is still tried,
        // so m_ipcServers can end up with none, one or two servers.
        if (!server->listen(address, kIpcPort)) {
            qDebug() << "ipc socket cannot listen on" << address.toString() << kIpcPort
                     << server->errorString();
            delete server;
            continue;
        }
        connect(server, &QWebSocketServer::newConnection, this, &MainWindow::onNewSocketConnection);
        m_ipcServers.append(server);
    }
}

// Compares scheme and host only, so a page served from localhost passes on whichever port it uses.
// A host that merely begins with localhost fails the exact comparison, and the opaque origin
// "null" fails for having no scheme. QUrl gives an IPv6 host without its brackets, hence the bare
// form in the last test.
bool MainWindow::isOriginAllowed(const QString &origin)
{
    // A client that is no web page sends no origin at all.
    if (origin.isEmpty())
        return true;
    const QUrl url(origin, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
           || host == QLatin1String("::1");
}

// A repeated call does nothing; the flag is static, so it covers the process and not just this
// window. A timer instead of a sleep keeps the splash moving and the sockets answering.
void MainWindow::init()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    m_splashMovie->start();
    QTimer::singleShot(kSplashMs, this, &MainWindow::startDelayedFunc);
}

// With a tray the window is left as it is, since the tray's entry can open it. Without one it has
// to be shown here.
void MainWindow::startDelayedFunc()
{
    m_splashMovie->stop();
    ui->stackedWidget->setCurrentWidget(m_simulatorForm);
    m_simulatorForm->detectDevice();
    if (!m_trayAvailable)
        show();
}

void MainWindow::createTrayIcon()
{
    // Made once: a later language change leaves these entries as they are.
    m_openAction = new QAction(tr("Open"), this);
    connect(m_openAction, &QAction::triggered, this, &QWidget::show);
    m_quitAction = new QAction(tr("Quit"), this);
    connect(m_quitAction, &QAction::triggered, this, &MainWindow::onQuit);

    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_openAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_quitAction);

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onSystemTrayActivated);
    const QIcon icon(QStringLiteral(":/images/icon.png"));
    m_trayIcon->setIcon(icon);
    setWindowIcon(icon);
    m_trayIcon->setToolTip(kProgramName);
    m_trayIcon->show();
}

void MainWindow::onSystemTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click. The context menu opens through setContextMenu() and needs
    // nothing from this slot.
    if (reason == QSystemTrayIcon::Trigger)
        show();
}

void MainWindow::onQuit()
{
    const auto answer = QMessageBox::question(this, kProgramName,
                                              tr("Sei sicuro di voler chiudere l'applicazione?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    endProgram();
}

void MainWindow::endProgram()
{
    m_simulatorForm->stop(true);
    // exit(), not quit(): quit() would first ask every window to close, and this one refuses.
    QCoreApplication::exit(0);
}

// The event is ignored in both cases: with a tray the program goes on hidden, and without one a
// refused quit leaves the window open.
void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (m_trayAvailable)
        hide();
    else
        onQuit();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi() puts the form's own texts back, so the composed title is set after it.
        ui->retranslateUi(this);
        setTitle();
        ui->stackedWidget->setCurrentWidget(m_simulatorForm);
        m_simulatorForm->detectDevice();
        return;
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::onNewSocketConnection()
{
    // One client at a time: a second one stays pending and is never served.
    auto *server = qobject_cast<QWebSocketServer *>(sender());
    if (!server || !m_clients.isEmpty())
        return;
    QWebSocket *socket = server->nextPendingConnection();
    if (!socket)
        return;
    // Both limits are needed, because one message may be split over several frames.
    socket->setMaxAllowedIncomingFrameSize(kIpcMaxIncoming);
    socket->setMaxAllowedIncomingMessageSize(kIpcMaxIncoming);
    qDebug() << "ipc socket connected" << socket;
    connect(socket, &QWebSocket::textMessageReceived, this, &MainWindow::onSocketTextMessageReceived);
    connect(socket, &QWebSocket::disconnected, this, &MainWindow::onSocketDisconnected);
    m_clients.append(socket);
}

void MainWindow::onSocketTextMessageReceived(QString message)
{
    qDebug() << "ipc socket message:" << message;
    if (!qobject_cast<QWebSocket *>(sender()))
        return;
    // Kinds other than the two below are dropped with no reply. A new language comes back to this
    // window as a LanguageChange event, handled in changeEvent().
    const IpcCommands::Command command = IpcCommands::parse(message);
    if (command.kind == IpcCommands::Command::Kind::Show)
        show();
    else if (command.kind == IpcCommands::Command::Kind::SetLanguage)
        Translator::instance()->setLanguage(command.language);
}

void MainWindow::onSocketDisconnected()
{
    qDebug() << "ipc socket disconnected:" << sender();
    auto *socket = qobject_cast<QWebSocket *>(sender());
    if (!socket)
        return;
    m_clients.removeAll(socket);
    // Deleted later because this socket is still emitting the signal that led here.
    socket->deleteLater();
    // The companion's leaving is itself the command to end.
    endProgram();
}

void MainWindow::onNewVirtualDeviceCreated()
{
    // With no companion there is nobody to hand over to, so the window stays open.
    if (m_clients.isEmpty())
        return;
    // The client may leave during the delay, so the list is checked again when it ends. Tying the
    // timer to this window drops the call if the window is destroyed first.
    QTimer::singleShot(kHandOffDelayMs, this, [this] {
        if (!m_clients.isEmpty())
            m_clients.first()->sendTextMessage(kConnectRequest);
        hide();
    });
}

#pragma once

#include "remote_controller/device_controller.h"

#include <QObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class LiveSong;
class PinController;
class WakeLock;

// The device link the home page owns: a plain TCP probe, then a WebSocket with the device's JSON
// protocol; every frame goes to the live song or to the remote-control messages. A failed or
// ended link is tried again after a delay (10 s); the application's pause closes it and the
// resume opens it again. One attempt at a time: a new attempt abandons the previous probe and
// socket, and every callback checks that it still belongs to the current attempt.
class HomePageLink : public QObject
{
    Q_OBJECT

public:
    HomePageLink(LiveSong &song, PinController &pins, WakeLock *wakeLock, QObject *parent = nullptr);
    ~HomePageLink() override;

    QString ip;
    QString port;
    QString serial = QStringLiteral("00000000");
    std::optional<QString> pin; // the PIN the current link was opened with
    bool connected = false;     // the WebSocket handshake succeeded and the link has not ended
    bool connectionLost = false;
    bool reconnectEnabled = true;
    bool paused = false;
    bool authorized = true;
    bool remoteDataReceived = false;
    PinController &pinController;
    DeviceController deviceController;

    bool _isOrvex() const { return serial.startsWith(QLatin1String("OX")); }
    bool _isOrvexStage() const { return serial.startsWith(QLatin1String("OXS")); }
    // The WebSocket while the link is neither closed nor being closed.
    QWebSocket *channel() const { return m_channelOpen ? m_socket.data() : nullptr; }
    // "probing": an attempt is on its way (PIN lookup, probe or handshake).
    bool isAttempting() const { return m_attemptRunning; }

    // The start of the home page: takes the options and writes them to the log.
    void startPage(const QString &ip, const QString &port, const QString &serial);
    // The link half of the home page's _showOverlay: closes the link and starts afresh.
    void restartLink();
    void _handleSocketConnection(const QString &ip, const QString &port, const QString &serial,
                                 const std::optional<QString> &pin, bool isReconnect = false);
    void _delayedSocketReconnect();
    // Reopens the link with a PIN typed by the user.
    void _pinSocketConnection(const QString &pin);
    void webSocketListener(const QString &frame);
    void onSendMessage(const QString &text);
    void onApplicationStateChanged(Qt::ApplicationState state);

    // The home page is shown (attempts run only then).
    void setPageShown(bool shown) { m_pageShown = shown; }
    void setRetryDelayMs(int ms) { m_retryTimer.setInterval(ms); }
    int retryDelayMs() const { return m_retryTimer.interval(); }
    void setProbeTimeoutMs(int ms) { m_probeTimeoutMs = ms; }
    bool retryPending() const { return m_retryTimer.isActive(); }

    // The text form of the link's address as logged (no PIN) and the address opened.
    static QString logUrl(const QString &ip, const QString &port);
    static QUrl socketUrl(const QString &ip, const QString &port, const std::optional<QString> &pin);

signals:
    // The link's state changed: the page draws itself again.
    void redraw();

private:
    void newAttempt();
    void continueAttempt(quint64 attempt, const QString &port, const std::optional<QString> &pin);
    void _connectToSocketDesktop(quint64 attempt, const QUrl &url);
    void probeSucceeded(quint64 attempt, const QUrl &url);
    void probeFailed(quint64 attempt, const QString &why);
    void dropProbe();
    void dropSocket(bool sayGoodbye);
    void socketError(QWebSocket *socket);
    void socketEnded(QWebSocket *socket);

    LiveSong &m_song;
    WakeLock *m_wakeLock;
    QPointer<QTcpSocket> m_probe;
    QTimer m_probeTimer;
    int m_probeTimeoutMs = 10000;
    QPointer<QWebSocket> m_socket;
    bool m_channelOpen = false;
    bool m_endRan = false;
    QTimer m_retryTimer;
    quint64 m_attempt = 0;
    bool m_attemptRunning = false;
    bool m_pageShown = true;
    bool m_wasSuspended = false;
};

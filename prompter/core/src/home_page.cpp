/*
 * Keeps a WebSocket link to a device alive and turns its frames into changes of the live song. An
 * attempt passes from `_handleSocketConnection()` through an optional stored-PIN lookup to a plain
 * TCP probe, and only a successful probe opens the WebSocket. A failed probe or an ended socket
 * leads to a single-shot retry timer, unless the application is paused or reconnecting is off.
 * Callbacks can arrive late, so each carries its attempt number or socket pointer and is ignored
 * once that is no longer the current one.
 */
#include "home_page.h"

#include "logger.h"
#include "model/event.h"
#include "remote_controller/pin_controller.h"
#include "wake_lock.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

namespace {
// Used for both the message and the frame limit, so a message sent as one frame may be as large as
// a fragmented one.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

// A port is a decimal number from 1 to 65535, nothing else.
std::optional<quint16> parsePort(const QString &text)
{
    // Five characters at most keeps `toInt()` far from overflow. "00080" passes as 80, "70000"
    // fails the range test below, and "+80" fails the digit test.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

QString stateName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended:
        return QStringLiteral("paused");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    }
    return QStringLiteral("unknown");
}
} // namespace

HomePageLink::HomePageLink(LiveSong &song, PinController &pins, WakeLock *wakeLock, QObject *parent)
    : QObject(parent), pinController(pins), m_song(song), m_wakeLock(wakeLock)
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(10000);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        // A retry that falls due while the application is paused does nothing.
        if (!paused)
            _handleSocketConnection(ip, port, serial, std::nullopt, true);
    });
    // The probe timer gets its timeout handler later, per attempt, because the handler must carry
    // that attempt's number.
    m_probeTimer.setSingleShot(true);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &HomePageLink::onApplicationStateChanged);
}

HomePageLink::~HomePageLink()
{
    dropProbe();
    if (m_socket) {
        // Disconnecting comes first: `abort()` can emit `disconnected`, which would otherwise call
        // back into an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket.data();
    }
}

QString HomePageLink::logUrl(const QString &ip, const QString &port)
{
    return QStringLiteral("ws://") + ip + QLatin1Char(':') + port + QStringLiteral("?type=remote-control");
}

QUrl HomePageLink::socketUrl(const QString &ip, const QString &port, const std::optional<QString> &pin)
{
    // The explicit "/" makes the request target "/?type=..." (without it the request line has
    // no path). The PIN is percent-encoded so that "&", "#", "+" or a blank stay inside it.
    QByteArray text = "ws://" + ip.toUtf8() + ':' + port.toUtf8() + "/?type=remote-control";
    if (pin)
        text += "&pin=" + QUrl::toPercentEncoding(*pin);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void HomePageLink::startPage(const QString &ipText, const QString &portText, const QString &serialText)
{
    ip = ipText;
    port = portText;
    serial = serialText;
    Logger::log(ip);
    Logger::log(port);
    Logger::log(serial);
}

// Starts over by hand. The flags are reset before the new attempt because
// `_handleSocketConnection()` refuses to run while `connected` is true; reconnecting is switched
// on again once a probe fails or a socket is opened.
void HomePageLink::restartLink()
{
    reconnectEnabled = false;
    connectionLost = false;
    dropSocket(true);
    connected = false;
    remoteDataReceived = false;
    if (m_wakeLock)
        m_wakeLock->disable();
    emit redraw();
    _handleSocketConnection(ip, port, serial, std::nullopt);
}

// Raising the number makes pending PIN lookups and probe callbacks of earlier attempts stale. The
// timer, probe and socket are then dropped, so that two attempts never run side by side.
void HomePageLink::newAttempt()
{
    ++m_attempt;
    m_attemptRunning = true;
    m_retryTimer.stop();
    dropProbe();
    dropSocket(false);
}

void HomePageLink::_handleSocketConnection(const QString &ipText, const QString &portText, const QString &serialText,
                                           const std::optional<QString> &attemptPin, bool isReconnect)
{
    // A refused call returns before `newAttempt()`, so it leaves a running attempt and the stored
    // address untouched. Only calls marked as reconnects depend on `reconnectEnabled`; a manual
    // one goes ahead without it.
    if (!m_pageShown || connected || (isReconnect && !reconnectEnabled) || ipText.isEmpty())
        return;
    ip = ipText;
    serial = serialText;
    newAttempt();
    const quint64 attempt = m_attempt;
    // A PIN passed in by the caller takes precedence over the stored one, and a device that needs
    // no lookup goes on at once, without a PIN.
    if (attemptPin || !_isOrvex()) {
        continueAttempt(attempt, portText, attemptPin);
        return;
    }
    // The answer may come after this object is gone or a newer attempt has begun: the guarded
    // pointer covers the first case, the attempt number the second.
    QPointer<HomePageLink> self(this);
    pinController.getCurrentPin(ip, [self, attempt, portText](std::optional<QString> stored) {
        if (self && attempt == self->m_attempt)
            self->continueAttempt(attempt, portText, stored);
    });
}

void HomePageLink::continueAttempt(quint64 attempt, const QString &portText, const std::optional<QString> &attemptPin)
{
    pin = attemptPin;
    // The default is stored in `port` as well, so a later retry uses the port that was really
    // tried.
    port = portText.isEmpty() ? QStringLiteral("40080") : portText;
    // Neither the console nor the log ever shows the PIN.
    consoleAndLog(QStringLiteral("Apro socket su ") + ip + QLatin1Char(' ') + logUrl(ip, port));
    if (m_wakeLock)
        m_wakeLock->enable();
    emit redraw();
    // The address must be in the song before any frame arrives, because score URLs are built from
    // it. Clearing removes what the previous connection had loaded.
    m_song.deviceAddress = ip;
    m_song.clear();
    _connectToSocketDesktop(attempt, socketUrl(ip, port, pin));
}

// Tries the port with a bare TCP connection first, so an unreachable device is noticed after
// `m_probeTimeoutMs` at the latest, without waiting for a WebSocket handshake to give up.
void HomePageLink::_connectToSocketDesktop(quint64 attempt, const QUrl &url)
{
    const auto portNumber = parsePort(port);
    if (!portNumber) {
        // No retry: the same port would fail the same way.
        m_attemptRunning = false;
        consoleAndLog(QStringLiteral("Porta non valida: ") + port);
        return;
    }
    auto *probe = new QTcpSocket(this);
    m_probe = probe;
    connect(probe, &QTcpSocket::connected, this, [this, attempt, url] { probeSucceeded(attempt, url); });
    connect(probe, &QTcpSocket::errorOccurred, this, [this, attempt, probe] { probeFailed(attempt, probe->errorString()); });
    // The timer outlives the attempts, so the handler of the previous one is removed; otherwise
    // handlers would pile up, one more for each attempt.
    m_probeTimer.disconnect(this);
    connect(&m_probeTimer, &QTimer::timeout, this, [this, attempt] { probeFailed(attempt, QStringLiteral("timeout")); });
    m_probeTimer.start(m_probeTimeoutMs);
    probe->connectToHost(ip, *portNumber);
}

void HomePageLink::dropProbe()
{
    m_probeTimer.stop();
    if (!m_probe)
        return;
    // The member is cleared and the signals are cut before `abort()`, so that nothing it emits can
    // reach the handlers. Deletion is deferred because this can run inside a signal of the probe
    // itself.
    QTcpSocket *probe = m_probe;
    m_probe.clear();
    probe->disconnect(this);
    probe->abort();
    probe->deleteLater();
}

void HomePageLink::probeFailed(quint64 attempt, const QString &why)
{
    // An error and the timeout may both report the same probe. The first one drops it, so the
    // second finds `m_probe` empty and schedules nothing.
    if (attempt != m_attempt || !m_probe)
        return;
    dropProbe();
    m_attemptRunning = false;
    consoleAndLog(QStringLiteral("Probe %1:%2 fallito: %3").arg(ip, port, why));
    connected = false;
    connectionLost = true;
    reconnectEnabled = true;
    emit redraw();
    _delayedSocketReconnect();
}

void HomePageLink::probeSucceeded(quint64 attempt, const QUrl &url)
{
    if (attempt != m_attempt || !m_probe)
        return;
    m_probeTimer.stop();
    dropSocket(false);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    m_socket = socket;
    m_channelOpen = true;
    // Reset for each socket, so that the end step can run again for the new one.
    m_endRan = false;
    // The subscription: text frames, the handshake, errors and the end. Binary frames are not
    // listened to. Cancelling it disconnects all of these.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        // Each handler compares its socket with the current one: a replaced socket must not change
        // the state of its successor.
        if (socket == m_socket)
            webSocketListener(text);
    });
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        m_attemptRunning = false;
        connected = true;
        connectionLost = false;
        emit redraw();
        // Frames sent before the handshake ends are dropped: ask only now.
        socket->sendTextMessage(QStringLiteral("request-play"));
        socket->sendTextMessage(QStringLiteral("request-sync"));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) { socketError(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { socketEnded(socket); });
    socket->open(url);
    // From here on an ended socket may be retried. Before the first probe has finished, the flag
    // can still be off.
    reconnectEnabled = true;
    dropProbe();
}

// Records the failure but leaves the retry to `socketEnded()`, so that an error followed by a
// disconnect schedules one retry and not two.
void HomePageLink::socketError(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    connected = false;
    consoleAndLog(QStringLiteral("ws close error = ") + socket->errorString());
    emit redraw();
    // A socket that never connected reports no end of its own: end it once it is down.
    QTimer::singleShot(0, this, [this, socket] {
        if (socket == m_socket && socket->state() == QAbstractSocket::UnconnectedState)
            socketEnded(socket);
    });
}

void HomePageLink::socketEnded(QWebSocket *socket)
{
    // The end can be reported by the `disconnected` signal and by the deferred check after an
    // error; only the first report counts.
    if (socket != m_socket || m_endRan)
        return;
    m_endRan = true;
    m_attemptRunning = false;
    connected = false;
    if (reconnectEnabled)
        connectionLost = true;
    consoleAndLog(QStringLiteral("ws close onDone"));
    dropSocket(false);
    emit redraw();
    _delayedSocketReconnect();
}

// Forgets the socket before closing it, so its end never reaches `socketEnded()` and no retry
// follows. With a goodbye, a connected socket sends a close frame, flushed before the deferred
// deletion; in other states it is simply aborted.
void HomePageLink::dropSocket(bool sayGoodbye)
{
    m_channelOpen = false;
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    m_socket.clear();
    socket->disconnect(this);
    if (sayGoodbye && socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Leaving, bye"));
        socket->flush();
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

void HomePageLink::_delayedSocketReconnect()
{
    if (paused || !reconnectEnabled)
        return;
    consoleLine(QStringLiteral("Timer impostato"));
    Logger::log(QStringLiteral("Delayed socket reconnect"));
    // Starting a timer that is already running restarts its 10000 ms, so at most one retry is
    // pending.
    m_retryTimer.start();
}

// The current socket, authorized or not, has to go first: with `connected` still true the new
// attempt would be refused and the typed PIN never sent.
void HomePageLink::_pinSocketConnection(const QString &typedPin)
{
    if (m_socket) {
        dropSocket(true);
        connected = false;
    }
    pin = typedPin;
    _handleSocketConnection(ip, port, serial, typedPin);
}

// Only a suspension and the return from it touch the link. Hidden and inactive states are just
// printed, and so is becoming active without an earlier suspension.
void HomePageLink::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive && !m_wasSuspended) {
        consoleLine(QStringLiteral("active"));
        return;
    }
    consoleLine(stateName(state));
    if (state == Qt::ApplicationSuspended) {
        m_wasSuspended = true;
        // Set before the socket is closed, because the end step asks `_delayedSocketReconnect()`
        // for a retry and this flag makes it return early.
        paused = true;
        m_retryTimer.stop();
        if (m_probe) { // an attempt still probing is abandoned
            ++m_attempt;
            m_attemptRunning = false;
            dropProbe();
        }
        if (channel()) {
            // The link is forgotten, but its end step still runs (and schedules nothing).
            m_channelOpen = false;
            m_socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Leaving, bye"));
        }
    } else if (state == Qt::ApplicationActive) {
        m_wasSuspended = false;
        paused = false;
        if (!ip.isEmpty())
            _handleSocketConnection(ip, port, serial, std::nullopt);
    }
}

// Handles one text frame, which may carry an authorization verdict, a command or both; the verdict
// is applied first. Unreadable frames are reported on the console and leave the state as it was.
void HomePageLink::webSocketListener(const QString &frame)
{
    if (!frame.startsWith(QLatin1Char('{'))) {
        consoleLine(QStringLiteral("Non è un JSON"));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        consoleLine(QStringLiteral("Non è un JSON"));
        return;
    }
    const QJsonObject json = doc.object();

    const QJsonValue verdict = json.value(QLatin1String("authorized"));
    // Without a verdict `authorized` keeps its value. A verdict that is not a boolean ends the
    // whole frame, including its command.
    if (!verdict.isUndefined() && !verdict.isNull()) {
        if (!verdict.isBool())
            return;
        if (verdict.toBool()) {
            consoleLine(QStringLiteral("---> AUTHORIZED"));
            // The PIN is handed over for keeping only after the device has accepted it, so a
            // mistyped one is not offered on the next connection.
            pinController.updateRemotePin({ip, pin});
        }
        authorized = verdict.toBool();
        emit redraw();
    }

    const QJsonValue commandValue = json.value(QLatin1String("command"));
    if (commandValue.isUndefined() || commandValue.isNull() || !commandValue.isString())
        return;
    const QString command = commandValue.toString();
    // The id announced by the device replaces the serial given at the start, and later attempts
    // use it. An absent or empty id leaves the serial alone.
    auto adoptDeviceId = [this] {
        if (m_song.deviceId && !m_song.deviceId->isEmpty()) {
            serial = *m_song.deviceId;
            emit redraw();
        }
    };
    auto failed = [&frame](const char *what) {
        consoleLine(QStringLiteral("Parsing %1 da socket fallito").arg(QLatin1String(what)));
        consoleLine(frame);
    };
    if (command == QLatin1String("play-song")) {
        consoleLine(QStringLiteral("Parsing LIVE Song"));
        if (m_song.fromWs(json))
            adoptDeviceId();
        else
            failed("LIVE Song");
    } else if (command == QLatin1String("sync")) {
        consoleLine(QStringLiteral("Parsing SYNC Song"));
        if (!m_song.syncFromWs(json))
            failed("SYNC Song");
    } else if (command == QLatin1String("stop-song")) {
        consoleLine(QStringLiteral("Parsing STOP Song"));
        m_song.removeFromWs(json);
    } else if (command == QLatin1String("library")) {
        consoleLine(QStringLiteral("Parsing LIBRARY"));
        if (m_song.libraryFromWs(json))
            adoptDeviceId();
        else
            failed("LIBRARY");
    } else if (deviceController.parseMessage(json)) {
        remoteDataReceived = true;
    } else {
        consoleLine(QStringLiteral("websocket command: ") + command);
    }
}

// The text is logged before the channel is checked, so a log entry does not prove that anything
// was sent.
void HomePageLink::onSendMessage(const QString &text)
{
    consoleAndLog(QStringLiteral("sendMessage: ") + text);
    if (QWebSocket *socket = channel())
        socket->sendTextMessage(text);
}

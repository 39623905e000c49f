/*
 * Plays a network device for tests: one TCP server speaks WebSocket with hand-written handshake
 * and frame code, another serves files from a folder over HTTP. start() must succeed before
 * clients can connect; it prepares the folder and song, then listens. Incoming bytes collect in a
 * per-connection buffer, become a request or a message, and are answered by script actions or
 * built-in replies, which leave through sendFrame, sendText and writeFrame. Replies go out to all
 * open WebSocket connections, and they share one song, one play clock and one set of levels. What
 * happens on either service is recorded by log(), which tests can query afterwards.
 */
#include "fake_device.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

// State of one WebSocket client, owned by m_conns and deleted in onWsClosed or the destructor. The
// state moves from Handshake to Open to Ended, or straight to Ended when the request is refused.
// Sending functions skip connections that are not Open.
struct FakeDevice::Conn
{
    int id = 0;
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    enum State { Handshake, Open, Ended } state = Handshake;
    // Total bytes ever read, not the buffer's fill. Zero at disconnect tells onWsClosed that the
    // client connected and left without a word.
    qint64 received = 0;
    // Payload gathered so far of a message split over several frames. The message's type has to be
    // kept beside it, because continuation frames carry opcode 0.
    QByteArray fragments;
    int fragmentOpcode = 0;
    // Set once a close event has been logged, so that the client's answering close frame or the
    // later disconnect does not log another.
    bool closeLogged = false;
    // Pending at_ms timers. A fired timer deletes itself, which turns its QPointer null, so
    // cleanup can tell which ones are left.
    QList<QPointer<QTimer>> timers;
};

// State of one HTTP client. A connection serves a single request and is then closed, except where
// a rule makes it stall.
struct FakeDevice::HttpConn
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool answered = false;
    QString path;
    // A copy taken when the request arrives, so changing m_rules during a transfer does not affect
    // it. A path without a rule gets a default HttpRule.
    HttpRule rule;
    std::unique_ptr<QFile> file;
    // Body bytes handed to the socket so far, headers not counted; dropAfterBytes is measured
    // against it.
    qint64 sent = 0;
};

namespace {
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Callers pass only objects or arrays. Any other value would come out as an empty array, "[]".
QString compactValue(const QJsonValue &v)
{
    if (v.isObject())
        return compact(v.toObject());
    return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

// Codes outside the list get the placeholder "Status", so a rule or option may use any number and
// still yield a well-formed status line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    }
    return "Status";
}

// Invented words for the demo song: syllables strung together, never a real text.
const char *const kSyllables[] = {"la", "mo", "ri", "ven", "sa", "to", "mi", "ra", "lun", "de", "so",
                                  "nel", "vi", "ta", "po", "ler", "ca", "di", "ne", "sol", "ma", "fe"};
const char *const kChords[] = {"C", "Am", "F", "G7", "Dm7", "Em", "Fmaj7", "G", "C/E", "Bb", "Dsus4", "E7"};
} // namespace

FakeDevice::FakeDevice(FakeDeviceOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // Event times ("t") count milliseconds from construction, not from start().
    m_clock.start();
    // These four ids are also the only ones onText accepts in "pot" events, since it looks them up
    // in this map.
    for (const char *name : {"phones_backing", "phones_click", "phones_linein", "master_volume"})
        m_levels.insert(QLatin1String(name), 512);
    connect(&m_ws, &QTcpServer::newConnection, this, &FakeDevice::onWsConnection);
    connect(&m_http, &QTcpServer::newConnection, this, &FakeDevice::onHttpConnection);
    connect(&m_syncTimer, &QTimer::timeout, this, &FakeDevice::sendSync);
}

// Signals are cut before abort(), because abort() emits disconnected at once and the handlers
// would delete the entry and change the list being walked. The sockets are children of their
// QTcpServer and go with it.
FakeDevice::~FakeDevice()
{
    for (Conn *c : std::as_const(m_conns)) {
        c->socket->disconnect(this);
        c->socket->abort();
        delete c;
    }
    for (HttpConn *h : std::as_const(m_httpConns)) {
        h->socket->disconnect(this);
        h->socket->abort();
        delete h;
    }
}

// Returns false at the first step that fails, with the reason in error if the caller passed one.
// The order matters: the score must exist before clients can ask for it, and the song is built
// last because its sheet URL needs the port that is really in use.
bool FakeDevice::start(QString *error)
{
    if (!m_options.logFile.isEmpty()) {
        m_logFile.setFileName(m_options.logFile);
        if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = QStringLiteral("cannot write ") + m_options.logFile;
            return false;
        }
    }
    if (m_options.servedFolder.isEmpty()) {
        // Kept as a member because QTemporaryDir removes its folder when destroyed, and the files
        // are served for as long as this object lives.
        m_tempFolder = std::make_unique<QTemporaryDir>();
        m_options.servedFolder = m_tempFolder->path();
    }
    if (m_options.demo) {
        const QString score = m_options.servedFolder + QStringLiteral("/scores/demo-score.pdf");
        // A score already in the folder is kept, so a caller can supply its own demo-score.pdf.
        if (!QFileInfo::exists(score) && !writeDemoScore(score)) {
            if (error)
                *error = QStringLiteral("cannot write the demo score");
            return false;
        }
    }
    if (!m_ws.listen(m_options.wsHost, m_options.wsPort)) {
        if (error)
            *error = QStringLiteral("WebSocket service: ") + m_ws.errorString();
        return false;
    }
    // Without a value in httpPort there is no HTTP service at all. A value of 0 lets the system
    // choose a free port.
    if (m_options.httpPort && !m_http.listen(m_options.httpHost, *m_options.httpPort)) {
        if (error)
            *error = QStringLiteral("HTTP service: ") + m_http.errorString();
        return false;
    }
    if (m_options.demo) {
        // The URL has no host, only a port when it isn't 80: port 8080 gives
        // ":8080/scores/demo-score.pdf", port 80 gives "/scores/demo-score.pdf".
        const QString path = (httpPort() && httpPort() != 80 ? QStringLiteral(":%1").arg(httpPort()) : QString())
                             + QStringLiteral("/scores/demo-score.pdf");
        m_song = demoSong(m_options.serial, path);
    }
    if (m_options.play)
        setPlaying(true);
    return true;
}

// Stamps the event, then stores it, writes it as one JSON line and emits it, in that order, so a
// slot on logged() already finds it in m_events. Fields named "event" or "t" are overwritten. The
// flush lets another process follow the file while the device runs.
void FakeDevice::log(const QString &type, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), type);
    fields.insert(QStringLiteral("t"), m_clock.elapsed());
    m_events.append(fields);
    if (m_logFile.isOpen()) {
        m_logFile.write(compact(fields).toUtf8() + '\n');
        m_logFile.flush();
    }
    emit logged(fields);
}

QList<QJsonObject> FakeDevice::eventsOf(const QString &type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : m_events)
        if (e.value(QLatin1String("event")).toString() == type)
            out << e;
    return out;
}

int FakeDevice::openCount() const
{
    int n = 0;
    for (const Conn *c : m_conns)
        n += c->state == Conn::Open;
    return n;
}

// Time banked from earlier runs plus the current run. After 3000 ms of play, a pause and 500 ms
// more, this gives 3500; during the pause it stays at 3000.
qint64 FakeDevice::positionMs() const
{
    return m_positionAtStart + (m_playing ? m_playClock.elapsed() : 0);
}

void FakeDevice::setPlaying(bool on)
{
    // A repeated "play" must stop here: restarting the clock would throw away the time of the
    // current run, which is banked only on pause.
    if (on == m_playing)
        return;
    if (on) {
        m_playClock.restart();
    } else {
        // Bank the run that ends here; once m_playing is false, positionMs() no longer looks at
        // the clock.
        m_positionAtStart += m_playClock.elapsed();
    }
    m_playing = on;
    // Periodic sync runs only during play, and an interval of 0 or less turns it off.
    if (on && m_options.syncEveryMs > 0)
        m_syncTimer.start(m_options.syncEveryMs);
    else
        m_syncTimer.stop();
}

void FakeDevice::setScript(const QList<QJsonObject> &actions)
{
    // "on" actions take effect with the next message. "at_ms" actions are scheduled in onOpen, so
    // they reach only connections opened after this call.
    m_script = actions;
}

// Reads one JSON object per line and skips blank lines. A bad line discards the whole script, and
// an empty file also returns an empty list, so callers tell failure from emptiness by error, which
// is written only on failure.
QList<QJsonObject> FakeDevice::readScript(const QString &path, QString *error)
{
    QList<QJsonObject> actions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + path;
        return actions;
    }
    int line = 0;
    while (!file.atEnd()) {
        // Counted before blank lines are skipped, so the number in the message matches the one an
        // editor shows.
        ++line;
        const QByteArray text = file.readLine().trimmed();
        if (text.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (!doc.isObject()) {
            if (error)
                *error = QStringLiteral("%1:%2: not a JSON object").arg(path).arg(line);
            return {};
        }
        actions << doc.object();
    }
    return actions;
}

// ---- WebSocket service ----

void FakeDevice::onWsConnection()
{
    while (QTcpSocket *socket = m_ws.nextPendingConnection()) {
        auto *c = new Conn;
        c->id = ++m_nextConnId;
        c->socket = socket;
        m_conns << c;
        log(QStringLiteral("tcp_accept"), {{QStringLiteral("conn"), c->id}});
        // The lambdas hold a plain pointer to c, which is valid because c is deleted only in
        // onWsClosed, or in the destructor after these connections are cut.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onWsReadable(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { onWsClosed(c); });
    }
}

// The one place where a connection is freed during normal running. It logs "probe_closed" if no
// byte ever came, or code 1006 if an open link vanished without a logged close; a refused or
// half-sent handshake adds no event here.
void FakeDevice::onWsClosed(Conn *c)
{
    if (!m_conns.contains(c))
        return;
    if (c->received == 0) {
        log(QStringLiteral("probe_closed"), {{QStringLiteral("conn"), c->id}});
    } else if (c->state == Conn::Open && !c->closeLogged) {
        // Gone without a close frame.
        log(QStringLiteral("close"), {{QStringLiteral("conn"), c->id},
                                      {QStringLiteral("code"), 1006},
                                      {QStringLiteral("reason"), QString()},
                                      {QStringLiteral("by"), QStringLiteral("client")}});
    }
    c->state = Conn::Ended;
    // Actions still waiting for their time are cancelled with the connection that scheduled them.
    for (const auto &t : std::as_const(c->timers))
        if (t)
            t->deleteLater();
    m_conns.removeOne(c);
    // Deferred, because this runs inside a signal of that very socket.
    c->socket->deleteLater();
    delete c;
}

// TCP delivers bytes in arbitrary pieces, so data is appended and parsed only when complete. One
// read may hold the request and the first frames together, which is why the frame step follows
// directly after the handshake.
void FakeDevice::onWsReadable(Conn *c)
{
    const QByteArray data = c->socket->readAll();
    c->received += data.size();
    c->buffer += data;
    if (c->state == Conn::Handshake) {
        const int end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Limits a request head that has no end. abort() runs onWsClosed and deletes c, so
            // nothing may touch c after it.
            if (c->buffer.size() > 16384)
                c->socket->abort();
            return;
        }
        const QByteArray head = c->buffer.left(end);
        // Drops the head and its four-byte terminator; what is left already belongs to the frame
        // stream.
        c->buffer.remove(0, end + 4);
        handleRequest(c, head);
        // Handling the request can close the connection and delete c, so its presence in the list
        // is checked before c is used again.
        if (!m_conns.contains(c))
            return;
    }
    if (c->state == Conn::Open)
        handleFrames(c);
}

// Answers the upgrade request with 101 or a refusal. value() is used for the list lookups, so a
// malformed request line gives empty strings instead of an out-of-range access.
void FakeDevice::handleRequest(Conn *c, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QString requestLine = QString::fromLatin1(lines.value(0).trimmed());
    const QStringList parts = requestLine.split(QLatin1Char(' '));
    const QString target = parts.value(1);
    QJsonObject headers;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Header names are case-insensitive in HTTP, so they are stored in lower case for the
        // lookup below. Lines without a name before the colon are skipped, and a repeated header
        // keeps its last value.
        if (colon > 0)
            headers.insert(QString::fromLatin1(line.left(colon).trimmed()).toLower(),
                           QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }
    log(QStringLiteral("request"), {{QStringLiteral("conn"), c->id},
                                    {QStringLiteral("line"), requestLine},
                                    {QStringLiteral("target"), target},
                                    {QStringLiteral("headers"), headers}});
    const QString key = headers.value(QLatin1String("sec-websocket-key")).toString();
    // refuseHandshake holds the HTTP status to refuse with, 0 meaning accept. A request without a
    // WebSocket key gets 400 even when connections are accepted.
    if (m_options.refuseHandshake || key.isEmpty()) {
        const int status = m_options.refuseHandshake ? m_options.refuseHandshake : 400;
        c->socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        log(QStringLiteral("refused"), {{QStringLiteral("conn"), c->id}, {QStringLiteral("status"), status}});
        // Set before disconnecting, so that onWsClosed does not take this for an open link that
        // was lost.
        c->state = Conn::Ended;
        c->socket->disconnectFromHost();
        return;
    }
    // RFC 6455 defines the answer as the Base64 of the raw SHA-1 digest of the key text plus this
    // fixed GUID. The key is used as sent, not decoded, and clients reject any other value.
    const QByteArray accept =
        QCryptographicHash::hash(key.toLatin1() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    c->socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: "
                     + accept + "\r\n\r\n");
    // Only after the 101 reply is queued: sending functions write to all Open connections, and a
    // frame ahead of the reply would break the handshake. The maximum is taken afterwards so that
    // it counts this connection.
    c->state = Conn::Open;
    m_maxOpen = std::max(m_maxOpen, openCount());

    // The query's pin, percent-decoded ("+" stays a plus).
    std::optional<QString> pin;
    const int q = target.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        for (const QString &pair : target.mid(q + 1).split(QLatin1Char('&'))) {
            // The optional separates a missing pin from an empty "pin=". For "pin=12%2034" the
            // result is "12 34"; if the name is repeated, the last one counts.
            if (pair.startsWith(QLatin1String("pin=")))
                pin = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(4).toLatin1()));
        }
    }
    QJsonObject open{{QStringLiteral("conn"), c->id}};
    if (pin)
        open.insert(QStringLiteral("pin"), *pin);
    log(QStringLiteral("open"), open);
    // With a pin configured, the verdict is the first frame the client gets. A false verdict
    // leaves the link open, and onOpen runs either way.
    if (m_options.pin) {
        QJsonObject verdict{{QStringLiteral("authorized"), pin && *pin == *m_options.pin}};
        sendTextTo(c, compact(verdict));
    }
    onOpen(c);
}

// Sends the greeting frames and schedules the timed script. The frames go through sendFrame, so
// clients that were already connected receive them again when another one joins.
void FakeDevice::onOpen(Conn *c)
{
    if (m_options.sendLibrary && httpPort() && !scoreNames().isEmpty())
        sendLibrary();
    if (m_options.sendPanel)
        sendPanel();
    for (const QJsonObject &action : std::as_const(m_script)) {
        // Actions without "at_ms" wait for a matching message in onText.
        if (!action.contains(QLatin1String("at_ms")))
            continue;
        // Each connection gets its own timers, counted from its opening. The lambda copies the
        // action, so a later setScript() does not change it. What the action sends goes to all
        // open connections, not just this one.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, action, timer] {
            runAction(action);
            timer->deleteLater();
        });
        timer->start(action.value(QLatin1String("at_ms")).toInt());
        c->timers << timer;
    }
}

// Takes one frame off the buffer per pass. If a frame is incomplete it returns with the buffer
// untouched, and the next read parses that frame again from its first byte.
void FakeDevice::handleFrames(Conn *c)
{
    while (c->state == Conn::Open) {
        QByteArray &b = c->buffer;
        if (b.size() < 2)
            return;
        const bool fin = b[0] & 0x80;
        const int opcode = b[0] & 0x0f;
        const bool masked = b[1] & 0x80;
        // Seven bits hold lengths up to 125; 126 means that two big-endian bytes follow, 127 that
        // eight do. Bytes 81 FE 01 00 give 126 first, then 256 with a header of 4.
        quint64 length = quint8(b[1]) & 0x7f;
        int header = 2;
        if (length == 126) {
            if (b.size() < 4)
                return;
            length = (quint64(quint8(b[2])) << 8) | quint8(b[3]);
            header = 4;
        } else if (length == 127) {
            if (b.size() < 10)
                return;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(b[2 + i]);
            header = 10;
        }
        const int maskBytes = masked ? 4 : 0;
        // Checked before the sum below, which a huge 64-bit length could overflow, and before
        // waiting for that much data to arrive. abort() deletes c, hence the immediate return.
        if (length > 64u * 1024 * 1024) {
            c->socket->abort();
            return;
        }
        if (quint64(b.size()) < header + maskBytes + length)
            return;
        QByteArray payload = b.mid(header + maskBytes, qsizetype(length));
        // Client payloads are XORed with a four-byte key that sits between header and payload. The
        // key is read from the buffer, so the frame may be removed only after this loop.
        if (masked)
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ b[header + (i % 4)]);
        b.remove(0, header + maskBytes + qsizetype(length));

        if (opcode == 0x8) {
            // The code is two big-endian bytes: 03 E8 is 1000. By the standard, 1005 stands for a
            // close frame that carried no code.
            const int code = payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 1005;
            // If closeLinks() began the closing, this frame is the client's answer and is neither
            // logged nor answered again. Otherwise the code is echoed without the reason.
            if (!c->closeLogged) {
                c->closeLogged = true;
                log(QStringLiteral("close"), {{QStringLiteral("conn"), c->id},
                                              {QStringLiteral("code"), code},
                                              {QStringLiteral("reason"), QString::fromUtf8(payload.mid(2))},
                                              {QStringLiteral("by"), QStringLiteral("client")}});
                writeFrame(c, 0x8, payload.left(2));
            }
            c->state = Conn::Ended;
            c->socket->disconnectFromHost();
            return;
        }
        // Ping and pong may arrive between the fragments of a message, so they are dealt with
        // before the fragment state is touched. The pong returns the ping's payload.
        if (opcode == 0x9) {
            writeFrame(c, 0xA, payload);
            continue;
        }
        if (opcode == 0xA)
            continue;
        // Opcode 0 continues the current message; any other opcode starts a new one and replaces
        // what was collected.
        if (opcode == 0x0) {
            c->fragments += payload;
        } else {
            c->fragments = payload;
            c->fragmentOpcode = opcode;
        }
        if (!fin)
            continue;
        const QByteArray message = std::exchange(c->fragments, {});
        // Tests the first frame's opcode, since the last frame of a split message has 0. Anything
        // that isn't text is logged by size only.
        if (c->fragmentOpcode == 0x1) {
            const QString text = QString::fromUtf8(message);
            log(QStringLiteral("recv_text"), {{QStringLiteral("conn"), c->id}, {QStringLiteral("text"), text}});
            onText(c, text);
        } else {
            log(QStringLiteral("recv_binary"), {{QStringLiteral("conn"), c->id}, {QStringLiteral("size"), message.size()}});
        }
    }
}

// Builds an unmasked frame, as the standard demands from a server, with the shortest length form
// that fits. A payload of 300 bytes gets 126, 01, 2C. Only the last frame of a message has fin
// set.
void FakeDevice::writeFrame(Conn *c, int opcode, const QByteArray &payload, bool fin)
{
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0x00) | opcode));
    const qsizetype n = payload.size();
    if (n < 126) {
        frame.append(char(n));
    } else if (n < 65536) {
        frame.append(char(126));
        frame.append(char((n >> 8) & 0xff));
        frame.append(char(n & 0xff));
    } else {
        frame.append(char(127));
        for (int i = 7; i >= 0; --i)
            frame.append(char((quint64(n) >> (8 * i)) & 0xff));
    }
    frame.append(payload);
    c->socket->write(frame);
}

void FakeDevice::sendTextTo(Conn *c, const QString &text, int fragments)
{
    const QByteArray bytes = text.toUtf8();
    // Keeps the count between 1 and the number of bytes, so an empty text still goes out as one
    // empty frame.
    fragments = std::max(1, std::min<int>(fragments, int(std::max<qsizetype>(1, bytes.size()))));
    // Rounded up: 10 bytes in 3 fragments split 4, 4, 2. With 5 bytes in 4 the pieces are 2, 2, 1
    // and 0, and the empty last frame still carries fin.
    const qsizetype piece = (bytes.size() + fragments - 1) / fragments;
    for (int i = 0; i < fragments; ++i) {
        // The cut is by bytes and may fall inside a UTF-8 character, which WebSocket allows
        // because text is judged as a whole message.
        const QByteArray part = bytes.mid(i * piece, piece);
        writeFrame(c, i == 0 ? 0x1 : 0x0, part, i == fragments - 1);
    }
}

void FakeDevice::sendText(const QString &text, int fragments)
{
    for (Conn *c : std::as_const(m_conns))
        if (c->state == Conn::Open)
            sendTextTo(c, text, fragments);
}

// The protocol carries "data" as a string of JSON, not as nested JSON, so that callers and scripts
// may write plain objects here. Values that are already strings pass unchanged.
QJsonObject FakeDevice::normalizeFrame(const QJsonObject &frame)
{
    QJsonObject out = frame;
    QJsonValue data = frame.value(QLatin1String("data"));
    const QString command = frame.value(QLatin1String("command")).toString();
    const bool panel = command == QLatin1String("display") || command == QLatin1String("led")
                       || command == QLatin1String("pot");
    // Panel commands are encoded twice, inner "data" first because the outer string must contain
    // it. {"data":{"a":1}} becomes {"data":"{\"a\":1}"} and then, as a whole, a string itself.
    if (panel && data.isObject()) {
        QJsonObject inner = data.toObject();
        const QJsonValue innerData = inner.value(QLatin1String("data"));
        if (innerData.isObject() || innerData.isArray())
            inner.insert(QStringLiteral("data"), compactValue(innerData));
        data = inner;
    }
    if (data.isObject() || data.isArray())
        out.insert(QStringLiteral("data"), compactValue(data));
    return out;
}

void FakeDevice::sendFrame(const QJsonObject &frame, int fragments)
{
    sendText(compact(normalizeFrame(frame)), fragments);
}

void FakeDevice::sendBinary(const QByteArray &payload)
{
    for (Conn *c : std::as_const(m_conns))
        if (c->state == Conn::Open)
            writeFrame(c, 0x2, payload);
}

// Puts bytes on the stream without framing, so a script can send broken, partial or unusual
// frames.
void FakeDevice::sendRaw(const QByteArray &bytes)
{
    for (Conn *c : std::as_const(m_conns))
        if (c->state == Conn::Open)
            c->socket->write(bytes);
}

// Starts the closing handshake but leaves the state Open, because handleFrames reads only Open
// connections and still has to receive the client's answer.
void FakeDevice::closeLinks(int code, const QString &reason)
{
    for (Conn *c : std::as_const(m_conns)) {
        if (c->state != Conn::Open)
            continue;
        QByteArray payload;
        payload.append(char((code >> 8) & 0xff));
        payload.append(char(code & 0xff));
        payload.append(reason.toUtf8());
        writeFrame(c, 0x8, payload);
        // The event below covers this closing, so the answering frame and the disconnect must not
        // log it again.
        c->closeLogged = true;
        log(QStringLiteral("close"), {{QStringLiteral("conn"), c->id},
                                      {QStringLiteral("code"), code},
                                      {QStringLiteral("reason"), reason},
                                      {QStringLiteral("by"), QStringLiteral("server")}});
        // The client's answering close frame ends the connection (handleFrames).
    }
}

void FakeDevice::dropLinks()
{
    // A copy, since abort() runs onWsClosed at once, which removes the connection from m_conns
    // during the loop.
    const auto conns = m_conns;
    for (Conn *c : conns) {
        if (c->state != Conn::Open)
            continue;
        // Set before abort(), or onWsClosed would log the loss a second time and attribute it to
        // the client.
        c->closeLogged = true;
        log(QStringLiteral("close"), {{QStringLiteral("conn"), c->id},
                                      {QStringLiteral("code"), 1006},
                                      {QStringLiteral("reason"), QString()},
                                      {QStringLiteral("by"), QStringLiteral("server_drop")}});
        c->socket->abort();
    }
}

// The keys are independent and may be combined in one action; they run in the order send, raw,
// binary, close, drop. "raw" and "binary" hold Base64.
void FakeDevice::runAction(const QJsonObject &a)
{
    const int fragments = a.value(QLatin1String("fragments")).toInt(1);
    if (a.contains(QLatin1String("send"))) {
        const QJsonValue send = a.value(QLatin1String("send"));
        // An object is encoded by normalizeFrame; a string goes out exactly as written, so a
        // script can also send text that isn't valid JSON.
        if (send.isObject())
            sendFrame(send.toObject(), fragments);
        else
            sendText(send.toString(), fragments);
    }
    if (a.contains(QLatin1String("raw")))
        sendRaw(QByteArray::fromBase64(a.value(QLatin1String("raw")).toString().toLatin1()));
    if (a.contains(QLatin1String("binary")))
        sendBinary(QByteArray::fromBase64(a.value(QLatin1String("binary")).toString().toLatin1()));
    if (a.contains(QLatin1String("close"))) {
        const QJsonObject close = a.value(QLatin1String("close")).toObject();
        closeLinks(close.value(QLatin1String("code")).toInt(1000), close.value(QLatin1String("reason")).toString());
    }
    if (a.value(QLatin1String("drop")).toBool())
        dropLinks();
}

// Script actions come first: all those whose "on" equals the entire text run, and one match is
// enough to suppress the built-in reply.
void FakeDevice::onText(Conn *, const QString &text)
{
    bool scripted = false;
    for (const QJsonObject &action : std::as_const(m_script)) {
        if (action.value(QLatin1String("on")).toString() == text) {
            runAction(action);
            scripted = true;
        }
    }
    if (scripted)
        return;
    if (text == QLatin1String("request-play")) {
        if (m_song.isEmpty())
            return;
        // m_song stays a template; the current status and offset go into a copy for each request.
        QJsonObject song = m_song;
        song.insert(QStringLiteral("status"), m_playing ? 1 : 0);
        song.insert(QStringLiteral("offset"), qint64(positionMs()));
        sendFrame({{QStringLiteral("command"), QStringLiteral("play-song")},
                   {QStringLiteral("data"),
                    QJsonObject{{QStringLiteral("id_device"), m_options.serial}, {QStringLiteral("song"), song}}}});
        return;
    }
    if (text == QLatin1String("request-sync")) {
        sendSync();
        return;
    }
    // Text that isn't a JSON object parses to an empty one, matches no kind below and is ignored.
    const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString kind = event.value(QLatin1String("event")).toString();
    const QString id = event.value(QLatin1String("id")).toString();
    if (kind == QLatin1String("key") && (id == QLatin1String("play") || id == QLatin1String("stop"))) {
        setPlaying(id == QLatin1String("play"));
        // Sent even if the key changed nothing, so a key press always gets an answer.
        sendSync();
        if (m_options.sendPanel)
            sendPanel();
    } else if (kind == QLatin1String("pot") && m_levels.contains(id)) {
        // The value is expected as a JSON string, such as "700", and is turned into a number here.
        m_levels[id] = event.value(QLatin1String("value")).toString().toInt();
        sendLevels();
    }
}

void FakeDevice::sendSync()
{
    // Status -1 means no song is loaded, 0 paused and 1 playing.
    const QJsonObject sync{{QStringLiteral("status"), m_song.isEmpty() ? -1 : (m_playing ? 1 : 0)},
                           {QStringLiteral("offset"), qint64(positionMs())}};
    sendFrame({{QStringLiteral("command"), QStringLiteral("sync")}, {QStringLiteral("data"), sync}});
}

QStringList FakeDevice::scoreNames() const
{
    // Reads the folder on each call, so files added while running show up. A missing folder gives
    // an empty list.
    return QDir(m_options.servedFolder + QStringLiteral("/scores"))
        .entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

void FakeDevice::sendLibrary()
{
    // Expects a running HTTP service; onOpen checks that before calling. URLs are formed like the
    // demo song's, without a host.
    const QString prefix = httpPort() != 80 ? QStringLiteral(":%1").arg(httpPort()) : QString();
    QJsonArray pdf;
    for (const QString &name : scoreNames())
        pdf.append(QJsonObject{{QStringLiteral("url"), prefix + QStringLiteral("/scores/") + name}});
    sendFrame({{QStringLiteral("command"), QStringLiteral("library")},
               {QStringLiteral("data"),
                QJsonObject{{QStringLiteral("data"),
                             QJsonObject{{QStringLiteral("id_device"), m_options.serial}, {QStringLiteral("pdf"), pdf}}}}}});
}

// Sends the whole panel as three frames: the display as a Base64 PNG, the LEDs and the levels.
void FakeDevice::sendPanel()
{
    // The display: the song's title and the position, white on the display's blue.
    QImage image(320, 96, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x2b, 0x40));
    {
        // The block ends the painter before the image is saved below.
        QPainter p(&image);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(20);
        p.setFont(f);
        const QString title = m_song.value(QLatin1String("title")).toString();
        // Whole seconds, padded for display: at 125000 ms while playing the line reads "> 2:05".
        const qint64 s = positionMs() / 1000;
        p.drawText(QRect(8, 8, 304, 40), Qt::AlignLeft | Qt::AlignVCenter, title.isEmpty() ? QStringLiteral("No song") : title);
        p.drawText(QRect(8, 48, 304, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1 %2:%3").arg(m_playing ? QStringLiteral(">") : QStringLiteral("||")).arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    sendFrame({{QStringLiteral("command"), QStringLiteral("display")},
               {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), QString::fromLatin1(png.toBase64())}}}});
    // Only the play LED follows the state; the others are constantly off.
    const QJsonObject leds{{QStringLiteral("play"), m_playing ? 1 : 0}, {QStringLiteral("lock"), 0},
                           {QStringLiteral("library"), 0},                {QStringLiteral("playlists"), 0},
                           {QStringLiteral("shows"), 0},                  {QStringLiteral("metronome"), 0},
                           {QStringLiteral("rec"), 0}};
    sendFrame({{QStringLiteral("command"), QStringLiteral("led")},
               {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), leds}}}});
    sendLevels();
}

void FakeDevice::sendLevels()
{
    // Sends the full set, even when a single level changed.
    QJsonObject levels;
    for (auto it = m_levels.begin(); it != m_levels.end(); ++it)
        levels.insert(it.key(), it.value());
    sendFrame({{QStringLiteral("command"), QStringLiteral("pot")},
               {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), levels}}}});
}

// ---- HTTP service ----

void FakeDevice::onHttpConnection()
{
    while (QTcpSocket *socket = m_http.nextPendingConnection()) {
        auto *h = new HttpConn;
        h->socket = socket;
        m_httpConns << h;
        connect(socket, &QTcpSocket::readyRead, this, [this, h] { onHttpReadable(h); });
        connect(socket, &QTcpSocket::disconnected, this, [this, h] {
            // Removing from the list comes first and decides ownership: h is deleted only by the
            // call that actually took it out.
            if (!m_httpConns.removeOne(h))
                return;
            h->socket->deleteLater();
            delete h;
        });
    }
}

// Waits for the end of the request head and answers it once; later bytes are collected but
// ignored.
void FakeDevice::onHttpReadable(HttpConn *h)
{
    h->buffer += h->socket->readAll();
    if (h->answered)
        return;
    const int end = h->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    h->answered = true;
    const QList<QByteArray> requestLine = h->buffer.left(h->buffer.indexOf("\r\n")).split(' ');
    QString target = QString::fromLatin1(requestLine.value(1));
    // Rules and files are looked up without the query: "/scores/a.pdf?x=1" becomes
    // "/scores/a.pdf".
    h->path = target.section(QLatin1Char('?'), 0, 0);
    h->rule = m_rules.value(h->path);
    QPointer<QTcpSocket> socket(h->socket);
    // The answer goes through the event loop even with a delay of 0. The client may leave
    // meanwhile and h be deleted; the list check alone could match a new connection at the same
    // address, so the old socket must still exist too.
    QTimer::singleShot(h->rule.delayMs, this, [this, h, socket] {
        if (socket && m_httpConns.contains(h))
            answerHttp(h);
    });
}

// A redirect rule wins over a forced status, and that over the file. Each branch logs before it
// disconnects, because disconnecting can delete h and the log line needs its path.
void FakeDevice::answerHttp(HttpConn *h)
{
    auto finish = [&](int status, qint64 bytes) {
        log(QStringLiteral("http_get"),
            {{QStringLiteral("path"), h->path}, {QStringLiteral("status"), status}, {QStringLiteral("bytes"), bytes}});
    };
    const HttpRule &rule = h->rule;
    if (!rule.redirect.isEmpty()) {
        h->socket->write("HTTP/1.1 302 Found\r\nLocation: " + rule.redirect.toUtf8()
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        finish(302, 0);
        h->socket->disconnectFromHost();
        return;
    }
    const QString local = QDir::cleanPath(m_options.servedFolder + h->path);
    // The cleaned path must still lie below the folder. With folder /tmp/x, "/../y" becomes /tmp/y
    // and gives 404; the added slash keeps /tmp/xy from matching as well.
    const bool inside = local.startsWith(QDir::cleanPath(m_options.servedFolder) + QLatin1Char('/'));
    // 0 means the rule forces no status. Any other value except 200 gives an error page without
    // opening the file.
    int status = rule.status;
    auto file = std::make_unique<QFile>(local);
    if (!status && (!inside || !QFileInfo(local).isFile() || !file->open(QIODevice::ReadOnly)))
        status = 404;
    if (status && status != 200) {
        const QByteArray body = "<html><body>error " + QByteArray::number(status) + "</body></html>\n";
        h->socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                         + "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\nConnection: close\r\n\r\n" + body);
        finish(status, body.size());
        h->socket->disconnectFromHost();
        return;
    }
    // Announces the full size even if the rule stalls or cuts the transfer, so the client can
    // notice that the body is short.
    h->socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: "
                     + QByteArray::number(file->size()) + "\r\nConnection: close\r\n\r\n");
    h->file = std::move(file);
    // The connection stays open and silent until the client gives up, since pumpHttp is not hooked
    // up.
    if (rule.stallAfterHeaders) {
        finish(200, 0);
        return; // nothing more, ever
    }
    // As the socket drains, bytesWritten calls pumpHttp for the next part; the direct call gets it
    // started.
    connect(h->socket, &QTcpSocket::bytesWritten, this, [this, h] { pumpHttp(h); });
    pumpHttp(h);
}

// Feeds the file to the socket while less than 1 MiB is queued, so a large file isn't held in
// memory whole. A reset file marks the transfer as finished, and later signals then do nothing.
void FakeDevice::pumpHttp(HttpConn *h)
{
    if (!h->file)
        return;
    constexpr qint64 kChunk = 256 * 1024;
    while (h->socket->bytesToWrite() < 4 * kChunk && !h->file->atEnd()) {
        qint64 want = kChunk;
        // Trims the last chunk to hit the limit exactly: with 300000 the chunks are 262144 and
        // 37856 bytes. A negative limit means no drop, and 0 drops right after the headers.
        if (h->rule.dropAfterBytes >= 0)
            want = std::min(want, h->rule.dropAfterBytes - h->sent);
        if (want <= 0)
            break;
        const QByteArray chunk = h->file->read(want);
        if (chunk.isEmpty())
            break;
        h->socket->write(chunk);
        h->sent += chunk.size();
    }
    if (h->rule.dropAfterBytes >= 0 && h->sent >= h->rule.dropAfterBytes) {
        log(QStringLiteral("http_get"), {{QStringLiteral("path"), h->path},
                                         {QStringLiteral("status"), 200},
                                         {QStringLiteral("bytes"), h->sent},
                                         {QStringLiteral("dropped"), true}});
        // Reset before flush(), which can emit bytesWritten and enter this function again. abort()
        // then deletes h, so the log entry had to come first.
        h->file.reset();
        h->socket->flush();
        h->socket->abort();
        return;
    }
    // Done only when the queue is empty too, so the logged count is data that has left the
    // socket's buffer. A limit beyond the file's size ends here like a normal transfer.
    if (h->file->atEnd() && h->socket->bytesToWrite() == 0) {
        log(QStringLiteral("http_get"),
            {{QStringLiteral("path"), h->path}, {QStringLiteral("status"), 200}, {QStringLiteral("bytes"), h->sent}});
        h->file.reset();
        h->socket->disconnectFromHost();
    }
}

// ---- Demo content ----

QJsonObject FakeDevice::demoSong(const QString &serial, const QString &scorePath)
{
    // Builds the song from a fixed seed, so it is the same on each run and tests can rely on its
    // text and ticks.
    QJsonArray rows;
    QJsonArray chords;
    int tick = 2000;
    quint32 seed = 7;
    auto next = [&seed](int n) {
        // A linear congruential generator that wraps at 32 bits by design. The upper half is used
        // because the low bits repeat quickly; the result lies between 0 and n - 1.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int r = 0; r < 60; ++r) {
        QString text;
        QJsonArray syl;
        // Three to five words in a row, each of one to three syllables.
        const int words = 3 + next(3);
        for (int w = 0; w < words; ++w) {
            const int parts = 1 + next(3);
            for (int s = 0; s < parts; ++s) {
                QString piece = QLatin1String(kSyllables[next(int(std::size(kSyllables)))]);
                if (text.isEmpty() && s == 0)
                    piece[0] = piece[0].toUpper();
                text += piece;
                // A space follows the last syllable of each word but the row's last. It is added
                // before the length is taken, so "charat" counts it.
                if (s == parts - 1 && w < words - 1)
                    text += QLatin1Char(' ');
                syl.append(QJsonObject{{QStringLiteral("charat"), text.size()}, {QStringLiteral("tick"), tick}});
                // "tick" above is the syllable's start; this moves on by 260 to 420 in steps of
                // 40, and the value after the last syllable becomes the row's end_tick.
                tick += 260 + next(5) * 40;
            }
        }
        rows.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("end_tick"), tick}, {QStringLiteral("syl"), syl}});
        // Every second row gets a chord, 1500 ticks before the row's end. The 30 chords cycle
        // through the 12 names, so row 24 starts again at "C".
        if (r % 2 == 0)
            chords.append(QJsonObject{{QStringLiteral("tick"), tick - 1500},
                                      {QStringLiteral("chord"), QLatin1String(kChords[(r / 2) % std::size(kChords)])}});
        tick += 600;
    }
    // Pages turn at 0, one third and two thirds of the song. The three entries match the three
    // pages written by writeDemoScore, so change both together.
    const int pageLength = tick / 3;
    return QJsonObject{
        {QStringLiteral("id_device"), serial},
        {QStringLiteral("id_event"), 1},
        {QStringLiteral("id_performance"), 1},
        {QStringLiteral("status"), 0},
        {QStringLiteral("offset"), 0},
        {QStringLiteral("title"), QStringLiteral("Velmora Tides")},
        {QStringLiteral("artist"), QStringLiteral("The Quiet Fixtures")},
        {QStringLiteral("text_json"), QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("version"), 1}}},
        {QStringLiteral("chords_json"), QJsonObject{{QStringLiteral("chords"), chords}}},
        {QStringLiteral("sheets_json"),
         QJsonObject{{QStringLiteral("sheets"),
                      QJsonArray{QJsonObject{{QStringLiteral("url"), scorePath},
                                             {QStringLiteral("name"), QStringLiteral("Lead sheet")},
                                             {QStringLiteral("instrument"), QStringLiteral("Piano")},
                                             {QStringLiteral("instrumentId"), 1},
                                             {QStringLiteral("id"), 1},
                                             {QStringLiteral("pages"),
                                              QJsonArray{QJsonObject{{QStringLiteral("tick"), 0}, {QStringLiteral("page"), 1}},
                                                         QJsonObject{{QStringLiteral("tick"), pageLength}, {QStringLiteral("page"), 2}},
                                                         QJsonObject{{QStringLiteral("tick"), 2 * pageLength},
                                                                     {QStringLiteral("page"), 3}}}}}}}}},
    };
}

// Creates the folder if needed and writes a three-page PDF. Returns false if the folder, the
// painter's start or its end fails.
bool FakeDevice::writeDemoScore(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so the coordinates below fit an A4 page of about
    // 595 by 842. It must be set before painting begins.
    pdf.setResolution(72);
    QPainter p(&pdf);
    if (!p.isActive())
        return false;
    for (int page = 1; page <= 3; ++page) {
        // The writer starts with a page already open, so only later pages are added.
        if (page > 1)
            pdf.newPage();
        // Staves with note heads: a score-like page, numbered by its dots.
        p.setPen(QPen(Qt::black, 1));
        for (int staff = 0; staff < 8; ++staff) {
            const int top = 80 + staff * 90;
            for (int line = 0; line < 5; ++line)
                p.drawLine(50, top + line * 8, 545, top + line * 8);
            p.setBrush(Qt::black);
            // Heads sit 0 to 32 below the top line in steps of 4, which puts them on a line or in
            // a gap. For n = 2, staff 0, page 1 the remainder is 7, so 28 down. Staff and page in
            // the sum make the pages differ.
            for (int n = 0; n < 12; ++n)
                p.drawEllipse(QPointF(80 + n * 38, top + ((n * 3 + staff + page) % 9) * 4), 4, 3);
        }
        for (int d = 0; d < page; ++d)
            p.drawEllipse(QPointF(290 + d * 14, 40), 4, 4);
    }
    // Ends painting explicitly, so that its result can be reported and the painter is finished
    // before the writer is destroyed.
    return p.end();
}

#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

// A stand-in for the playback device, written from the protocol the prompter speaks: a WebSocket
// service of its own (handshake and framing by hand, so it can see bare probes, log raw
// requests, refuse upgrades and send any frame, malformed ones included) and a small GET-only
// HTTP service for the score files. Every event is logged as one JSON object with a time in ms.
struct FakeDeviceOptions
{
    QHostAddress wsHost = QHostAddress::LocalHost;
    quint16 wsPort = 0; // 0: any free port
    QHostAddress httpHost = QHostAddress::LocalHost;
    std::optional<quint16> httpPort; // no HTTP service when unset; 0: any free port
    QString servedFolder;             // files served over HTTP ("scores/*.pdf" are listed)
    QString serial = QStringLiteral("OX0001");
    std::optional<QString> pin;       // verdict after open: "authorized" true when the query's pin matches
    int refuseHandshake = 0;          // answer the upgrade with this status instead
    bool demo = false;                // an invented 60-row song with chords and a 3-page score
    bool play = false;                // start playing at once
    int syncEveryMs = 5000;
    bool sendLibrary = true;          // "library" after open, when HTTP serves scores
    bool sendPanel = false;           // "display", "led" and "pot" after open
    QString logFile;                  // JSON lines, besides the in-memory list
};

// Per-path behaviour of the HTTP service.
struct HttpRule
{
    int status = 0;             // answer with this status and a short error page
    int delayMs = 0;            // wait before answering
    qint64 dropAfterBytes = -1; // close the connection after this many body bytes
    bool stallAfterHeaders = false;
    QString redirect;           // 302 to this location
};

class FakeDevice : public QObject
{
    Q_OBJECT

public:
    explicit FakeDevice(FakeDeviceOptions options, QObject *parent = nullptr);
    ~FakeDevice() override;

    bool start(QString *error = nullptr);
    quint16 wsPort() const { return m_ws.serverPort(); }
    quint16 httpPort() const { return m_http.isListening() ? m_http.serverPort() : 0; }
    FakeDeviceOptions &options() { return m_options; }

    // The "song" object sent with "play-song" (empty: no answer to "request-play").
    void setSong(const QJsonObject &song) { m_song = song; }
    QJsonObject song() const { return m_song; }
    bool playing() const { return m_playing; }
    qint64 positionMs() const;
    void setPlaying(bool on);

    // Reactions instead of the default answer to a received text.
    void setScript(const QList<QJsonObject> &actions);
    static QList<QJsonObject> readScript(const QString &path, QString *error);
    void setHttpRule(const QString &path, const HttpRule &rule) { m_rules.insert(path, rule); }

    // To every open link. A frame object has its "data" (and a panel command's inner "data")
    // turned into JSON text first.
    void sendText(const QString &text, int fragments = 1);
    void sendFrame(const QJsonObject &frame, int fragments = 1);
    void sendBinary(const QByteArray &payload);
    void sendRaw(const QByteArray &bytes);
    void closeLinks(int code, const QString &reason);
    void dropLinks();
    // "library" for the files under the served folder's "scores".
    void sendLibrary();
    void sendPanel();

    static QJsonObject normalizeFrame(const QJsonObject &frame);
    static QJsonObject demoSong(const QString &serial, const QString &scorePath);
    static bool writeDemoScore(const QString &path);

    QList<QJsonObject> events() const { return m_events; }
    QList<QJsonObject> eventsOf(const QString &type) const;
    int openCount() const;
    int maxOpenAtOnce() const { return m_maxOpen; }
    void clearEvents() { m_events.clear(); }

signals:
    void logged(const QJsonObject &e);

private:
    struct Conn;
    struct HttpConn;
    void log(const QString &type, QJsonObject fields);
    void onWsConnection();
    void onWsReadable(Conn *c);
    void onWsClosed(Conn *c);
    void handleRequest(Conn *c, const QByteArray &head);
    void handleFrames(Conn *c);
    void onText(Conn *c, const QString &text);
    void onOpen(Conn *c);
    void runAction(const QJsonObject &action);
    void writeFrame(Conn *c, int opcode, const QByteArray &payload, bool fin = true);
    void sendTextTo(Conn *c, const QString &text, int fragments = 1);
    void sendSync();
    void sendLevels();
    void onHttpConnection();
    void onHttpReadable(HttpConn *h);
    void answerHttp(HttpConn *h);
    void pumpHttp(HttpConn *h);
    QStringList scoreNames() const;

    FakeDeviceOptions m_options;
    QTcpServer m_ws;
    QTcpServer m_http;
    QElapsedTimer m_clock;
    QFile m_logFile;
    QList<QJsonObject> m_events;
    QList<Conn *> m_conns;
    QList<HttpConn *> m_httpConns;
    int m_nextConnId = 0;
    int m_maxOpen = 0;
    QJsonObject m_song;
    bool m_playing = false;
    qint64 m_positionAtStart = 0;
    QElapsedTimer m_playClock;
    QTimer m_syncTimer;
    QList<QJsonObject> m_script;
    QMap<QString, HttpRule> m_rules;
    QMap<QString, int> m_levels;
    std::unique_ptr<class QTemporaryDir> m_tempFolder;
};

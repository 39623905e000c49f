#pragma once

#include "HttpConnections.h"
#include "ServerRoot.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <graphqlservice/GraphQLResponse.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <memory>

class GQLWebSocketServer;
class MockOrvex;
class QThread;
class TaskThread;
class WsSubscriptions;

// The remote access server of a running device: the HTTP server (routes and GraphQL over
// HTTP) and the "graphql-ws" WebSocket server, each on a thread of its own, over one root
// object and one operations object that live as long as this object. Subscriptions are
// registered and delivered on a thread of their own (the subscription thread), never on the
// GUI thread, which the player's control needs.
//
// A stop is complete only when done() has arrived: both threads of the run have ended, every
// connection is closed, no request is running any more and the ended connections'
// subscriptions are gone. Until then isActive() stays true, so no start follows. Nothing on
// the GUI thread joins an HTTP or WebSocket thread: whoever must wait for a stop waits for
// done() with an event loop. A player handed to setPlayer is released only after done()
// of every run that used it (HTTP workers call it directly).
class WebServer : public QObject
{
    Q_OBJECT

public:
    // The process-wide server over the device service (MockOrvex), made on first use.
    static WebServer &instance();

    // The device service (a new one when none is given) as a server's root and operations.
    static ServerBackend deviceBackend(std::shared_ptr<MockOrvex> device);

    // A server over another root (tests); instance() is the one the program uses.
    explicit WebServer(ServerBackend backend, QObject *parent = nullptr);
    ~WebServer() override;

    // Starts both services; false (and nothing runs) when the HTTP port cannot be bound.
    // Only while isActive() is false.
    bool start(int httpPort, int wsPort);
    // Returns at once; done() follows when both threads have ended.
    void stop();
    bool isActive() const { return m_active.load(); }

    // What connections and requests may take, from the next start on.
    void setHttpLimits(const HttpLimits &limits);

    void enableTransfer(bool enable);

    // Its updated() drives the player-state delivery from the next start on. Release a player
    // only after done() of every run that used it, and after setPlayer(nullptr).
    void setPlayer(OPlayerInterface *player);
    OPlayerInterface *getPlayer() const { return m_player; }
    // A stand-in whose updated() drives the delivery (tests without a player).
    void setPlayerNotifier(QObject *notifier);
    void setSystem(OSystemInterface *system);
    OSystemInterface *getSystem() const { return m_system; }
    void setNetwork(ONetworkInterface *network);
    ONetworkInterface *getNetwork() const { return m_network; }

    void setVirtualJson(const QString &json);
    QString getVirtualJson() const;

    // The number for the next upload's temporary file.
    quint32 nextUpload() { return m_uploadCounter.fetch_add(1) + 1; }

    ServerRoot &root() const { return *m_backend.root; }
    const std::shared_ptr<graphql::service::Request> &operations() const
    {
        return m_backend.operations;
    }
    // Its counts may be read on any thread; the rest is the subscription thread's.
    const WsSubscriptions &subscriptions() const { return *m_subscriptions; }

    static QJsonValue fromValueToJson(graphql::response::Value value);
    static graphql::response::Value variablesGen(const QJsonObject &variables);
    static graphql::response::Value valueGen(const QJsonValue &value);
    static void writeResponse(rapidjson::Writer<rapidjson::StringBuffer> &writer,
                              graphql::response::Value &&value);

signals:
    void requestTransferEnable();
    void requestTransferDisable();
    void done();
    void restartRequest();

private slots:
    void deliverPlayerState();

private:
    void threadEnded();
    static void removeUploadLeftovers();

    ServerBackend m_backend;
    std::unique_ptr<WsSubscriptions> m_subscriptions;
    std::unique_ptr<TaskThread> m_subscriptionThread;
    std::atomic<bool> m_deliveryQueued{false};
    HttpLimits m_httpLimits;
    std::unique_ptr<HttpConnectionServer> m_http;
    QThread *m_httpThread = nullptr;
    QThread *m_wsThread = nullptr;
    GQLWebSocketServer *m_wsServer = nullptr;
    int m_runningThreads = 0;
    std::atomic<bool> m_active{false};

    OPlayerInterface *m_player = nullptr;
    QPointer<QObject> m_playerNotifier;
    ONetworkInterface *m_network = nullptr;
    OSystemInterface *m_system = nullptr;
    QMetaObject::Connection m_playerConnection;
    QMetaObject::Connection m_messageConnection;
    QMetaObject::Connection m_closedConnection;

    mutable QMutex m_virtualLock;
    QString m_virtualJson;
    std::atomic<quint32> m_uploadCounter{0};
};

// Installed as the root object's restore callback: emits restartRequest on the server.
void onRestoreCompleted();

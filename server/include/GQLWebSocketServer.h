#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <libwebsockets.h>

#include "WsFront.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The outgoing side of one WebSocket connection, shared by the WebSocket service thread
// (which writes) and the GUI thread (which queues). The lws handle is valid only while the
// connection is open; after close every message is dropped.
class GQLWebSocketConnection
{
public:
    // A client that stopped reading is closed rather than buffered without end.
    static constexpr std::size_t kMaxQueuedMessages = 1000;
    static constexpr std::size_t kMaxQueuedBytes = 8u * 1024u * 1024u;

    explicit GQLWebSocketConnection(int id);

    int id() const { return m_id; }

    // Any thread: appends a UTF-8 message and wakes the service loop. False when the
    // connection has closed (logged "Skip websocket psd null") or its queue overflowed.
    bool sendMessage(const QString &text);
    bool sendMessage(std::string utf8);

    // Service thread.
    void attach(lws_context *context, lws *wsi);
    void markClosed();
    // Takes the oldest message; false when none is queued.
    bool pop(std::string &message);
    bool hasPending() const;
    bool overflowed() const;
    bool isClosed() const;
    lws *handle() const;

    std::size_t queuedMessages() const;

private:
    const int m_id;
    mutable std::mutex m_lock;
    std::deque<std::string> m_queue;
    std::size_t m_bytes = 0;
    bool m_closed = false;
    bool m_overflow = false;
    lws_context *m_context = nullptr;
    lws *m_wsi = nullptr;
};

using GQLWebSocketConnectionPtr = std::shared_ptr<GQLWebSocketConnection>;
Q_DECLARE_METATYPE(GQLWebSocketConnectionPtr)

// Joins the fragments of one WebSocket message (a message larger than the receive buffer
// arrives in several parts) and bounds its size.
class MessageAssembler
{
public:
    static constexpr std::size_t kMaxMessage = 1024u * 1024u;

    enum class Result {
        Partial,  // more fragments to come
        Message,  // a whole text message is ready: take()
        Binary,   // a whole binary message was dropped
        TooLarge, // the message passed kMaxMessage: close the connection
    };

    // first: the part starts a new message; final: the part ends it.
    Result feed(const char *data, std::size_t length, bool binary, bool final);
    std::string take();

private:
    std::string m_buffer;
    bool m_binary = false;
    bool m_overflow = false;
};

class GQLWebSocketClient;
class GQLWebSocketServer;

struct per_vhost_data;

// One per connection, allocated zeroed and freed by lws.
struct per_session_data
{
    per_session_data *next;
    lws *wsi;
    GQLWebSocketClient *client;
    int client_id;
    char ip[64];
    char hostname[64];
};

// One per protocol instance, zero-allocated by lws at protocol initialisation.
struct per_vhost_data
{
    lws_context *context;
    lws_vhost *vhost;
    const lws_protocols *protocol;
    per_session_data *pss_list;
};

// One open connection, on the WebSocket service thread (created and deleted there).
class GQLWebSocketClient : public QObject
{
    Q_OBJECT

public:
    GQLWebSocketClient(lws_context *context, per_session_data *pss, per_vhost_data *vhd);
    ~GQLWebSocketClient() override;

    int id() const { return m_id; }
    const GQLWebSocketConnectionPtr &connection() const { return m_connection; }
    MessageAssembler &assembler() { return m_assembler; }

    Q_INVOKABLE void sendMessage(const QString &text);
    bool matches(per_session_data *pss, per_vhost_data *vhd) const;
    bool hasSubscription(const QString &name) const;
    bool addSubscription(const QString &name);
    bool removeSubscription(const QString &name);
    void setIp(const QString &ip);
    void setHostname(const QString &hostname);
    QHostAddress ip() const { return m_ip; }
    QString hostname() const { return m_hostname; }

private:
    per_session_data *m_pss;
    per_vhost_data *m_vhd;
    lws_context *m_context;
    int m_id;
    QHostAddress m_ip;
    QString m_hostname;
    QStringList m_subscriptions;
    GQLWebSocketConnectionPtr m_connection;
    MessageAssembler m_assembler;
};

// The "graphql-ws" WebSocket endpoint. Created on the GUI thread (which binds the port and
// creates the lws context), served on a thread of its own; the context is destroyed on that
// thread once the service loop has ended. Connections are accepted by the front (WsFront),
// which hands lws its end of each one that passes its checks.
class GQLWebSocketServer : public QObject
{
    Q_OBJECT

public:
    explicit GQLWebSocketServer(int port, QObject *parent = nullptr);
    ~GQLWebSocketServer() override;

    bool isActive() const { return m_active.load(); }
    bool isReady() const { return m_ready; }
    int port() const { return m_port; }

    GQLWebSocketClient *addNewClient(per_session_data *pss, per_vhost_data *vhd);
    void removeOldClient(per_session_data *pss, per_vhost_data *vhd);
    GQLWebSocketClient *getClient(per_session_data *pss, per_vhost_data *vhd) const;
    const QList<GQLWebSocketClient *> &clients() const { return m_clients; }
    void publish(const QString &subscription, const QString &text);

    static int callback_graphql(lws *wsi, lws_callback_reasons reason, void *user, void *in,
                                std::size_t len);

    static bool cb_verbose;
    // Id of the next connection: never reset, so ids keep growing across restarts.
    static std::atomic<int> clientCounter;
    static const lws_protocols protocols[];

public slots:
    // Service thread: runs the loop until stop(), then destroys the context and emits done.
    void serve();
    // Any thread: ends the loop (the one lws call made from outside the service thread).
    void stop();

signals:
    void newClient(int id);
    // A whole text message of a connection, by id, with its outgoing handle.
    void newMessage(int id, GQLWebSocketConnectionPtr connection, const QString &text);
    void clientClosed(int id);
    void clientListChanged();
    void done();

private:
    void destroyContext();
    // Service thread: gives lws the connections the front has handed over.
    void adoptPending(per_vhost_data *vhd);
    std::string takePeer(lws *wsi);
    int handleReceive(lws *wsi, per_session_data *pss, const char *data, std::size_t len);
    int handleWriteable(lws *wsi, per_session_data *pss);

    mutable std::mutex m_contextLock;
    lws_context *m_context = nullptr;
    int m_port;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stopRequested{false};
    bool m_ready = false;
    QList<GQLWebSocketClient *> m_clients;
    std::string m_writeBuffer;
    std::unique_ptr<WsFront> m_front;
    std::mutex m_adoptLock;
    std::vector<std::pair<int, std::string>> m_adopt;
    std::unordered_map<int, std::string> m_peers; // service thread: the client's address by lws socket
};

/*
 * Runs a WebSocket server on a single libwebsockets service thread. The front accepts sockets and
 * leaves them in a locked list; the service loop adopts them, and the protocol callback turns lws
 * events into clients, assembled messages and writes. Outgoing text goes onto a connection's
 * locked queue and wakes the loop, which asks for a writable event per waiting session and writes
 * one message per event. serve() blocks until stop() raises a flag and wakes it, then ends the
 * front before the context.
 */
#include "GQLWebSocketServer.h"

#include "ServerLog.h"

#include <QDebug>

#include <cstdio>
#include <cstring>

#include <unistd.h>

// ---------------------------------------------------------------------------------------
// Outgoing queue of one connection

GQLWebSocketConnection::GQLWebSocketConnection(int id)
    : m_id(id)
{
}

// Converted first, so that the byte limit of the queue counts UTF-8 bytes, not characters.
bool GQLWebSocketConnection::sendMessage(const QString &text)
{
    return sendMessage(text.toUtf8().toStdString());
}

// True means queued, not written. False covers three cases: the connection is closed, this message
// overflowed the queue, or an earlier one did.
bool GQLWebSocketConnection::sendMessage(std::string utf8)
{
    bool closed = false;
    bool overflow = false;
    {
        // Held across the wake-up too: markClosed() clears m_context under this lock before the
        // context is destroyed, so lws_cancel_service() cannot be given a context that is already
        // gone.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) {
            closed = true;
        } else if (!m_overflow) {
            // A queue that already holds the maximum count refuses the next message, while a
            // message that brings the bytes exactly to their limit still fits.
            if (m_queue.size() >= kMaxQueuedMessages || m_bytes + utf8.size() > kMaxQueuedBytes) {
                // The client stopped reading: the service thread closes it at its next turn.
                m_overflow = overflow = true;
                // The backlog is freed at once. m_overflow is not reset anywhere, so the
                // connection takes no more messages until it is closed.
                m_queue.clear();
                m_bytes = 0;
            } else {
                // Counted before the move, after which the size of utf8 is unspecified.
                m_bytes += utf8.size();
                m_queue.push_back(std::move(utf8));
            }
            // One wake per batch: a queue that was not empty has its wake-up pending already.
            if (m_context && (overflow || m_queue.size() == 1))
                lws_cancel_service(m_context);
        } else {
            // The overflow was logged when it happened; later messages are refused quietly.
            return false;
        }
    }
    if (closed) {
        qDebug() << "Skip websocket psd null";
        return false;
    }
    if (overflow) {
        qCWarning(wsLibLc()).noquote()
            << QStringLiteral("Client %1 does not read its messages: closing it").arg(m_id);
        return false;
    }
    return true;
}

// Until this has run m_context is null, so messages are queued without waking anyone.
void GQLWebSocketConnection::attach(lws_context *context, lws *wsi)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_context = context;
    m_wsi = wsi;
}

// May run twice, from destroyContext() and then from the client's destructor. Whoever still shares
// the connection afterwards gets false from sendMessage().
void GQLWebSocketConnection::markClosed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_context = nullptr;
    m_wsi = nullptr;
    m_queue.clear();
    m_bytes = 0;
}

// Keeps m_bytes equal to the sum of the queued sizes. The size is read from message, since the
// front element has been moved from and dropped by then. An empty queue leaves message untouched.
bool GQLWebSocketConnection::pop(std::string &message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queue.empty())
        return false;
    message = std::move(m_queue.front());
    m_queue.pop_front();
    m_bytes -= message.size();
    return true;
}

// An overflowed connection counts as pending although its queue was emptied. Otherwise no writable
// event would be asked for and handleWriteable() would not get to close it.
bool GQLWebSocketConnection::hasPending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_queue.empty() || m_overflow;
}

bool GQLWebSocketConnection::overflowed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_overflow;
}

bool GQLWebSocketConnection::isClosed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

// Null once closed. The lock covers the read alone, so the session may end right after the pointer
// is returned.
lws *GQLWebSocketConnection::handle() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wsi;
}

std::size_t GQLWebSocketConnection::queuedMessages() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

// ---------------------------------------------------------------------------------------
// Fragment reassembly

MessageAssembler::Result MessageAssembler::feed(const char *data, std::size_t length,
                                                bool binary, bool final)
{
    // With nothing buffered, the fragment's own type is taken; once text is buffered, the type
    // holds until the final fragment.
    if (m_buffer.empty() && !m_overflow)
        m_binary = binary;
    Result result = Result::Partial;
    if (m_overflow) {
        // The rest of an oversized message is not kept.
    } else if (m_buffer.size() + length > kMaxMessage) {
        // TooLarge is reported once, for the fragment that crosses the limit. The following ones
        // come back as Partial up to and including the final one, which ends the skipping.
        m_overflow = true;
        m_buffer.clear();
        // clear() alone would keep the large allocation for the life of the connection.
        m_buffer.shrink_to_fit();
        result = Result::TooLarge;
    } else if (!m_binary) {
        // Binary payload is not stored, as the caller only logs and ignores such messages.
        m_buffer.append(data, length);
    }
    if (final) {
        // The m_overflow test keeps the tail of an oversized message from being reported as a
        // complete one.
        if (result == Result::Partial && !m_overflow)
            result = m_binary ? Result::Binary : Result::Message;
        // A complete text stays in the buffer for take(). It has to be collected before the next
        // feed(), which would append to it.
        if (result != Result::Message)
            m_buffer.clear();
        m_overflow = false;
        m_binary = false;
    }
    return result;
}

// The swap leaves m_buffer surely empty, which feed() relies on to recognise a first fragment; a
// plain move would not promise that.
std::string MessageAssembler::take()
{
    std::string message;
    message.swap(m_buffer);
    return message;
}

// ---------------------------------------------------------------------------------------
// Client

GQLWebSocketClient::GQLWebSocketClient(lws_context *context, per_session_data *pss,
                                       per_vhost_data *vhd)
    : m_pss(pss)
    , m_vhd(vhd)
    , m_context(context)
    , m_id(pss->client_id)
    , m_ip(QString::fromUtf8(pss->ip))
    , m_hostname(QString::fromUtf8(pss->hostname))
    , m_connection(std::make_shared<GQLWebSocketConnection>(pss->client_id))
{
    // The session's wsi, id and address texts are copied here, so they must be set before the
    // client is built.
    m_connection->attach(context, pss->wsi);
}

GQLWebSocketClient::~GQLWebSocketClient()
{
    // The connection is shared and can outlive the client; closing it stops later senders from
    // using the context.
    m_connection->markClosed();
}

void GQLWebSocketClient::sendMessage(const QString &text)
{
    m_connection->sendMessage(text);
}

// Compares ids rather than session pointers, since lws may reuse the memory of an ended session.
// The vhost data plays no part.
bool GQLWebSocketClient::matches(per_session_data *pss, per_vhost_data *) const
{
    return pss && pss->client_id == m_id;
}

bool GQLWebSocketClient::hasSubscription(const QString &name) const
{
    return m_subscriptions.contains(name);
}

// False for a name already present, so the list holds no duplicates.
bool GQLWebSocketClient::addSubscription(const QString &name)
{
    if (m_subscriptions.contains(name))
        return false;
    m_subscriptions.append(name);
    return true;
}

bool GQLWebSocketClient::removeSubscription(const QString &name)
{
    return m_subscriptions.removeAll(name) > 0;
}

void GQLWebSocketClient::setIp(const QString &ip)
{
    // Goes through the IPv4 number and back. Text without an IPv4 form converts to 0, which is
    // stored as 0.0.0.0.
    m_ip = QHostAddress(QHostAddress(ip).toIPv4Address());
}

void GQLWebSocketClient::setHostname(const QString &hostname)
{
    m_hostname = hostname;
}

// ---------------------------------------------------------------------------------------
// Server

bool GQLWebSocketServer::cb_verbose = true;
// Shared by all servers of the process. The first client gets id 0, so 0 cannot stand for "no
// client".
std::atomic<int> GQLWebSocketServer::clientCounter{0};

// lws allocates one per_session_data for each connection and passes it to the callback as user.
// 8192 is the receive buffer size, so longer frames arrive in pieces. The null entry ends the
// table.
const lws_protocols GQLWebSocketServer::protocols[] = {
    {"graphql-ws", GQLWebSocketServer::callback_graphql, sizeof(per_session_data), 8192, 0,
     nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The empty branch with the stream in the else lets the macro be used like a statement without
// capturing a following else. With cb_verbose off, the streamed arguments are not evaluated.
#define VERBOSE                                                                                \
    if (!GQLWebSocketServer::cb_verbose) {                                                     \
    } else                                                                                     \
        qCDebug(wsCbLc()).noquote()

// Prepares the context without running it. m_ready becomes true only when both the front and the
// context came up, and serve() refuses to start otherwise.
GQLWebSocketServer::GQLWebSocketServer(int port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    // Needed for newMessage to carry the connection through a queued signal to another thread.
    qRegisterMetaType<GQLWebSocketConnectionPtr>("GQLWebSocketConnectionPtr");
    qCInfo(wsLibLc()).noquote()
        << QStringLiteral("Using libwesocket version %1").arg(QString::fromUtf8(lws_get_library_version()));
    lws_set_log_level(0x407, nullptr);

    // The front listens; lws serves only the connections it is handed.
    m_front = std::make_unique<WsFront>(port);
    lws_context_creation_info info;
    // lws reads fields that are not set below, so they must be zero.
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
    info.protocols = protocols;
    info.pt_serv_buf_size = 0x100000;
    info.options = 0x10000100; // UTF-8 check of text frames, security headers on HTTP
    // The static callback finds its server again through lws_context_user().
    info.user = this;
    m_context = m_front->ok() ? lws_create_context(&info) : nullptr;
    if (m_context)
        m_ready = true;
    else
        qCCritical(wsLibLc()) << "WebSocketServer error: no context created";

    // Direct, because this thread's event loop does not run while serve() blocks; a queued call
    // would wait until the server has ended.
    connect(this, &GQLWebSocketServer::clientListChanged, this, [this] {
        qCDebug(wsLibLc()) << "Client list size change, now" << m_clients.size();
    }, Qt::DirectConnection);
}

GQLWebSocketServer::~GQLWebSocketServer()
{
    // Only a server whose loop never ran still holds its context here.
    destroyContext();
}

// Blocks the calling thread until stop() or a service error. done() is emitted on every path, a
// failed start included. The context is gone afterwards, so a server object serves once.
void GQLWebSocketServer::serve()
{
    if (!m_ready) {
        qCWarning(wsLibLc()) << "WebSocketServer cannot start: init failed";
        emit done();
        return;
    }
    m_active = true;
    qCInfo(wsLibLc()) << "WebSocketServer started";
    // The socket is listed before the wake-up: the callback empties the list, and in the reverse
    // order a socket could wait there until some later event.
    m_front->start([this](int fd, const std::string &peer) {
        {
            std::lock_guard<std::mutex> guard(m_adoptLock);
            m_adopt.emplace_back(fd, peer);
        }
        std::lock_guard<std::mutex> guard(m_contextLock);
        if (m_context)
            lws_cancel_service(m_context);
    });
    // The flag is looked at only between service calls, hence the wake-up in stop().
    while (!m_stopRequested.load()) {
        if (lws_service(m_context, 0) < 0)
            break;
    }
    // The front is stopped and joined before the list is drained, so that no descriptor is added
    // after the last look at it.
    m_front->stop();
    m_front->join();
    {
        std::lock_guard<std::mutex> guard(m_adoptLock);
        // These sockets did not reach lws, so closing them is up to this class.
        for (const auto &pending : m_adopt)
            ::close(pending.first);
        m_adopt.clear();
    }
    destroyContext();
    m_active = false;
    qCInfo(wsLibLc()) << "WebSocketServer stopped, bye";
    emit done();
}

// Returns without waiting for the loop to end; done() announces that.
void GQLWebSocketServer::stop()
{
    qCDebug(wsLibLc()).noquote()
        << QStringLiteral("WebSocketServer request stop (isActive()=%1)").arg(m_active ? 1 : 0);
    // Set before the wake-up. The other way round, the loop could wake, find the flag unset and go
    // back to waiting.
    m_stopRequested = true;
    m_front->stop();
    std::lock_guard<std::mutex> guard(m_contextLock);
    if (m_context)
        lws_cancel_service(m_context);
}

// Harmless to repeat: a second call finds a null context and an empty list.
void GQLWebSocketServer::destroyContext()
{
    lws_context *context = nullptr;
    {
        // Taken out under the lock, so the front's handler and stop() see a live context or null.
        // The destroy runs outside it, as it calls back into this class.
        std::lock_guard<std::mutex> guard(m_contextLock);
        context = m_context;
        m_context = nullptr;
    }
    if (context) {
        // From here on messages for these connections are dropped, not queued.
        for (GQLWebSocketClient *client : std::as_const(m_clients))
            client->connection()->markClosed();
        lws_context_destroy(context); // closes the open connections (CLOSED for each)
    }
    // Clients for which no CLOSED came. The list is emptied before the signals go out, so a slot
    // does not meet deleted entries in it.
    const QList<GQLWebSocketClient *> left = m_clients;
    m_clients.clear();
    for (GQLWebSocketClient *client : left) {
        const int id = client->id();
        delete client;
        emit clientClosed(id);
    }
}

// Runs on the service thread. The swap keeps the lock short, so the front does not wait while lws
// adopts.
void GQLWebSocketServer::adoptPending(per_vhost_data *vhd)
{
    std::vector<std::pair<int, std::string>> pending;
    {
        std::lock_guard<std::mutex> guard(m_adoptLock);
        pending.swap(m_adopt);
    }
    for (auto &[fd, peer] : pending) {
        // Without a vhost or during a stop the sockets are not handed to lws and are closed here.
        if (!vhd || m_stopRequested.load()) {
            ::close(fd);
            continue;
        }
        // On failure lws closes the socket itself.
        if (lws_adopt_socket_vhost(vhd->vhost, fd))
            m_peers[fd] = std::move(peer);
    }
}

// The descriptor links adoption to the later handshake. The entry is erased on use so that a
// reused descriptor number does not inherit an old address; an unknown one gives an empty text.
std::string GQLWebSocketServer::takePeer(lws *wsi)
{
    const auto it = m_peers.find(int(lws_get_socket_fd(wsi)));
    if (it == m_peers.end())
        return std::string();
    std::string peer = std::move(it->second);
    m_peers.erase(it);
    return peer;
}

// m_clients owns the client until removeOldClient() or destroyContext() deletes it. The caller
// stores the returned pointer in the session.
GQLWebSocketClient *GQLWebSocketServer::addNewClient(per_session_data *pss, per_vhost_data *vhd)
{
    lws_context *context = vhd ? vhd->context : nullptr;
    auto *client = new GQLWebSocketClient(context, pss, vhd);
    m_clients.append(client);
    emit newClient(client->id());
    emit clientListChanged();
    return client;
}

void GQLWebSocketServer::removeOldClient(per_session_data *pss, per_vhost_data *vhd)
{
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        GQLWebSocketClient *client = m_clients.at(i);
        if (client->matches(pss, vhd)) {
            // Out of the list before the delete and the signals, so slots that run directly see
            // the list without it.
            m_clients.removeAt(i);
            const int id = client->id();
            // Released at once: this thread's event loop does not run while it serves.
            delete client;
            if (pss)
                pss->client = nullptr;
            emit clientClosed(id);
            emit clientListChanged();
            return;
        }
    }
}

GQLWebSocketClient *GQLWebSocketServer::getClient(per_session_data *pss, per_vhost_data *vhd) const
{
    for (GQLWebSocketClient *client : m_clients)
        if (client->matches(pss, vhd))
            return client;
    return nullptr;
}

// Walks the list without a lock, so it belongs on the thread that changes the list. Each
// connection has its own queue, so a slow reader does not hold up the others.
void GQLWebSocketServer::publish(const QString &subscription, const QString &text)
{
    for (GQLWebSocketClient *client : std::as_const(m_clients))
        if (client->hasSubscription(subscription))
            client->sendMessage(text);
}

// Returning 0 keeps the connection; -1 makes lws close it with the reason set beforehand.
int GQLWebSocketServer::handleReceive(lws *wsi, per_session_data *pss, const char *data,
                                      std::size_t len)
{
    VERBOSE << QStringLiteral("Rx data (%1 bytes)").arg(len);
    GQLWebSocketClient *client = pss ? pss->client : nullptr;
    if (!client)
        return 0;
    // The message ends when its last frame has no payload left. One frame of 20000 bytes may come
    // as 8192, 8192 and 3616, and only the third piece is final.
    const bool final = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
    switch (client->assembler().feed(data, len, lws_frame_is_binary(wsi) != 0, final)) {
    case MessageAssembler::Result::Partial:
        return 0;
    case MessageAssembler::Result::Binary:
        qCDebug(wsLibLc()).noquote()
            << QStringLiteral("Binary message from client %1 ignored").arg(client->id());
        return 0;
    case MessageAssembler::Result::TooLarge: {
        qCWarning(wsLibLc()).noquote()
            << QStringLiteral("Message from client %1 exceeds %2 bytes: closing it")
                   .arg(client->id())
                   .arg(MessageAssembler::kMaxMessage);
        static const char reason[] = "message too large";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                         reinterpret_cast<unsigned char *>(const_cast<char *>(reason)),
                         sizeof reason - 1);
        return -1;
    }
    case MessageAssembler::Result::Message:
        break;
    }
    const std::string message = client->assembler().take();
    // The shared connection travels with the message, so a receiver can answer without touching
    // the client, which may be gone by then.
    emit newMessage(client->id(), client->connection(),
                    QString::fromUtf8(message.data(), qsizetype(message.size())));
    return 0;
}

// Writes at most one message, because lws expects one write per writable event; the rest follows
// in further events.
int GQLWebSocketServer::handleWriteable(lws *wsi, per_session_data *pss)
{
    GQLWebSocketClient *client = pss ? pss->client : nullptr;
    if (!client)
        return 0;
    const GQLWebSocketConnectionPtr &connection = client->connection();
    // Checked before pop(): the overflow emptied the queue, so pop() would simply return false and
    // leave the connection open.
    if (connection->overflowed()) {
        static const char reason[] = "client does not read";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION,
                         reinterpret_cast<unsigned char *>(const_cast<char *>(reason)),
                         sizeof reason - 1);
        return -1;
    }
    std::string message;
    if (!connection->pop(message))
        return 0;
    // lws_write() puts the frame header into the LWS_PRE bytes ahead of the payload, so they must
    // belong to the buffer. The buffer is reused from one message to the next.
    m_writeBuffer.resize(LWS_PRE + message.size());
    std::memcpy(m_writeBuffer.data() + LWS_PRE, message.data(), message.size());
    const int written = lws_write(wsi, reinterpret_cast<unsigned char *>(m_writeBuffer.data()) + LWS_PRE,
                                  message.size(), LWS_WRITE_TEXT);
    // The cast keeps the comparison signed. As an unsigned value, an error of -1 would look larger
    // than any message.
    if (written < static_cast<int>(message.size()))
        qCWarning(wsCbLc()).noquote() << QStringLiteral("Cannot write data to websocket, error %1").arg(written);
    else
        qCDebug(wsCbLc()).noquote() << QStringLiteral("Tx data (%1 bytes) done").arg(message.size());
    // Also true when the queue overflowed meanwhile, so that the next event closes the connection.
    if (connection->hasPending())
        lws_callback_on_writable(wsi);
    return 0;
}

int GQLWebSocketServer::callback_graphql(lws *wsi, lws_callback_reasons reason, void *user,
                                         void *in, std::size_t len)
{
    // Null for events that belong to no session, hence the tests on pss below.
    auto *pss = static_cast<per_session_data *>(user);
    auto *vhd = static_cast<per_vhost_data *>(
        lws_protocol_vh_priv_get(lws_get_vhost(wsi), lws_get_protocol(wsi)));
    auto *server = static_cast<GQLWebSocketServer *>(lws_context_user(lws_get_context(wsi)));

    switch (reason) {
    case LWS_CALLBACK_PROTOCOL_INIT:
        VERBOSE << "Rx Callback PROTOCOL_INIT";
        // The zeroed memory makes pss_list start as an empty list.
        vhd = static_cast<per_vhost_data *>(lws_protocol_vh_priv_zalloc(
            lws_get_vhost(wsi), lws_get_protocol(wsi), sizeof(per_vhost_data)));
        if (vhd) {
            vhd->context = lws_get_context(wsi);
            vhd->vhost = lws_get_vhost(wsi);
            vhd->protocol = lws_get_protocol(wsi);
        }
        break;

    case LWS_CALLBACK_ESTABLISHED:
        VERBOSE << "Rx Callback ESTABLISHED";
        if (!pss)
            break;
        // Linked in at the head; the wake-up case walks this list to find sessions with waiting
        // messages.
        if (vhd) {
            pss->next = vhd->pss_list;
            vhd->pss_list = pss;
        }
        pss->wsi = wsi;
        pss->client = nullptr;
        pss->client_id = clientCounter.fetch_add(1);
        pss->ip[0] = pss->hostname[0] = '\0';
        // The address the front accepted (lws sees the local end of a socket pair). No
        // reverse lookup: on this one service thread a name query without answer would hold
        // every connection for seconds. The host name is the address text.
        if (server) {
            const std::string peer = server->takePeer(wsi);
            // Cuts an overlong address to the array and always terminates it.
            std::snprintf(pss->ip, sizeof pss->ip, "%s", peer.c_str());
        }
        std::memcpy(pss->hostname, pss->ip, sizeof pss->hostname);
        VERBOSE << "ESTABLISHED with " << pss->ip;
        if (server)
            pss->client = server->addNewClient(pss, vhd);
        break;

    case LWS_CALLBACK_CLOSED:
        // Both the client and the list entry must go now, because lws frees the session memory
        // after this callback.
        if (server && pss)
            server->removeOldClient(pss, vhd);
        if (vhd && pss) {
            // link points at the pointer leading to the current entry, so the head is removed by
            // the same assignment as any other.
            for (per_session_data **link = &vhd->pss_list; *link; link = &(*link)->next) {
                if (*link == pss) {
                    *link = pss->next;
                    break;
                }
            }
        }
        VERBOSE << "Rx Callback CLOSED";
        break;

    case LWS_CALLBACK_RECEIVE:
        if (server)
            return server->handleReceive(wsi, pss, static_cast<const char *>(in), len);
        break;

    case LWS_CALLBACK_SERVER_WRITEABLE:
        if (server)
            return server->handleWriteable(wsi, pss);
        break;

    // Reached through lws_cancel_service(), which other threads may call while
    // lws_callback_on_writable() belongs on this one. The event does not tell its cause and
    // several may merge, so both new sockets and waiting messages are looked for.
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        VERBOSE << "Rx Callback EVENT_WAIT_CANCELLED";
        if (server)
            server->adoptPending(vhd);
        if (vhd) {
            for (per_session_data *it = vhd->pss_list; it; it = it->next)
                if (it->client && it->client->connection()->hasPending())
                    lws_callback_on_writable(it->wsi);
        }
        break;

    default:
        VERBOSE << QStringLiteral("Rx Callback Not Handled, Code=%1").arg(int(reason));
        break;
    }
    return 0;
}

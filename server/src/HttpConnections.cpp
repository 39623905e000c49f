#include "HttpConnections.h"

#include "HttpRoutes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Socket reads of a body go through the connection's buffer in pieces of this size (the
// library itself asks for 4 KiB at a time).
constexpr std::size_t kReadChunk = 64 * 1024;
// The poller reads heads in pieces of this size.
constexpr std::size_t kHeadChunk = 16 * 1024;
// Answers are gathered up to this size before a send.
constexpr std::size_t kOutBuffer = 64 * 1024;
// Buffers that grew beyond this are released between requests.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// Once the server stops, an answer under way may still send this much without waiting; a
// longer one (a download) ends there.
constexpr std::size_t kStopAllowance = 1024 * 1024;
// File descriptors kept free for everything else (database, media tools, WebSocket).
constexpr rlim_t kSpareFiles = 512;

std::string numericHost(const sockaddr_storage &address, socklen_t length, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return std::string();
    port = std::atoi(service);
    return host;
}

bool equalsNoCase(const char *begin, const char *end, const char *word)
{
    for (; begin != end; ++begin, ++word)
        if (!*word || std::tolower(static_cast<unsigned char>(*begin)) != *word)
            return false;
    return !*word;
}

bool containsNoCase(const char *begin, const char *end, const char *word)
{
    const std::size_t n = std::strlen(word);
    for (const char *at = begin; at + n <= end; ++at)
        if (equalsNoCase(at, at + n, word))
            return true;
    return false;
}

// How a request's body is framed, from its head (the library reads it the same way).
struct Framing
{
    bool streamed = false; // chunked, Expect: 100-continue, or a length not given in digits
    unsigned long long length = 0;
};

Framing framingOf(const char *head, std::size_t size)
{
    Framing framing;
    const char *end = head + size;
    const char *line = static_cast<const char *>(std::memchr(head, '\n', size));
    bool sawLength = false;
    while (line && ++line < end) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', std::size_t(end - line)));
        if (!eol)
            break;
        const char *colon = static_cast<const char *>(std::memchr(line, ':', std::size_t(eol - line)));
        if (colon) {
            const char *value = colon + 1;
            const char *valueEnd = eol;
            while (value < valueEnd && (*value == ' ' || *value == '\t'))
                ++value;
            while (valueEnd > value && (valueEnd[-1] == '\r' || valueEnd[-1] == ' ' || valueEnd[-1] == '\t'))
                --valueEnd;
            if (equalsNoCase(line, colon, "transfer-encoding")) {
                framing.streamed = true;
            } else if (equalsNoCase(line, colon, "expect")) {
                if (containsNoCase(value, valueEnd, "100-continue"))
                    framing.streamed = true;
            } else if (equalsNoCase(line, colon, "content-length") && !sawLength) {
                // The library takes the first one.
                sawLength = true;
                const std::size_t digits = std::size_t(valueEnd - value);
                if (digits == 0 || digits > 18
                    || std::find_if(value, valueEnd, [](char c) { return c < '0' || c > '9'; }) != valueEnd)
                    framing.streamed = true;
                else
                    framing.length = std::strtoull(std::string(value, valueEnd).c_str(), nullptr, 10);
            }
        }
        line = eol;
    }
    return framing;
}

} // namespace

// One open connection. The poller owns it; while a worker serves a request it belongs to the
// worker alone, and the poller reads no more than its state and deadlines.
struct Connection
{
    // Idle and Head: the poller's; Queued: a worker's until it hands the connection back.
    enum class State { Idle, Head, Queued };

    int fd = -1;
    State state = State::Idle;
    Clock::time_point deadline; // Idle: when it closes; Head: when its head must be complete
    Clock::time_point idleSince;
    std::string in;          // received bytes; those before `consumed` have been read
    std::size_t consumed = 0;
    std::size_t scanned = 0; // unread bytes already searched for the end of the head
    std::size_t head = 0;    // the length of the head once its end has been seen
    std::size_t served = 0;
    bool streamed = false;   // the worker reads (part of) the body from the socket
    // The request's length (head and body); 0 when the body's end is not known beforehand.
    std::uint64_t requestLength = 0;
    bool keep = false;       // the worker's verdict: the connection serves another request
    std::string remoteIp;
    int remotePort = 0;
    std::string localIp;
    int localPort = 0;

    std::size_t unread() const { return in.size() - consumed; }
};

class ConnectionPool : public httplib::TaskQueue
{
public:
    ConnectionPool(HttpConnectionServer &server, const HttpLimits &limits);
    ~ConnectionPool() override;

    // The library's accept loop hands each job to the queue; ours runs it at once (it hands
    // the socket to adopt()).
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override;

    // Listen thread: a new connection.
    void adopt(int fd);

    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    int stopFd() const { return m_stopFd; }
    const HttpLimits &limits() const { return m_limits; }

private:
    void pollerLoop();
    void workerLoop();
    void serve(Connection &connection);

    // Poller thread.
    void add(int fd);
    void readable(Connection &connection);
    bool dispatchIfComplete(Connection &connection);
    void dispatch(Connection &connection);
    void taken(Connection &connection);
    void arm(Connection &connection, int op);
    void close(Connection &connection);
    void replyAndClose(Connection &connection, int status, const char *reason);
    void sweep(Clock::time_point now);
    void evictFor(std::size_t incoming);
    void wake();

    HttpConnectionServer &m_server;
    HttpLimits m_limits;
    std::size_t m_maxConnections;
    std::size_t m_maxStreamed;
    int m_epoll = -1;
    int m_wake = -1;
    int m_stopFd = -1; // readable once the server stops: every wait of a worker ends
    std::atomic<bool> m_stopping{false};

    // Poller thread only.
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    bool m_headTooLarge = false;

    // Hand-overs to the poller.
    std::mutex m_handLock;
    std::vector<int> m_incoming;
    std::vector<Connection *> m_returned;
    bool m_final = false;

    // Requests ready for a worker, oldest first. Requests whose body is still to be read may
    // take all workers but two, so that slow senders never hold every worker.
    struct Job
    {
        std::uint64_t order;
        Connection *connection;
    };
    std::mutex m_readyLock;
    std::condition_variable m_readyChanged;
    std::deque<Job> m_complete;
    std::deque<Job> m_streamed;
    std::size_t m_streamedRunning = 0;
    std::uint64_t m_order = 0;
    bool m_workersEnd = false;

    std::thread m_poller;
    std::vector<std::thread> m_workers;
};

namespace {

// One request of a connection as the library reads and writes it: bytes the poller has read
// come first; further reads wait under the body's deadline; writes are gathered and sent
// when the buffer fills, before a read, and at the end of the answer.
class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(ConnectionPool &pool, Connection &connection)
        : m_pool(pool)
        , m_connection(connection)
        , m_start(Clock::now())
        , m_lastRead(m_start)
    {
    }

    bool is_readable() const override
    {
        return m_connection.unread() > 0 || wait(POLLIN, readDeadline()) == Wait::Ready;
    }

    bool is_writable() const override
    {
        return !m_failed && !(m_pool.stopping() && m_afterStop >= kStopAllowance);
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_connection.unread() == 0 && !fill()) {
            // What follows on the socket is no longer known to start a request.
            m_readFailed = true;
            return m_eof ? 0 : -1;
        }
        const std::size_t n = std::min(size, m_connection.unread());
        std::memcpy(ptr, m_connection.in.data() + m_connection.consumed, n);
        m_connection.consumed += n;
        m_taken += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_failed)
            return -1;
        if (m_out.size() + size > kOutBuffer) {
            if (!flush())
                return -1;
            if (size >= kOutBuffer)
                return sendAll(ptr, size) ? ssize_t(size) : -1;
        }
        m_out.append(ptr, size);
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_connection.remoteIp;
        port = m_connection.remotePort;
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_connection.localIp;
        port = m_connection.localPort;
    }

    socket_t socket() const override { return m_connection.fd; }

    bool readFailed() const { return m_readFailed; }
    // Bytes of the connection the request has read.
    std::uint64_t taken() const { return m_taken; }

    // Sends what is gathered; false when the answer did not leave whole.
    bool flush()
    {
        if (m_out.empty())
            return !m_failed;
        const bool ok = sendAll(m_out.data(), m_out.size());
        m_out.clear();
        if (m_out.capacity() > 2 * kOutBuffer)
            std::string().swap(m_out);
        return ok;
    }

private:
    enum class Wait { Ready, Timeout, Stopped, Failed };

    Wait wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            if (m_pool.stopping())
                return Wait::Stopped;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Wait::Timeout;
            pollfd fds[2] = {{m_connection.fd, events, 0}, {m_pool.stopFd(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, int(std::min<long long>(left, INT_MAX)));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return Wait::Failed;
            }
            if (fds[1].revents)
                return Wait::Stopped;
            if (fds[0].revents)
                return Wait::Ready;
        }
    }

    // The body's bytes must keep coming: none missing for longer than the gap, and after the
    // grace period an average of at least the minimum rate.
    Clock::time_point readDeadline() const
    {
        const HttpLimits &limits = m_pool.limits();
        const auto gap = m_lastRead + limits.bodyGapTimeout;
        const auto earned = std::chrono::milliseconds(
            limits.bodyMinRate ? (unsigned long long)(m_received) * 1000ull / limits.bodyMinRate : 0ull);
        const auto rate = m_start + limits.bodyGrace + earned;
        return std::min(gap, rate);
    }

    bool fill()
    {
        // A client that waits for "100 Continue" gets it before the body is awaited.
        if (!flush())
            return false;
        Connection &c = m_connection;
        c.in.clear();
        c.consumed = 0;
        for (;;) {
            if (m_pool.stopping())
                return false;
            c.in.resize(kReadChunk);
            const ssize_t n = ::recv(c.fd, c.in.data(), kReadChunk, MSG_DONTWAIT);
            if (n > 0) {
                c.in.resize(std::size_t(n));
                m_received += std::size_t(n);
                m_lastRead = Clock::now();
                return true;
            }
            c.in.clear();
            if (n == 0) {
                m_eof = true;
                return false;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (wait(POLLIN, readDeadline()) != Wait::Ready)
                return false;
        }
    }

    bool sendAll(const char *data, std::size_t length)
    {
        while (length > 0 && !m_failed) {
            if (m_pool.stopping() && m_afterStop >= kStopAllowance) {
                m_failed = true;
                break;
            }
            const ssize_t n = ::send(m_connection.fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data += n;
                length -= std::size_t(n);
                if (m_pool.stopping())
                    m_afterStop += std::size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
                && wait(POLLOUT, Clock::now() + m_pool.limits().writeTimeout) == Wait::Ready)
                continue;
            m_failed = true;
        }
        return !m_failed;
    }

    ConnectionPool &m_pool;
    Connection &m_connection;
    std::string m_out;
    bool m_failed = false;
    bool m_eof = false;
    bool m_readFailed = false;
    Clock::time_point m_start;
    Clock::time_point m_lastRead;
    std::size_t m_received = 0;
    std::size_t m_afterStop = 0;
    std::uint64_t m_taken = 0;
};

} // namespace

ConnectionPool::ConnectionPool(HttpConnectionServer &server, const HttpLimits &limits)
    : m_server(server)
    , m_limits(limits)
{
    // Every open connection is a file descriptor: make room for the cap where the hard limit
    // allows it, and keep the cap below what is left otherwise.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        const rlim_t wanted = rlim_t(m_limits.maxConnections) + kSpareFiles;
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
            files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
    }
    m_maxConnections = m_limits.maxConnections;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < rlim_t(m_maxConnections) + kSpareFiles)
        m_maxConnections = files.rlim_cur > 2 * kSpareFiles ? std::size_t(files.rlim_cur - kSpareFiles)
                                                            : std::size_t(std::max<rlim_t>(files.rlim_cur / 2, 8));

    std::size_t workers = m_limits.workers;
    if (workers == 0)
        workers = std::max<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()) - 1);
    m_maxStreamed = workers > 2 ? workers - 2 : 1;

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);

    m_poller = std::thread([this] { pollerLoop(); });
    m_workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ConnectionPool::~ConnectionPool()
{
    ::close(m_epoll);
    ::close(m_wake);
    ::close(m_stopFd);
}

void ConnectionPool::shutdown()
{
    {
        std::lock_guard<std::mutex> guard(m_readyLock);
        m_stopping = true;
        m_workersEnd = true;
    }
    m_readyChanged.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_stopFd, &one, sizeof one);
    wake();
    // Requests under way end at their next wait; queued ones are not served.
    for (std::thread &worker : m_workers)
        worker.join();
    {
        std::lock_guard<std::mutex> guard(m_handLock);
        m_final = true;
    }
    wake();
    m_poller.join();
    m_server.m_pool = nullptr;
}

void ConnectionPool::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void ConnectionPool::adopt(int fd)
{
    // Never inherited by the media tools the routes start.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
        std::lock_guard<std::mutex> guard(m_handLock);
        m_incoming.push_back(fd);
    }
    wake();
}

void ConnectionPool::workerLoop()
{
    for (;;) {
        Connection *connection = nullptr;
        bool streamed = false;
        {
            std::unique_lock<std::mutex> lock(m_readyLock);
            auto canStream = [this] { return !m_streamed.empty() && (m_streamedRunning < m_maxStreamed || m_workersEnd); };
            m_readyChanged.wait(lock, [&] { return m_workersEnd || !m_complete.empty() || canStream(); });
            const bool complete = !m_complete.empty();
            const bool stream = canStream();
            if (!complete && !stream)
                return; // m_workersEnd and nothing left
            streamed = stream && (!complete || m_streamed.front().order < m_complete.front().order);
            std::deque<Job> &from = streamed ? m_streamed : m_complete;
            connection = from.front().connection;
            from.pop_front();
            if (streamed)
                ++m_streamedRunning;
        }
        serve(*connection);
        if (streamed) {
            {
                std::lock_guard<std::mutex> guard(m_readyLock);
                --m_streamedRunning;
            }
            m_readyChanged.notify_one();
        }
        {
            std::lock_guard<std::mutex> guard(m_handLock);
            m_returned.push_back(connection);
        }
        wake();
    }
}

void ConnectionPool::serve(Connection &connection)
{
    connection.keep = false;
    if (stopping())
        return;
    ConnectionStream stream(*this, connection);
    const bool last = ++connection.served >= m_limits.requestsPerConnection;
    bool closed = false;
    bool ok = false;
    try {
        ok = m_server.serveRequest(stream, last || stopping(), closed);
    } catch (...) {
        ok = false;
    }
    const bool sent = stream.flush();
    // A body left unread (a refusal, a route that takes none), or one whose end is not known
    // here, leaves bytes that do not start the next request: the connection ends.
    const bool wholeRequestRead = connection.requestLength != 0 && stream.taken() >= connection.requestLength;
    connection.keep = ok && sent && !closed && !last && !stream.readFailed() && wholeRequestRead && !stopping();
}

void ConnectionPool::pollerLoop()
{
    std::vector<epoll_event> events(256);
    auto nextSweep = Clock::now();
    const auto sweepEvery = std::clamp(std::min(m_limits.headTimeout, m_limits.idleTimeout) / 4,
                                       std::chrono::milliseconds(5), std::chrono::milliseconds(100));
    for (;;) {
        int timeout = -1;
        if (!m_connections.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextSweep - Clock::now()).count();
            timeout = int(std::max<long long>(left, 0));
        }
        const int count = ::epoll_wait(m_epoll, events.data(), int(events.size()), timeout);
        for (int i = 0; i < count; ++i) {
            if (!events[i].data.ptr) {
                std::uint64_t value;
                while (::read(m_wake, &value, sizeof value) > 0) {
                }
                continue;
            }
            auto *connection = static_cast<Connection *>(events[i].data.ptr);
            if (stopping())
                close(*connection);
            else
                readable(*connection);
        }

        std::vector<int> incoming;
        std::vector<Connection *> returned;
        bool final = false;
        {
            std::lock_guard<std::mutex> guard(m_handLock);
            incoming.swap(m_incoming);
            returned.swap(m_returned);
            final = m_final;
        }
        for (Connection *connection : returned)
            taken(*connection);
        for (int fd : incoming)
            add(fd);

        if (stopping()) {
            // Everything that no worker holds closes now; what workers hold comes back here.
            std::vector<Connection *> open;
            for (auto &entry : m_connections)
                if (entry.second->state == Connection::State::Idle || entry.second->state == Connection::State::Head)
                    open.push_back(entry.second.get());
            for (Connection *connection : open)
                close(*connection);
            if (final) {
                std::vector<Connection *> left;
                for (auto &entry : m_connections)
                    left.push_back(entry.second.get());
                for (Connection *connection : left)
                    close(*connection);
                return;
            }
            continue;
        }

        const auto now = Clock::now();
        if (now >= nextSweep) {
            sweep(now);
            nextSweep = now + sweepEvery;
        }
    }
}

void ConnectionPool::add(int fd)
{
    if (stopping()) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    evictFor(1);
    if (m_connections.size() >= m_maxConnections) {
        // Every connection is under way: the new one waits for none of them.
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    const auto now = Clock::now();
    connection->idleSince = now;
    connection->deadline = now + m_limits.idleTimeout;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        connection->remoteIp = numericHost(address, length, connection->remotePort);
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        connection->localIp = numericHost(address, length, connection->localPort);
    Connection &added = *connection;
    m_connections.emplace(fd, std::move(connection));
    arm(added, EPOLL_CTL_ADD);
}

void ConnectionPool::evictFor(std::size_t incoming)
{
    while (m_connections.size() + incoming > m_maxConnections) {
        // The longest idle first, then the slowest head.
        Connection *victim = nullptr;
        for (auto &entry : m_connections) {
            Connection *c = entry.second.get();
            if (c->state == Connection::State::Idle && (!victim || c->idleSince < victim->idleSince))
                victim = c;
        }
        if (!victim) {
            for (auto &entry : m_connections) {
                Connection *c = entry.second.get();
                if (c->state == Connection::State::Head && (!victim || c->deadline < victim->deadline))
                    victim = c;
            }
        }
        if (!victim)
            return;
        close(*victim);
    }
}

void ConnectionPool::arm(Connection &connection, int op)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(m_epoll, op, connection.fd, &event) != 0)
        close(connection);
}

void ConnectionPool::readable(Connection &connection)
{
    bool ended = false;
    const std::size_t room = m_limits.maxHead + m_limits.prereadBody;
    while (connection.unread() < room) {
        const std::size_t old = connection.in.size();
        connection.in.resize(old + kHeadChunk);
        const ssize_t n = ::recv(connection.fd, connection.in.data() + old, kHeadChunk, MSG_DONTWAIT);
        if (n > 0) {
            connection.in.resize(old + std::size_t(n));
            if (std::size_t(n) < kHeadChunk)
                break;
            continue;
        }
        connection.in.resize(old);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            ended = true;
        break;
    }
    if (connection.state == Connection::State::Idle && connection.unread() > 0) {
        connection.state = Connection::State::Head;
        connection.deadline = Clock::now() + m_limits.headTimeout;
    }
    m_headTooLarge = false;
    if (dispatchIfComplete(connection))
        return;
    if (m_headTooLarge) {
        replyAndClose(connection, 431, "Request Header Fields Too Large");
        return;
    }
    if (ended) {
        close(connection);
        return;
    }
    arm(connection, EPOLL_CTL_MOD);
}

bool ConnectionPool::dispatchIfComplete(Connection &c)
{
    const char *data = c.in.data() + c.consumed;
    const std::size_t size = c.unread();
    if (c.head == 0) {
        static const char kEnd[] = "\r\n\r\n";
        const std::size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
        const void *found = size > from ? ::memmem(data + from, size - from, kEnd, 4) : nullptr;
        if (!found) {
            c.scanned = size;
            m_headTooLarge = size > m_limits.maxHead;
            return false;
        }
        c.head = std::size_t(static_cast<const char *>(found) - data) + 4;
        if (c.head > m_limits.maxHead) {
            m_headTooLarge = true;
            return false;
        }
    }
    const Framing framing = framingOf(data, c.head);
    const bool streamed = framing.streamed || framing.length > m_limits.prereadBody;
    if (!streamed && size < c.head + framing.length)
        return false; // the rest of a short body is on its way
    c.streamed = streamed;
    c.requestLength = framing.streamed ? 0 : c.head + framing.length;
    dispatch(c);
    return true;
}

void ConnectionPool::dispatch(Connection &connection)
{
    connection.state = Connection::State::Queued;
    {
        std::lock_guard<std::mutex> guard(m_readyLock);
        if (!m_workersEnd) {
            (connection.streamed ? m_streamed : m_complete).push_back({m_order++, &connection});
            connection.scanned = 0;
            connection.head = 0;
        } else {
            connection.state = Connection::State::Head;
        }
    }
    if (connection.state == Connection::State::Queued)
        m_readyChanged.notify_one();
    else
        close(connection);
}

void ConnectionPool::taken(Connection &connection)
{
    if (!connection.keep || stopping()) {
        close(connection);
        return;
    }
    // What was read of the request goes; a pipelined next request stays.
    connection.in.erase(0, connection.consumed);
    connection.consumed = 0;
    connection.scanned = 0;
    connection.head = 0;
    if (connection.in.capacity() > kKeptBuffer && connection.in.size() <= kKeptBuffer)
        connection.in.shrink_to_fit();
    const auto now = Clock::now();
    if (connection.unread() > 0) {
        connection.state = Connection::State::Head;
        connection.deadline = now + m_limits.headTimeout;
        m_headTooLarge = false;
        if (dispatchIfComplete(connection))
            return;
        if (m_headTooLarge) {
            replyAndClose(connection, 431, "Request Header Fields Too Large");
            return;
        }
    } else {
        connection.state = Connection::State::Idle;
        connection.deadline = now + m_limits.idleTimeout;
        connection.idleSince = now;
    }
    arm(connection, EPOLL_CTL_MOD);
}

void ConnectionPool::replyAndClose(Connection &connection, int status, const char *reason)
{
    const std::string body = HttpRoutes::errorBody(status, reason);
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + ' ' + reason
        + "\r\nConnection: close\r\nContent-Type: text/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
    // Best effort: a client that reads nothing is not waited for.
    [[maybe_unused]] const auto sent = ::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(connection);
}

void ConnectionPool::close(Connection &connection)
{
    const int fd = connection.fd;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd); // also leaves the epoll set
    m_connections.erase(fd);
}

void ConnectionPool::sweep(Clock::time_point now)
{
    std::vector<Connection *> idle;
    std::vector<Connection *> late;
    for (auto &entry : m_connections) {
        Connection *c = entry.second.get();
        if (now < c->deadline)
            continue;
        if (c->state == Connection::State::Idle)
            idle.push_back(c);
        else if (c->state == Connection::State::Head)
            late.push_back(c);
    }
    for (Connection *c : idle)
        close(*c);
    for (Connection *c : late)
        replyAndClose(*c, 408, "Request Timeout");
}

HttpConnectionServer::HttpConnectionServer(HttpLimits limits)
    : m_limits(limits)
{
    set_tcp_nodelay(true);
    // Only what the Keep-Alive header of the answers says.
    set_keep_alive_timeout(std::max<time_t>(1, time_t(std::chrono::duration_cast<std::chrono::seconds>(m_limits.idleTimeout).count())));
    set_keep_alive_max_count(m_limits.requestsPerConnection);
    new_task_queue = [this] {
        auto *pool = new ConnectionPool(*this, m_limits);
        m_pool = pool;
        return pool;
    };
}

HttpConnectionServer::~HttpConnectionServer() = default;

bool HttpConnectionServer::bindTo(const std::string &host, int port)
{
    if (!bind_to_port(host, port))
        return false;
    // The library listens with a backlog of 5: bursts of new connections overflowed it.
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, 4096);
    return true;
}

void HttpConnectionServer::closeListener()
{
    const auto sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
}

bool HttpConnectionServer::serveRequest(httplib::Stream &stream, bool closeConnection, bool &connectionClosed)
{
    return process_request(stream, closeConnection, connectionClosed, nullptr);
}

bool HttpConnectionServer::process_and_close_socket(socket_t sock)
{
    if (m_pool) {
        m_pool->adopt(sock);
    } else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return true;
}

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
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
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
// Heads are read in pieces of this size.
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

// The processors this process may run on (it may be held to fewer than the machine has).
std::size_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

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

// One open connection. While it waits in the epoll set (Armed) nobody holds it; the worker
// that takes its event owns it (Owned) until it arms it again or closes it. The sweeper and
// the stop reach an armed connection only by winning its state (Expired, Evicted) and shutting
// its reading side, which hands it to a worker through one more event; only an owner closes
// and frees a connection.
struct Connection
{
    enum State : int { Armed, Owned, Expired, Evicted };

    int fd = -1;
    std::atomic<int> state{Owned};
    std::atomic<bool> inHead{false};          // a request has begun (else the connection is idle)
    std::atomic<std::int64_t> deadline{0};    // idle: when it closes; in a head: when the head is late
    std::atomic<std::int64_t> idleSince{0};
    // The owner's alone.
    std::string in;          // received bytes; those before `consumed` have been read
    std::size_t consumed = 0;
    std::size_t scanned = 0; // unread bytes already searched for the end of the head
    std::size_t head = 0;    // the length of the head once its end has been seen
    std::size_t served = 0;
    bool streamed = false;   // the worker reads (part of) the body from the socket
    // The request's length (head and body); 0 when the body's end is not known beforehand.
    std::uint64_t requestLength = 0;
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
    enum class Head { Complete, Partial, TooLarge };

    void workerLoop();
    void sweeperLoop();
    // Owner: reads what has arrived, serves what is complete, arms or closes the connection.
    void handle(Connection &connection, int state);
    bool serve(Connection &connection);
    Head complete(Connection &connection);
    void arm(Connection &connection);
    void close(Connection &connection);
    void replyAndClose(Connection &connection, int status, const char *reason);
    // Wins an armed connection for the sweeper or the stop and makes a worker take it.
    bool expire(Connection &connection, int to);
    bool takeStreamSlot(Connection &connection);
    void releaseStreamSlot();

    HttpConnectionServer &m_server;
    HttpLimits m_limits;
    std::size_t m_maxConnections;
    std::size_t m_maxStreamed;
    int m_epoll = -1;
    int m_exit = -1;   // readable once the workers may end
    int m_stopFd = -1; // readable once the server stops: every wait of a request ends
    std::atomic<bool> m_stopping{false};

    // Every open connection; its count is bounded by m_maxConnections.
    std::mutex m_registryLock;
    std::condition_variable m_registryChanged;
    std::unordered_set<Connection *> m_registry;
    bool m_sweeperEnd = false;

    // Requests whose body is still to be read may take all workers but two, so that slow
    // senders never hold every worker; the others wait here, oldest first, owned by nobody.
    std::mutex m_streamLock;
    std::size_t m_streamedRunning = 0;
    std::deque<Connection *> m_waiting;

    std::thread m_sweeper;
    std::vector<std::thread> m_workers;
};

namespace {

// One request of a connection as the library reads and writes it: bytes already read come
// first; further reads wait under the body's deadline; writes are gathered and sent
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

namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t ns(std::chrono::milliseconds duration)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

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
        workers = std::max<std::size_t>(4, usableProcessors());
    m_maxStreamed = workers > 2 ? workers - 2 : 1;

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_exit = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN; // level-triggered: once written, every worker sees it
    event.data.ptr = nullptr;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_exit, &event);

    m_workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_sweeper = std::thread([this] { sweeperLoop(); });
}

ConnectionPool::~ConnectionPool()
{
    ::close(m_epoll);
    ::close(m_exit);
    ::close(m_stopFd);
}

void ConnectionPool::shutdown()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    // Requests under way end at their next wait.
    [[maybe_unused]] auto written = ::write(m_stopFd, &one, sizeof one);
    std::deque<Connection *> waiting;
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        waiting.swap(m_waiting);
    }
    for (Connection *connection : waiting)
        close(*connection);
    {
        std::unique_lock<std::mutex> lock(m_registryLock);
        // Armed connections go to a worker that closes them; the others end with their request
        // (one armed again by a request that was ending is taken at the next turn).
        while (!m_registry.empty()) {
            for (Connection *connection : m_registry)
                expire(*connection, Connection::Evicted);
            m_registryChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
        m_sweeperEnd = true;
    }
    m_registryChanged.notify_all();
    written = ::write(m_exit, &one, sizeof one);
    for (std::thread &worker : m_workers)
        worker.join();
    m_sweeper.join();
    m_server.m_pool = nullptr;
}

void ConnectionPool::adopt(int fd)
{
    // Never inherited by the media tools the routes start.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    const std::int64_t now = nowNs();
    connection->idleSince = now;
    connection->deadline = now + ns(m_limits.idleTimeout);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        connection->remoteIp = numericHost(address, length, connection->remotePort);
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        connection->localIp = numericHost(address, length, connection->localPort);
    {
        std::lock_guard<std::mutex> guard(m_registryLock);
        bool room = !stopping();
        if (room && m_registry.size() >= m_maxConnections) {
            // The longest idle connection goes, then the slowest head; when every one is under
            // way the new one waits for none of them.
            Connection *victim = nullptr;
            bool victimIdle = false;
            for (Connection *c : m_registry) {
                if (c->state.load() != Connection::Armed)
                    continue;
                const bool idle = !c->inHead.load();
                if (!victim || (idle && !victimIdle) || (idle == victimIdle
                        && (idle ? c->idleSince.load() < victim->idleSince.load() : c->deadline.load() < victim->deadline.load()))) {
                    victim = c;
                    victimIdle = idle;
                }
            }
            // The victim leaves the registry when a worker has closed it: the count may pass
            // the cap by the connections on their way out.
            room = victim && expire(*victim, Connection::Evicted);
        }
        if (!room) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            return;
        }
        m_registry.insert(connection.get());
    }
    Connection *added = connection.release();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = added;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        close(*added);
        return;
    }
    added->state.store(Connection::Armed, std::memory_order_release);
}

bool ConnectionPool::expire(Connection &connection, int to)
{
    int expected = Connection::Armed;
    if (!connection.state.compare_exchange_strong(expected, to))
        return false;
    // The end of the reading side is an event for the worker that will close it.
    ::shutdown(connection.fd, SHUT_RD);
    return true;
}

void ConnectionPool::workerLoop()
{
    for (;;) {
        epoll_event event{};
        const int count = ::epoll_wait(m_epoll, &event, 1, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || !event.data.ptr)
            return; // the end
        auto *connection = static_cast<Connection *>(event.data.ptr);
        // The thread that armed it publishes Armed right after its epoll call: until then the
        // connection still reads as Owned. Taking it after that store orders everything the
        // arming thread did, its epoll call included, before what this worker does.
        int state = connection->state.load(std::memory_order_acquire);
        for (;;) {
            if (state == Connection::Owned) {
                std::this_thread::yield();
                state = connection->state.load(std::memory_order_acquire);
            } else if (state == Connection::Armed) {
                if (connection->state.compare_exchange_weak(state, Connection::Owned, std::memory_order_acquire)) {
                    state = Connection::Owned;
                    break;
                }
            } else {
                break; // Expired or Evicted: won by the sweeper or the stop
            }
        }
        handle(*connection, state);
    }
}

void ConnectionPool::handle(Connection &c, int state)
{
    if (state == Connection::Expired) {
        replyAndClose(c, 408, "Request Timeout");
        return;
    }
    if (state == Connection::Evicted || stopping()) {
        close(c);
        return;
    }
    // Owned: what has arrived is read without waiting for more.
    bool ended = false;
    const std::size_t room = m_limits.maxHead + m_limits.prereadBody;
    while (c.unread() < room) {
        const std::size_t old = c.in.size();
        c.in.resize(old + kHeadChunk);
        const ssize_t n = ::recv(c.fd, c.in.data() + old, kHeadChunk, MSG_DONTWAIT);
        if (n > 0) {
            c.in.resize(old + std::size_t(n));
            if (std::size_t(n) < kHeadChunk)
                break;
            continue;
        }
        c.in.resize(old);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            ended = true;
        break;
    }
    for (;;) {
        if (!c.inHead.load(std::memory_order_relaxed) && c.unread() > 0) {
            c.deadline = nowNs() + ns(m_limits.headTimeout);
            c.inHead = true;
        }
        switch (complete(c)) {
        case Head::TooLarge:
            replyAndClose(c, 431, "Request Header Fields Too Large");
            return;
        case Head::Partial:
            if (ended)
                close(c);
            else
                arm(c);
            return;
        case Head::Complete:
            break;
        }
        if (c.streamed && !takeStreamSlot(c))
            return; // it waits for a slot, owned by nobody
        const bool keep = serve(c);
        if (c.streamed)
            releaseStreamSlot();
        if (!keep || stopping()) {
            close(c);
            return;
        }
        // What was read of the request goes; a pipelined next request stays and is served now.
        c.in.erase(0, c.consumed);
        c.consumed = 0;
        c.scanned = 0;
        c.head = 0;
        if (c.in.capacity() > kKeptBuffer && c.in.size() <= kKeptBuffer)
            c.in.shrink_to_fit();
        c.inHead = false;
        if (c.unread() == 0) {
            const std::int64_t now = nowNs();
            c.idleSince = now;
            c.deadline = now + ns(m_limits.idleTimeout);
            arm(c);
            return;
        }
    }
}

ConnectionPool::Head ConnectionPool::complete(Connection &c)
{
    const char *data = c.in.data() + c.consumed;
    const std::size_t size = c.unread();
    if (c.head == 0) {
        static const char kEnd[] = "\r\n\r\n";
        const std::size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
        const void *found = size > from ? ::memmem(data + from, size - from, kEnd, 4) : nullptr;
        if (!found) {
            c.scanned = size;
            return size > m_limits.maxHead ? Head::TooLarge : Head::Partial;
        }
        c.head = std::size_t(static_cast<const char *>(found) - data) + 4;
        if (c.head > m_limits.maxHead)
            return Head::TooLarge;
    }
    const Framing framing = framingOf(data, c.head);
    const bool streamed = framing.streamed || framing.length > m_limits.prereadBody;
    if (!streamed && size < c.head + framing.length)
        return Head::Partial; // the rest of a short body is on its way
    c.streamed = streamed;
    c.requestLength = framing.streamed ? 0 : c.head + framing.length;
    return Head::Complete;
}

bool ConnectionPool::takeStreamSlot(Connection &connection)
{
    std::lock_guard<std::mutex> guard(m_streamLock);
    // Once the server stops nothing waits: the request ends at once.
    if (stopping() || m_streamedRunning < m_maxStreamed) {
        ++m_streamedRunning;
        return true;
    }
    m_waiting.push_back(&connection);
    return false;
}

void ConnectionPool::releaseStreamSlot()
{
    // The slot passes to the oldest waiting request, served here.
    for (;;) {
        Connection *next = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_streamLock);
            --m_streamedRunning;
            if (!m_waiting.empty() && !stopping()) {
                next = m_waiting.front();
                m_waiting.pop_front();
                ++m_streamedRunning;
            }
        }
        if (!next)
            return;
        if (!serve(*next) || stopping()) {
            close(*next);
            continue;
        }
        next->in.erase(0, next->consumed);
        next->consumed = 0;
        next->scanned = 0;
        next->head = 0;
        next->inHead = false;
        if (next->unread() == 0) {
            const std::int64_t now = nowNs();
            next->idleSince = now;
            next->deadline = now + ns(m_limits.idleTimeout);
        }
        // A pipelined request (or the end of the idle wait) comes back through an event.
        arm(*next);
    }
}

bool ConnectionPool::serve(Connection &connection)
{
    if (stopping())
        return false;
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
    return ok && sent && !closed && !last && !stream.readFailed() && wholeRequestRead;
}

void ConnectionPool::arm(Connection &connection)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event) != 0) {
        close(connection);
        return;
    }
    // The last touch of this thread: from here on another worker may own it.
    connection.state.store(Connection::Armed, std::memory_order_release);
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
    {
        std::lock_guard<std::mutex> guard(m_registryLock);
        m_registry.erase(&connection);
        if (m_registry.empty())
            m_registryChanged.notify_all();
    }
    // After it left the registry: nobody else may shut the descriptor once its number is free.
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd); // also leaves the epoll set
    delete &connection;
}

void ConnectionPool::sweeperLoop()
{
    const auto every = std::clamp(std::min(m_limits.headTimeout, m_limits.idleTimeout) / 4,
                                  std::chrono::milliseconds(5), std::chrono::milliseconds(100));
    std::unique_lock<std::mutex> lock(m_registryLock);
    while (!m_sweeperEnd) {
        m_registryChanged.wait_for(lock, every);
        if (stopping())
            continue;
        const std::int64_t now = nowNs();
        for (Connection *c : m_registry) {
            if (c->state.load(std::memory_order_relaxed) != Connection::Armed || now < c->deadline.load())
                continue;
            expire(*c, c->inHead.load() ? Connection::Expired : Connection::Evicted);
        }
    }
}

HttpConnectionServer::HttpConnectionServer(HttpLimits limits)
    : m_limits(limits)
{
    set_tcp_nodelay(true);
    // The library's default shares the port with any other socket of this user that asks
    // (SO_REUSEPORT), which then takes a share of the new connections, and refuses a start
    // while connections this side ended still wait on the port. The port is the server's
    // alone, and free again as soon as it stops.
    set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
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

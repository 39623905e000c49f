/*
 * Accepts TCP connections on one port, checks the request head of each and then relays bytes
 * between the client and the library over a local socket pair. A single thread runs the epoll loop
 * in run() and owns every link; start() launches it, stop() wakes it through an eventfd and join()
 * waits for its end. Client bytes collect in head until the blank line, pass the Origin check and
 * then flow through ClientFrames into toServer. Library bytes flow through fromServer into
 * toClient, cut to whole frames once the upgrade is answered, so that a close frame can be put in
 * between two frames.
 */
#include "WsFront.h"

#include "HttpRoutes.h"
#include "OriginCheck.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The most one recv takes. All links share one buffer of this size, as each read copies its bytes
// out before the next.
constexpr std::size_t kChunk = 64 * 1024;
// A side is not read while this much of it waits for the other side to take it.
constexpr std::size_t kMaxPending = 2 * 1024 * 1024;
// Close frame, status 1002 (protocol error), no reason.
const char kProtocolErrorClose[] = {char(0x88), char(0x02), char(0x03), char(0xEA)};

// Builds a whole HTTP response. The body comes first because Content-Length needs its size in
// bytes; "Connection: close" fits refuse(), which ends the link after this text.
std::string answer(int status, const char *reason, const char *message)
{
    const std::string body = HttpRoutes::errorBody(status, message);
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason
        + "\r\nContent-Type: text/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Only the line's letters are lowered, so name must be given in lower case. For "Host: x" the
// colon is at 4, the length of "host", and the four letters are compared.
bool sameNameNoCase(const std::string &line, std::size_t colon, const char *name)
{
    if (std::strlen(name) != colon)
        return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return true;
}

// Every Origin of the request head must be allowed for the Host it addressed.
bool originAllowed(const std::string &head)
{
    // Origins are collected first and judged after the loop, because Host may come after Origin in
    // the head.
    std::vector<std::string> origins;
    std::string host;
    bool sawHost = false;
    // Starts at the end of the request line, so that line is not taken for a header. The caller's
    // text ends with the last header's line break, where at + 2 equals the size and the loop
    // stops.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t begin = at + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t value = colon + 1;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
                ++value;
            std::size_t valueEnd = line.size();
            while (valueEnd > value && (line[valueEnd - 1] == ' ' || line[valueEnd - 1] == '\t'))
                --valueEnd;
            const std::string text = line.substr(value, valueEnd - value);
            // An empty value names no origin (the HTTP side never sees one).
            if (sameNameNoCase(line, colon, "origin") && !text.empty())
                origins.push_back(text);
            else if (sameNameNoCase(line, colon, "host") && !sawHost) {
                // The first Host counts; a later one is ignored.
                host = text;
                sawHost = true;
            }
        }
        at = end;
    }
    // One refused origin is enough to refuse the request. Without any Origin there is nothing to
    // judge and the result is true.
    for (const std::string &origin : origins)
        if (!OriginCheck::allowed(origin, host))
            return false;
    return true;
}

// Gives the numeric address, so no name lookup can hold up the loop that calls this. Empty if
// either call fails.
std::string peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || getnameinfo(reinterpret_cast<sockaddr *>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

struct Link;

// What an epoll event names: one side of a link.
struct Side
{
    Link *link;
    bool client;
};

// One client connection and, after the upgrade request, its end of the socket pair. Both sides
// point back to the link and epoll holds pointers to the sides, so a Link must not move or be
// copied while it is watched.
struct Link
{
    Link() : clientSide{this, true}, serverSide{this, false} {}

    int client = -1;
    int server = -1; // our end of the pair; the library holds the other
    Side clientSide;
    Side serverSide;
    // The event masks last given to epoll; 0 means that the socket is not registered yet.
    std::uint32_t clientEvents = 0;
    std::uint32_t serverEvents = 0;
    std::string peer;
    // The time by which the request head must be complete; it no longer counts once the link is
    // open or closing.
    Clock::time_point deadline;
    bool open = false;         // the upgrade request went to the library
    bool serverHeadDone = false;
    bool raw = false;          // the library refused the upgrade: its answer passes as it is
    bool closing = false;      // closes once toClient is sent
    // The link is removed at the end of the loop's round; until then its events are skipped.
    bool dead = false;
    std::string head;
    std::string toServer;
    // Library bytes not yet passed on: an unfinished answer head or the beginning of a frame.
    std::string fromServer;
    std::string toClient;      // whole frames only (after the library's answer head)
    WsFront::ClientFrames frames;
};

} // namespace

// Copies client frames to out: a header only once it is whole, a payload in whatever parts arrive.
// m_header and m_payloadLeft keep the position between calls, so a frame may be split at any byte.
// On false, the frames before the bad one are already in out.
bool WsFront::ClientFrames::feed(const char *data, std::size_t length, std::string &out)
{
    while (length > 0) {
        if (m_payloadLeft > 0) {
            // The smaller value is chosen in 64 bits; it is at most length, so the cast loses
            // nothing.
            const std::size_t take = std::size_t(std::min<std::uint64_t>(m_payloadLeft, length));
            out.append(data, take);
            data += take;
            length -= take;
            m_payloadLeft -= take;
            continue;
        }
        m_header.push_back(*data++);
        --length;
        if (m_header.size() < 2)
            continue;
        const unsigned char second = static_cast<unsigned char>(m_header[1]);
        // The WebSocket standard requires a mask on client frames, so a clear mask bit is a
        // protocol error.
        if (!(second & 0x80))
            return false;
        const unsigned short code = second & 0x7f;
        // A code up to 125 is the length itself, 126 announces 2 more bytes and 127 announces 8.
        // With the 4 mask bytes a header takes 6, 8 or 14 bytes.
        const std::size_t extended = code == 126 ? 2 : code == 127 ? 8 : 0;
        if (m_header.size() < 2 + extended + 4)
            continue;
        std::uint64_t payload = code;
        if (extended) {
            payload = 0;
            // The length comes with its high byte first: bytes 0x01 0x00 give 1 * 256 + 0 = 256.
            for (std::size_t i = 0; i < extended; ++i)
                payload = (payload << 8) | static_cast<unsigned char>(m_header[2 + i]);
        }
        // The header leaves unchanged with its mask key, and the payload stays masked. With a
        // length of 0 the next byte starts a new header.
        out += m_header;
        m_header.clear();
        m_payloadLeft = payload;
    }
    return true;
}

// Counts the leading bytes that form whole frames. With 10 bytes, where the first frame has 2
// header and 5 payload bytes and the second needs more than the 3 left, the result is 7.
std::size_t WsFront::wholeFrames(const std::string &bytes)
{
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2)
            return at;
        const unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
        const unsigned code = second & 0x7f;
        const std::size_t extended = code == 126 ? 2 : code == 127 ? 8 : 0;
        // Unlike feed(), this accepts frames with or without a mask; the mask key adds 4 bytes.
        const std::size_t header = 2 + extended + ((second & 0x80) ? 4 : 0);
        if (bytes.size() - at < header)
            return at;
        std::uint64_t payload = code;
        if (extended) {
            payload = 0;
            for (std::size_t i = 0; i < extended; ++i)
                payload = (payload << 8) | static_cast<unsigned char>(bytes[at + 2 + i]);
        }
        // Compares with what is left instead of adding, as a 64-bit payload length could overflow
        // the sum. The check above keeps the subtraction from going below zero.
        if (payload > bytes.size() - at - header)
            return at;
        at += header + std::size_t(payload);
    }
}

// Tries one IPv6 socket that also takes IPv4, then plain IPv4. m_listener is set only if bind and
// listen both worked.
WsFront::WsFront(int port)
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    bool bound = false;
    if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        // A port in use is no reason for the IPv4 attempt: the socket is kept here, bound stays
        // false and it is closed below.
        if (!bound && errno != EADDRINUSE) {
            // A system without IPv6: every IPv4 address.
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        }
    }
    if (fd >= 0 && bound && ::listen(fd, 4096) == 0) {
        m_listener = fd;
    } else if (fd >= 0) {
        ::close(fd);
    }
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The thread uses both descriptors, so it must have ended before they are closed.
WsFront::~WsFront()
{
    stop();
    join();
    if (m_listener >= 0)
        ::close(m_listener);
    ::close(m_wake);
}

// Does nothing without a working listener or while a thread is still joinable. m_handOver is set
// before the thread starts, because run() calls it without a lock.
void WsFront::start(std::function<void(int, const std::string &)> handOver)
{
    if (!ok() || m_thread.joinable())
        return;
    m_handOver = std::move(handOver);
    m_thread = std::thread([this] { run(); });
}

// Makes the eventfd readable, which ends epoll_wait. Nothing reads the counter back, so the
// wake-up stays pending until the loop sees it.
void WsFront::stop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void WsFront::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void WsFront::run()
{
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Only the addresses of these two matter: they tell the listener's and the wake-up's events
    // from those that carry a Side.
    int listenerTag = 0;
    int wakeTag = 0;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &listenerTag;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, m_listener, &event);
    event.data.ptr = &wakeTag;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, m_wake, &event);

    // Keyed by address, so a pointer can be looked up without being followed, even after its link
    // is gone.
    std::unordered_map<Link *, std::unique_ptr<Link>> links;
    std::vector<char> buffer(kChunk);

    // Brings epoll in line with the wanted events and skips the system call when nothing changed.
    auto watch = [&](int fd, std::uint32_t &current, std::uint32_t wanted, Side *side) {
        if (fd < 0 || wanted == current)
            return;
        epoll_event change{};
        change.events = wanted;
        change.data.ptr = side;
        ::epoll_ctl(epoll, current == 0 && wanted != 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &change);
        current = wanted;
    };
    // Derives the events from the buffers. Once toServer holds 2 MiB the client is no longer
    // polled for input until the library takes some; toClient holds back the library in the same
    // way.
    auto update = [&](Link &link) {
        std::uint32_t client = EPOLLRDHUP;
        if (!link.closing && link.toServer.size() < kMaxPending)
            client |= EPOLLIN;
        if (!link.toClient.empty())
            client |= EPOLLOUT;
        watch(link.client, link.clientEvents, client, &link.clientSide);
        std::uint32_t server = 0;
        if (link.toClient.size() < kMaxPending)
            server |= EPOLLIN;
        if (!link.toServer.empty())
            server |= EPOLLOUT;
        watch(link.server, link.serverEvents, server | EPOLLRDHUP, &link.serverSide);
    };
    auto closeServer = [](Link &link) {
        if (link.server >= 0) {
            ::close(link.server); // the library reads the end of its stream
            // Events for the server side later in the same round see -1 and are skipped.
            link.server = -1;
        }
    };
    auto finish = [&](Link &link) {
        // Ends the link once what is owed to the client has left.
        closeServer(link);
        // From here the client is no longer polled for input. If toClient still holds bytes, dead
        // is set later, when the last of them is sent.
        link.closing = true;
        if (link.toClient.empty())
            link.dead = true;
    };
    auto protocolError = [&](Link &link) {
        // Drops the begun frame, so the close frame follows a whole one. Before the 101 answer, or
        // in raw mode, the client is not reading frames and gets no close frame.
        link.fromServer.clear();
        if (link.serverHeadDone && !link.raw)
            link.toClient.append(kProtocolErrorClose, sizeof kProtocolErrorClose);
        finish(link);
    };
    // Called only before the upgrade request is passed on, when toClient is still empty, so the
    // assignment loses nothing.
    auto refuse = [&](Link &link, const std::string &text) {
        link.toClient = text;
        finish(link);
    };

    auto readClient = [&](Link &link) {
        const ssize_t n = ::recv(link.client, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            link.dead = true;
            return;
        }
        // Input during closing is thrown away; the read above still notices when the client hangs
        // up.
        if (link.closing)
            return;
        if (link.open) {
            if (!link.frames.feed(buffer.data(), std::size_t(n), link.toServer))
                protocolError(link);
            return;
        }
        link.head.append(buffer.data(), std::size_t(n));
        const std::size_t end = link.head.find("\r\n\r\n");
        // The limit includes the blank line. A head that ends beyond it is longer than kMaxHead
        // too, so it is refused as well; a shorter unfinished head waits for more bytes.
        if (end == std::string::npos || end + 4 > kMaxHead) {
            if (link.head.size() > kMaxHead)
                refuse(link, answer(431, "Request Header Fields Too Large", "Request Header Fields Too Large"));
            return;
        }
        // end + 2 keeps the last header's line break and leaves out the blank line, as
        // originAllowed() expects.
        if (!originAllowed(link.head.substr(0, end + 2))) {
            refuse(link, answer(403, "Forbidden", "Cross-origin request refused"));
            return;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
            link.dead = true;
            return;
        }
        link.server = pair[0];
        // The loop closes only pair[0]; the other end is handed over with the peer's address.
        m_handOver(pair[1], link.peer);
        link.open = true;
        link.toServer = link.head.substr(0, end + 4);
        // Frames may have arrived right behind the head. They are copied before head is given up
        // and pass the same check as later input.
        const std::string rest = link.head.substr(end + 4);
        std::string().swap(link.head);
        if (!link.frames.feed(rest.data(), rest.size(), link.toServer))
            protocolError(link);
    };
    auto readServer = [&](Link &link) {
        const ssize_t n = ::recv(link.server, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // The end of the library's stream still lets toClient be sent first.
        if (n <= 0) {
            finish(link);
            return;
        }
        link.fromServer.append(buffer.data(), std::size_t(n));
        if (!link.serverHeadDone) {
            const std::size_t end = link.fromServer.find("\r\n\r\n");
            if (end == std::string::npos && link.fromServer.size() <= kMaxHead)
                return;
            link.serverHeadDone = true;
            // The 13 characters include the space after 101. Any other status, or a head without
            // an end within the limit, makes the link raw.
            link.raw = end == std::string::npos || link.fromServer.compare(0, 13, "HTTP/1.1 101 ") != 0;
            if (!link.raw) {
                // The answer head leaves fromServer, so that wholeFrames() starts at the first
                // frame.
                link.toClient.append(link.fromServer, 0, end + 4);
                link.fromServer.erase(0, end + 4);
            }
        }
        if (link.raw) {
            link.toClient += link.fromServer;
            link.fromServer.clear();
            return;
        }
        const std::size_t whole = wholeFrames(link.fromServer);
        link.toClient.append(link.fromServer, 0, whole);
        link.fromServer.erase(0, whole);
    };
    // False means the connection is broken; a full socket counts as success. bytes must not be
    // empty, as a send of 0 bytes would give false. MSG_NOSIGNAL turns a broken connection into an
    // error instead of a signal.
    auto writeTo = [](int fd, std::string &bytes) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.erase(0, std::size_t(n));
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    };

    std::vector<epoll_event> events(128);
    bool stopping = false;
    bool acceptPaused = false;
    auto nextSweep = Clock::now();
    while (!stopping) {
        // Without links and with accepting active, nothing is timed and the wait has no limit.
        // Otherwise it ends after 100 ms for the sweep below.
        const int count = ::epoll_wait(epoll, events.data(), int(events.size()), links.empty() && !acceptPaused ? -1 : 100);
        std::vector<Link *> touched;
        for (int i = 0; i < count; ++i) {
            void *tag = events[i].data.ptr;
            if (tag == &wakeTag) {
                stopping = true;
                continue;
            }
            if (tag == &listenerTag) {
                for (;;) {
                    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) {
                        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                            // Out of descriptors: the waiting connection stays in the backlog
                            // and the listener unwatched a moment, instead of waking this loop
                            // again and again.
                            epoll_event pause{};
                            pause.data.ptr = &listenerTag;
                            ::epoll_ctl(epoll, EPOLL_CTL_MOD, m_listener, &pause);
                            acceptPaused = true;
                        }
                        break;
                    }
                    auto link = std::make_unique<Link>();
                    link->client = fd;
                    link->peer = peerOf(fd);
                    link->deadline = Clock::now() + kHeadTimeout;
                    // Taken before the move, which leaves link empty.
                    Link *raw = link.get();
                    links.emplace(raw, std::move(link));
                    update(*raw);
                }
                continue;
            }
            const Side *side = static_cast<Side *>(tag);
            Link &link = *side->link;
            // Dead links are freed only after this loop, so the pointers of this round's events
            // still hold.
            if (link.dead)
                continue;
            const std::uint32_t happened = events[i].events;
            if (side->client) {
                if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))
                    readClient(link);
                if (!link.dead && (happened & EPOLLOUT) && !writeTo(link.client, link.toClient))
                    link.dead = true;
                if (!link.dead && link.closing && link.toClient.empty())
                    link.dead = true;
            } else if (link.server >= 0) {
                if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))
                    readServer(link);
                // readServer() may have closed this side, so it is checked again.
                if (!link.dead && link.server >= 0 && (happened & EPOLLOUT) && !writeTo(link.server, link.toServer))
                    finish(link);
            }
            touched.push_back(&link);
        }
        const auto now = Clock::now();
        if (now >= nextSweep) {
            nextSweep = now + std::chrono::milliseconds(100);
            if (acceptPaused) {
                epoll_event resume{};
                resume.events = EPOLLIN;
                resume.data.ptr = &listenerTag;
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, m_listener, &resume);
                acceptPaused = false;
            }
            for (auto &entry : links) {
                Link &link = *entry.second;
                // Excluding closing links keeps a refused client from being answered twice.
                if (!link.open && !link.closing && now >= link.deadline) {
                    refuse(link, answer(408, "Request Timeout", "Request Timeout"));
                    touched.push_back(&link);
                }
            }
        }
        for (Link *link : touched) {
            // A link is listed twice if both its sides had events, and the first pass may have
            // erased it.
            if (links.count(link) == 0)
                continue;
            if (!link->dead) {
                // Whatever became ready to leave goes at once; the rest waits for writability.
                if (!link->toClient.empty() && !writeTo(link->client, link->toClient))
                    link->dead = true;
                if (link->server >= 0 && !link->toServer.empty() && !writeTo(link->server, link->toServer))
                    finish(*link);
                if (link->closing && link->toClient.empty())
                    link->dead = true;
            }
            if (link->dead) {
                closeServer(*link);
                ::close(link->client);
                // Comes last, as the descriptors are read from the link. Closing them also takes
                // them out of epoll.
                links.erase(link);
            } else {
                update(*link);
            }
        }
    }
    // On stop the links close at once; bytes still queued are not sent.
    for (auto &entry : links) {
        closeServer(*entry.second);
        ::close(entry.second->client);
    }
    ::close(epoll);
}

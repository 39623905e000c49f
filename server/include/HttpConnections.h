#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

// What one connection and one request may take of the HTTP server.
struct HttpLimits
{
    // A request's head, and a body short enough to be read before a worker takes the request,
    // must arrive within this time of the request's first byte.
    std::chrono::milliseconds headTimeout{10000};
    // A connection without a request under way is closed after this time.
    std::chrono::milliseconds idleTimeout{30000};
    // A longer body is read by the worker: it ends when no byte comes for bodyGapTimeout, or
    // when, after bodyGrace, it arrives slower than bodyMinRate bytes per second on average.
    std::chrono::milliseconds bodyGapTimeout{30000};
    std::chrono::milliseconds bodyGrace{10000};
    std::size_t bodyMinRate = 16 * 1024;
    // An answer ends when its client takes none of it for this long.
    std::chrono::milliseconds writeTimeout{5000};
    // Over this many open connections the longest idle one is closed.
    std::size_t maxConnections = 4096;
    // A head longer than this is refused (431).
    std::size_t maxHead = 64 * 1024;
    // Bodies up to this size are read with the head, without holding a worker.
    std::size_t prereadBody = 64 * 1024;
    // Answers per connection; the last one closes it.
    std::size_t requestsPerConnection = 1000;
    // Worker threads; 0: one per processor the process may run on, at least 4. Requests beyond
    // them wait their turn: more workers than processors only slice the same time finer and
    // make every answer later.
    std::size_t workers = 0;
};

class ConnectionPool;

// The HTTP server with a connection layer of its own: every open connection waits in one
// epoll set; the worker that takes a connection's event reads what has arrived without
// waiting for more, and runs the request once its head (and a short body) is whole, reading a
// longer body under its own deadline; then the connection waits in the set again. Idle and
// slow connections therefore cost no worker, heads and short bodies arrive under a deadline
// (a sweeper thread ends the late ones), and keep-alive has no small limit. Answers are
// written in as few sends as they allow.
//
// The accept loop is the library's; its task queue is the connection layer. Stopping (closing
// the listener) ends every connection: reads and waits of requests under way fail at once, and
// the listen call returns only after every worker has finished.
class HttpConnectionServer : public httplib::Server
{
public:
    explicit HttpConnectionServer(HttpLimits limits = {});
    ~HttpConnectionServer() override;

    // bind_to_port with a listen backlog that absorbs bursts of new connections.
    bool bindTo(const std::string &host, int port);
    // Ends the listen loop, also before it has begun.
    void closeListener();

    const HttpLimits &limits() const { return m_limits; }

    // One request on a stream (for the connection layer).
    bool serveRequest(httplib::Stream &stream, bool closeConnection, bool &connectionClosed);

private:
    friend class ConnectionPool;
    bool process_and_close_socket(socket_t sock) override;

    HttpLimits m_limits;
    ConnectionPool *m_pool = nullptr; // the listen thread's, while it listens
};

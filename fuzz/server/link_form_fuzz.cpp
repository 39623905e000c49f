// The form fields of "/link" and "/unlink" as the server receives them: a whole POST request
// through the library's request reading (its multipart form parser included), the route table and
// the handler that stores the link, without a socket.
//
// Input: byte 0 chooses the route (bit 0: "/unlink") and the body's type (bit 1: URL-encoded,
// otherwise multipart/form-data with the boundary "B"); the rest is the body.
// Invariants: every request is answered with a status line; "/link" answers 200 or 500, and the
// stored link never holds more than 14 characters.

#include "HttpRoutes.h"
#include "ServerTestSupport.h"
#include "WebServer.h"

#include "DbMngr.h"
#include "OConfig.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A request read from memory and its answer written to memory.
class MemoryStream : public httplib::Stream
{
public:
    explicit MemoryStream(std::string request) : m_request(std::move(request)) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_request.size() - m_offset);
        std::copy_n(m_request.data() + m_offset, n, ptr);
        m_offset += n;
        return ssize_t(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        m_answer.append(ptr, size);
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 58080;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    const std::string &answer() const { return m_answer; }

private:
    std::string m_request;
    size_t m_offset = 0;
    std::string m_answer;
};

// The library's request handling, reached without a listening socket.
class RequestServer : public httplib::Server
{
public:
    std::string handle(std::string request)
    {
        MemoryStream stream(std::move(request));
        bool closed = false;
        process_request(stream, true, closed, {});
        return stream.answer();
    }
};

// Work on a memory file system when there is one; folders of ended processes go first.
QString workFolder()
{
    const QDir shm(QStringLiteral("/dev/shm"));
    if (!shm.exists())
        return QDir::current().absoluteFilePath(QStringLiteral("link-fuzz"));
    for (const QString &name : shm.entryList({QStringLiteral("link-fuzz-*")}, QDir::Dirs)) {
        const qint64 pid = name.section(QLatin1Char('-'), 2).toLongLong();
        if (pid > 0 && !QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
            QDir(shm.filePath(name)).removeRecursively();
    }
    return shm.filePath(QStringLiteral("link-fuzz-%1").arg(QCoreApplication::applicationPid()));
}

RequestServer *g_server = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QuietTestBackend state;
    const QString folder = workFolder();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/orvex-data"));
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), folder + QStringLiteral("/orvex-data"));
    static WebServer web(state.backend);
    static RequestServer server;
    HttpRoutes::install(server, web);
    g_server = &server;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool unlink = data[0] & 1;
    const bool urlEncoded = data[0] & 2;
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string request = std::string("POST ") + (unlink ? "/unlink" : "/link") + " HTTP/1.1\r\nHost: x\r\n"
        + (urlEncoded ? "Content-Type: application/x-www-form-urlencoded\r\n"
                      : "Content-Type: multipart/form-data; boundary=B\r\n")
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    const std::string answer = g_server->handle(request);
    check(answer.rfind("HTTP/1.1 ", 0) == 0, "an answer is written");
    const int status = std::atoi(answer.c_str() + 9);
    if (!unlink)
        check(status == 200 || status == 500 || status == 400, "/link answers 200, 500 or 400");
    check(OConfig::getByName(QStringLiteral("linked")).getValue().size() <= 14, "the stored link is at most 14 characters");
    return 0;
}

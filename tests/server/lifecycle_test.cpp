/*
 * Drives a WebServer through start and stop on real ports and checks what clients, the log and the
 * file system show afterwards. Most tests take the server from the shared fixture, start it on
 * free HTTP and WebSocket ports, bring it into a particular state with a client, then stop it and
 * check the outcome. Stopping is asynchronous: stop() returns while requests may still be running,
 * and done() marks the end, so tests either watch that signal or go through stopAndWait. The last
 * but one test builds its own server, because it examines what construction does to files already
 * on disk.
 */
#include "GQLWebSocketServer.h"
#include "ServerTestSupport.h"
#include "raw_connection.h"
#include "server_fixture.h"
#include "WsSubscriptions.h"
#include "test_support.h"
#include "ws_client.h"

#include "DbMngr.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

using LifecycleTest = ServerFixture;

// Creates an empty file along with any missing parent folders. Opening for writing is enough to
// create it, and the QFile destructor closes it.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

TEST_F(LifecycleTest, StopBeforeStartOnlyLogs)
{
    LogCapture log;
    int done = 0;
    QObject scope; // the connection ends with the test's locals
    QObject::connect(server.get(), &WebServer::done, &scope, [&] { ++done; });
    server->stop();
    // The condition is never true, so this wait runs out its 100 ms and gives an unwanted done()
    // time to show up before the count is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(log.contains("Server terminated"));
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(server->isActive());
}

TEST_F(LifecycleTest, TwentyRestartsRebindBothPortsAndServeSubscribers)
{
    LogCapture log;
    const int httpPort = freePort();
    const int wsPort = freeWebSocketPort();
    // Starts below zero so that a first connection id of 0 already passes the greater-than check.
    int lastId = -1;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(server->start(httpPort, wsPort)) << cycle;
        EXPECT_TRUE(server->isActive());
        WsTestClient client(wsPort);
        ASSERT_TRUE(client.waitConnected()) << cycle;
        client.start("1", "subscription { playerState { status } }");
        // The first message is awaited before the player changes, so the second one can be put
        // down to that change and not to the subscription starting.
        ASSERT_TRUE(client.waitMessages(1)) << cycle;
        player.change(gql::PlayerStatus::PLAY);
        ASSERT_TRUE(client.waitMessages(2)) << cycle;
        httplib::Client http("127.0.0.1", httpPort);
        ASSERT_TRUE(http.Get("/hi")) << cycle;
        // Connection ids keep growing across runs.
        const int id = GQLWebSocketServer::clientCounter.load() - 1;
        EXPECT_GT(id, lastId);
        lastId = id;
        // The client is still in scope here and has not unsubscribed, so the empty subscription
        // count below must come from the server's own shutdown.
        ASSERT_TRUE(stopAndWait(*server)) << cycle;
        EXPECT_FALSE(server->isActive());
        EXPECT_EQ(server->subscriptions().subscriptionCount(), 0u);
    }
    // Exact counts, one line per cycle: a thread that ended twice or a run that skipped its
    // shutdown would move a total away from 20.
    EXPECT_EQ(log.matching("Server terminated").size(), 20);
    EXPECT_EQ(log.matching("WebSocketServer stopped, bye").size(), 20);
    EXPECT_EQ(log.matching("Server done").size(), 20);
    EXPECT_EQ(log.matching("Server listening on port").size(), 20);
}

TEST_F(LifecycleTest, StartWaitsForTheRequestInFlight)
{
    const int httpPort = freePort();
    const int wsPort = freeWebSocketPort();
    ASSERT_TRUE(server->start(httpPort, wsPort));
    // The gate has to be closed before the request goes out, otherwise the query could finish
    // before stop() is called.
    root->closeSlowGate();
    auto slow = std::async(std::launch::async, [httpPort] {
        httplib::Client http("127.0.0.1", httpPort);
        // Longer than the 20 s allowed for done() below, so the client does not give up on the
        // held request first.
        http.set_read_timeout(30, 0);
        auto res = http.Post("/", R"({"query":"{ me }"})", "application/json");
        return res ? res->body : std::string("no answer");
    });
    // Without this wait stop() could come before the request has reached the resolver, and nothing
    // would be in flight to wait for.
    ASSERT_TRUE(waitUntil([&] { return root->slowInFlight() == 1; }));

    bool done = false;
    QObject scope; // the connection ends with the test's locals
    QObject::connect(server.get(), &WebServer::done, &scope, [&] { done = true; });
    server->stop();
    // The stopped run still serves its request: no new start until done.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(done);
    EXPECT_TRUE(server->isActive());
    EXPECT_FALSE(server->start(httpPort, wsPort));

    // Releasing the query lets the stopped run finish: the client gets its complete answer, done()
    // arrives, and the same two ports can be started again.
    root->openSlowGate();
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    EXPECT_EQ(slow.get(), R"({"data":{"me":"me"}})");
    EXPECT_FALSE(server->isActive());
    ASSERT_TRUE(server->start(httpPort, wsPort));
}

TEST_F(LifecycleTest, QuickStopEndsBothThreads)
{
    // No client connects and nothing is awaited between start and stop, so the stop may reach the
    // threads while they are still coming up. Five rounds give that timing several chances.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(server->start(freePort(), freePort()));
        ASSERT_TRUE(stopAndWait(*server, 10000)) << i;
    }
}

TEST_F(LifecycleTest, TakenHttpPortFailsTheStart)
{
    LogCapture log;
    QTcpServer blocker;
    // Port 0 lets the system choose a free port, which the blocker then holds while the server
    // tries to bind it.
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv6, 0));
    const int httpPort = blocker.serverPort();
    EXPECT_FALSE(server->start(httpPort, freePort()));
    EXPECT_FALSE(server->isActive());
    EXPECT_TRUE(log.contains("Cannot bind the HTTP port"));
    blocker.close();
    // The same server object is started again on the same port: a failed start must leave nothing
    // behind that prevents a later one.
    ASSERT_TRUE(server->start(httpPort, freePort()));
    httplib::Client http("127.0.0.1", httpPort);
    auto hi = http.Get("/hi");
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->status, 200);
}

TEST_F(LifecycleTest, ThePortIsTheServersAloneAndFreeAgainWhileItsLastConnectionsWait)
{
    // A connection ended by this side keeps the port in its closing wait for a minute: a start
    // right after must still bind it.
    const int httpPort = freePort();
    {
        QTcpServer earlier;
        ASSERT_TRUE(earlier.listen(QHostAddress::Any, quint16(httpPort)));
        RawConnection client(httpPort);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(earlier.waitForNewConnection(10000));
        QTcpSocket *accepted = earlier.nextPendingConnection();
        accepted->close(); // this side ends first: its end of the port waits
        ASSERT_TRUE(client.waitClosed());
    }
    ASSERT_TRUE(server->start(httpPort, freePort()));

    // While it listens, no other socket shares the port (the kernel would hand it a share of
    // the new connections).
    const int other = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    // Sharing through SO_REUSEPORT needs the option on both sockets. With it set on this one, the
    // bind below would succeed if the listener had set it too, so a failure shows that the server
    // keeps the port to itself.
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(quint16(httpPort));
    address.sin6_addr = in6addr_any;
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(other);

    httplib::Client http("127.0.0.1", httpPort);
    auto hi = http.Get("/hi");
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->status, 200);
}

TEST_F(LifecycleTest, TakenWebSocketPortLeavesHttpRunning)
{
    LogCapture log;
    const int wsPort = freeWebSocketPort();
    // Occupies the WebSocket port for the whole test, so the server's own WebSocket side cannot
    // get it while the HTTP side can still start.
    GQLWebSocketServer holder(wsPort);
    ASSERT_TRUE(holder.isReady());
    const int httpPort = freePort();
    ASSERT_TRUE(server->start(httpPort, wsPort));
    EXPECT_TRUE(log.contains("WebSocketServer error: no context created"));
    httplib::Client http("127.0.0.1", httpPort);
    ASSERT_TRUE(http.Get("/hi"));
    // The run must also stop cleanly with only its HTTP half working. The second message is looked
    // for once the run has ended.
    ASSERT_TRUE(stopAndWait(*server));
    EXPECT_TRUE(log.contains("WebSocketServer cannot start: init failed"));
}

TEST_F(LifecycleTest, RestoreCallbackEmitsRestartRequest)
{
    // The test has not started the server, so the callback must be in place before any start.
    ASSERT_NE(root->restoreCallback(), nullptr);
    bool restart = false;
    QObject scope; // the connection ends with the test's locals
    QObject::connect(server.get(), &WebServer::restartRequest, &scope, [&] { restart = true; });
    std::thread worker([&] { root->restoreCallback()(); });
    worker.join();
    // The receiver lives in the test's thread. A signal emitted on the worker is queued to it, so
    // joining the worker is not enough and the flag needs a wait.
    EXPECT_TRUE(waitUntil([&] { return restart; }));
}

TEST(WebServerConstruction, RemovesUploadLeftoversOfTheDataFolder)
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + QStringLiteral("/data/");
    QDir().mkpath(data + "media");
    // The folder must be set and filled before the server is constructed, since the clean-up
    // happens during construction.
    dbMngr.setSysDataDir(data);
    touch(data + "projects/uploading_1.tmp");
    touch(data + "media/uploading_2.tmp");
    // Two files that must survive: this one matches by name but lies one folder deeper, the next
    // lies in the right folder but lacks the uploading prefix. Hence two removals out of four
    // files.
    touch(data + "projects/5/uploading_3.tmp");
    touch(data + "projects/keep.tmp");
    LogCapture log;
    {
        auto root = std::make_shared<TestRoot>();
        WebServer server(makeBackend(root));
    }
    EXPECT_FALSE(QFile::exists(data + "projects/uploading_1.tmp"));
    EXPECT_FALSE(QFile::exists(data + "media/uploading_2.tmp"));
    EXPECT_TRUE(QFile::exists(data + "projects/5/uploading_3.tmp"));
    EXPECT_TRUE(QFile::exists(data + "projects/keep.tmp"));
    EXPECT_EQ(log.matching("Remove tmp file").size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Remove tmp file %1 -> true").arg(data + "projects/uploading_1.tmp")));
}

// A stop ends every connection: an upload whose body is still coming ends with its temporary
// file removed and nothing stored, an idle keep-alive connection is closed, and done() comes
// once the workers have finished.
TEST_F(LifecycleTest, StopEndsASlowUploadAndIdleConnections)
{
    // Deadlines far away: only the stop can end the upload.
    HttpLimits limits;
    limits.bodyGrace = std::chrono::minutes(10);
    limits.bodyGapTimeout = std::chrono::minutes(10);
    limits.idleTimeout = std::chrono::minutes(10);
    server->setHttpLimits(limits);
    const int httpPort = freePort();
    ASSERT_TRUE(server->start(httpPort, freeWebSocketPort()));
    const QString midi = dataDir() + QStringLiteral("/midi");
    QDir().mkpath(midi);

    // This connection gets one complete answer and then stays open without sending anything more,
    // which makes it an idle keep-alive connection.
    RawConnection idle(httpPort);
    ASSERT_TRUE(idle.send("GET /hi HTTP/1.1\r\nHost: x\r\n\r\n"));
    RawAnswer answer;
    ASSERT_TRUE(idle.readAnswer(answer));

    RawConnection upload(httpPort);
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"midi_file\"; filename=\"a.mid\"\r\n"
                             "Content-Type: audio/midi\r\n\r\nMThd";
    // The head announces 1000000 bytes but only a little over 100000 are sent, so the server keeps
    // waiting for the rest of the body.
    ASSERT_TRUE(upload.send("POST /upload_midi HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                            "Content-Length: 1000000\r\n\r\n" + part + std::string(100000, 'm')));
    // The temporary file shows that the upload is being written, so the stop interrupts it midway
    // and not before it began.
    ASSERT_TRUE(waitUntil([&] {
        return !QDir(midi).entryList({QStringLiteral("uploading*.tmp")}, QDir::Files).isEmpty();
    }));

    ASSERT_TRUE(stopAndWait(*server));
    // The listing has no name filter: it covers a leftover temporary file as well as a truncated
    // upload stored under its final name.
    EXPECT_TRUE(QDir(midi).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(upload.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
}

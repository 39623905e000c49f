// The HTTP connection layer on real sockets: keep-alive and pipelining, deadlines for heads and
// bodies, idle and slow connections that hold no worker, the cap on open connections.
#include "HttpConnections.h"
#include "ServerTestSupport.h"
#include "raw_connection.h"
#include "server_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kHi = "Hi, I'm a Orvex and I'm connected.";

std::string get(const std::string &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string postJson(const std::string &body)
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ConnectionTest : public ServerFixture
{
protected:
    bool startWith(const HttpLimits &limits)
    {
        server->setHttpLimits(limits);
        return startServer();
    }

    // A request on a connection of its own, answered.
    RawAnswer ask(const std::string &request)
    {
        RawConnection connection(httpPort);
        RawAnswer answer;
        EXPECT_TRUE(connection.send(request));
        EXPECT_TRUE(connection.readAnswer(answer)) << request;
        return answer;
    }
};

} // namespace

TEST_F(ConnectionTest, KeepAliveServesManyAnswersAndPipelinedRequests)
{
    HttpLimits limits;
    limits.requestsPerConnection = 30;
    ASSERT_TRUE(startWith(limits));

    RawConnection kept(httpPort);
    ASSERT_TRUE(kept.connected());
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(kept.send(get("/hi"))) << i;
        RawAnswer answer;
        ASSERT_TRUE(kept.readAnswer(answer)) << i;
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, kHi);
        EXPECT_EQ(answer.header("connection"), i == 29 ? "close" : "") << i;
    }
    EXPECT_TRUE(kept.waitClosed());

    // Four requests in one send, one of them split across the next send: answered in order.
    RawConnection pipelined(httpPort);
    const std::string all = get("/hi") + postJson(R"({"query":"{ transfer_mode }"})") + get("/nope")
        + postJson(R"({"query":"mutation { stop }"})");
    ASSERT_TRUE(pipelined.send(all.substr(0, all.size() - 20)));
    ASSERT_TRUE(pipelined.send(all.substr(all.size() - 20)));
    const std::vector<std::pair<int, std::string>> expected = {
        {200, kHi},
        {200, R"({"data":{"transfer_mode":true}})"},
        {404, R"({"error": 404, "message": ""})"},
        {200, R"({"data":{"stop":true}})"},
    };
    for (const auto &[status, body] : expected) {
        RawAnswer answer;
        ASSERT_TRUE(pipelined.readAnswer(answer)) << body;
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body, body);
    }
    EXPECT_EQ(root->calls(), QStringList{QStringLiteral("stop")});

    // A body no route reads is not taken for the next request: the connection ends instead.
    RawConnection unread(httpPort);
    const std::string inner = "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(unread.send("GET /hi HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner));
    RawAnswer answer;
    ASSERT_TRUE(unread.readAnswer(answer));
    EXPECT_EQ(answer.body, kHi);
    EXPECT_TRUE(unread.waitClosed());
    EXPECT_EQ(unread.buffered().find("404"), std::string::npos);
}

TEST_F(ConnectionTest, SlowHeadsAreCutAtTheirDeadlineAndIdleConnectionsClose)
{
    HttpLimits limits;
    limits.headTimeout = 300ms;
    limits.idleTimeout = 300ms;
    ASSERT_TRUE(startWith(limits));

    RawConnection partial(httpPort);
    ASSERT_TRUE(partial.send("GET /hi HTTP/1.1\r\nHost: x\r\n"));
    RawAnswer answer;
    ASSERT_TRUE(partial.readAnswer(answer));
    EXPECT_EQ(answer.status, 408);
    EXPECT_EQ(answer.header("content-type"), "text/json");
    EXPECT_EQ(answer.body, R"({"error": 408, "message": "Request Timeout"})");
    EXPECT_TRUE(partial.waitClosed());

    // A line now and then does not move the deadline: it runs from the head's first byte.
    RawConnection trickle(httpPort);
    ASSERT_TRUE(trickle.send("GET /hi HTTP/1.1\r\n"));
    int lines = 0;
    while (lines < 100 && !trickle.closedWithin(100)) {
        trickle.send("X-Pad: 1\r\n");
        ++lines;
    }
    EXPECT_LT(lines, 100);

    // A connection that sends nothing is closed without an answer.
    RawConnection idle(httpPort);
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_TRUE(idle.buffered().empty());

    EXPECT_EQ(ask(get("/hi")).body, kHi);
}

TEST_F(ConnectionTest, SlowBodiesAreCutAndFastLongOnesServed)
{
    HttpLimits limits;
    limits.bodyGrace = 200ms;
    limits.bodyMinRate = 1024;
    ASSERT_TRUE(startWith(limits));

    // Longer than what is read with the head: a worker reads it, under the rate's deadline.
    RawConnection slow(httpPort);
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{"));
    int bytes = 0;
    while (bytes < 200 && !slow.closedWithin(50)) {
        slow.send(" ");
        ++bytes;
    }
    EXPECT_LT(bytes, 200);
    EXPECT_EQ(slow.buffered().rfind("HTTP/1.1 400", 0), 0u) << slow.buffered();

    std::string padded = R"({"query":"{ transfer_mode }"})";
    padded.append(100000 - padded.size(), ' ');
    const RawAnswer fast = ask(postJson(padded));
    EXPECT_EQ(fast.status, 200);
    EXPECT_EQ(fast.body, R"({"data":{"transfer_mode":true}})");
}

// Two workers; hundreds of idle connections, slow heads and slow bodies stay open while a new
// client's query and mutation are answered.
TEST_F(ConnectionTest, IdleAndSlowConnectionsLeaveTheWorkersFree)
{
    HttpLimits limits;
    limits.workers = 2;
    limits.headTimeout = 600s;
    limits.idleTimeout = 600s;
    limits.bodyGrace = 600s;
    limits.bodyGapTimeout = 600s;
    ASSERT_TRUE(startWith(limits));

    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RawConnection>(httpPort));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 15; ++i) {
        slow.push_back(std::make_unique<RawConnection>(httpPort));
        ASSERT_TRUE(slow.back()->send("GET /hi HTTP/1.1\r\nHost: x\r\n"));
    }
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawConnection>(httpPort));
        ASSERT_TRUE(slow.back()->send("POST /link HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\nx"));
    }

    EXPECT_EQ(ask(get("/hi")).body, kHi);
    EXPECT_EQ(ask(postJson(R"({"query":"{ transfer_mode }"})")).body, R"({"data":{"transfer_mode":true}})");
    EXPECT_EQ(ask(postJson(R"({"query":"mutation { setConfig(name: \"a\", value: \"b\") }"})")).body,
              R"({"data":{"setConfig":true}})");
    EXPECT_EQ(root->calls(), QStringList{QStringLiteral("setConfig a=b")});
    httplib::Client client("127.0.0.1", httpPort);
    auto hi = client.Get("/hi");
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->body, kHi);

    // The idle connections were held, not dropped: the first and the last still serve.
    for (RawConnection *connection : {idle.front().get(), idle.back().get()}) {
        ASSERT_TRUE(connection->send(get("/hi")));
        RawAnswer answer;
        ASSERT_TRUE(connection->readAnswer(answer));
        EXPECT_EQ(answer.body, kHi);
    }
}

TEST_F(ConnectionTest, TheLongestIdleConnectionMakesRoomForANewOne)
{
    HttpLimits limits;
    limits.maxConnections = 8;
    ASSERT_TRUE(startWith(limits));

    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 8; ++i) {
        open.push_back(std::make_unique<RawConnection>(httpPort));
        ASSERT_TRUE(open.back()->send(get("/hi")));
        RawAnswer answer;
        ASSERT_TRUE(open.back()->readAnswer(answer)) << i;
    }
    EXPECT_EQ(ask(get("/hi")).body, kHi);
    // The server counts a connection idle from when its worker is done with it: on a loaded
    // machine a worker may come back to the first connection after the next ones, so the one
    // that goes is one of the older ones, never the newest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int closed = -1;
    while (closed < 0 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i + 1 < int(open.size()) && closed < 0; ++i) {
            if (open[std::size_t(i)]->closedWithin(5))
                closed = i;
        }
    }
    EXPECT_GE(closed, 0);
    ASSERT_TRUE(open.back()->send(get("/hi")));
    RawAnswer answer;
    ASSERT_TRUE(open.back()->readAnswer(answer));
    EXPECT_EQ(answer.body, kHi);
}

TEST_F(ConnectionTest, OversizedHeadsAreRefused)
{
    ASSERT_TRUE(startWith(HttpLimits()));
    RawConnection big(httpPort);
    ASSERT_TRUE(big.send("GET /hi HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n"));
    RawAnswer answer;
    ASSERT_TRUE(big.readAnswer(answer));
    EXPECT_EQ(answer.status, 431);
    EXPECT_EQ(answer.body, R"({"error": 431, "message": "Request Header Fields Too Large"})");
    EXPECT_TRUE(big.waitClosed());
}

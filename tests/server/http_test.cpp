#include "HttpRoutes.h"
#include "ServerTestSupport.h"
#include "server_fixture.h"
#include "WebServer.h"
#include "raw_http.h"
#include "test_support.h"

#include "OConfig.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <thread>

namespace {

class HttpServerTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the steps below build on it. A failed ASSERT in SetUp
        // makes GoogleTest skip the test body, so no test meets a null client.
        ServerFixture::SetUp();
        // The manager's web files beside the program, as the installed program has them.
        const QString www = QCoreApplication::applicationDirPath() + QStringLiteral("/var/www");
        // QFile does not create folders, so the path has to exist before the open below. mkpath
        // also succeeds when it is already there from an earlier run.
        QDir().mkpath(www);
        QFile index(www + QStringLiteral("/index.html"));
        // WriteOnly truncates, so a rerun leaves exactly this one line, which
        // ManagerRedirectsAndFiles compares in full.
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("<html>manager</html>\n");
        index.close();
        ASSERT_TRUE(startServer());
        client = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
        client->set_read_timeout(30, 0);
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the client goes before the fixture takes down what it talks to.
        client.reset();
        ServerFixture::TearDown();
    }

    // The Result is false on a transport error, and reading through it is only valid after that
    // check, hence the ASSERT_TRUE before each use.
    httplib::Result post(const std::string &body) { return client->Post("/", body, "application/json"); }

    std::unique_ptr<httplib::Client> client;
};

// Text that is not a JSON object gives an empty object, so contains("errors") is false for it.
QJsonObject parsed(const std::string &body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

} // namespace

TEST_F(HttpServerTest, GreetingRecordAndUnknownPaths)
{
    auto hi = client->Get("/hi");
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->status, 200);
    EXPECT_EQ(hi->body, "Hi, I'm a Orvex and I'm connected.");
    EXPECT_EQ(hi->get_header_value("Content-Type"), "text/plain");
    // httplib serves HEAD from the GET handlers, so /hi needs no route of its own for this.
    auto head = client->Head("/hi");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);

    auto nope = client->Get("/nope");
    ASSERT_TRUE(nope);
    EXPECT_EQ(nope->status, 404);
    EXPECT_EQ(nope->get_header_value("Content-Type"), "text/json");
    // Error bodies are compared byte for byte, including the space after each colon and comma;
    // GraphQL answers are compact instead.
    EXPECT_EQ(nope->body, R"({"error": 404, "message": ""})");

    // Until setVirtualJson is called the route still exists: it answers 200 with an empty body,
    // not 404.
    auto empty = client->Get("/virtual");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->body, "");
    EXPECT_EQ(empty->get_header_value("Content-Type"), "application/json");
    // The text comes back unchanged, indentation and final newline included, so it is not parsed
    // and written anew.
    server->setVirtualJson(QStringLiteral("{\n    \"name\": \"OXVnAB\"\n}\n"));
    EXPECT_EQ(client->Get("/virtual")->body, "{\n    \"name\": \"OXVnAB\"\n}\n");

    // The file API's refusals answer in JSON too.
    auto later = client->Get("/waveform?track_id=MQ==");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 500);
    EXPECT_EQ(later->body, R"({"error": 500, "message": "No track found"})");
}

TEST_F(HttpServerTest, TransferModeRoutesEmitButDoNotChangeTheMode)
{
    // Atomic because the direct connection runs the lambda on whichever thread emits the signal,
    // not on the test's. Declared before scope, so it is destroyed after the connection is gone.
    std::atomic<int> disable{0};
    QObject scope; // the connection ends with the test's locals
    // A queued connection would wait for this thread's event loop, which does not run here, and
    // the count would still be 0 at the check.
    QObject::connect(server.get(), &WebServer::requestTransferDisable, &scope, [&] { ++disable; },
                     Qt::DirectConnection);
    EXPECT_EQ(client->Get("/transfer_mode")->body, "true");
    EXPECT_EQ(client->Get("/exit_transfer_mode")->body, "false");
    EXPECT_EQ(disable.load(), 1);
    // Nothing connected to the signal calls enableTransfer, so the mode is still on although the
    // route before answered "false".
    EXPECT_EQ(client->Get("/transfer_mode")->body, "true");
}

TEST_F(HttpServerTest, ManagerRedirectsAndFiles)
{
    struct Case { const char *path; const char *location; };
    // The query string is dropped, a path with a file keeps its tail, and one without a file goes
    // to the folder itself. With a segment before "static" only that segment is removed:
    // /manager/settings/static/logo.png goes to /manager/static/logo.png, a path of the same form
    // as the fourth case.
    const Case cases[] = {
        {"/manager", "/manager-data/"},
        {"/manager/", "/manager-data/"},
        {"/manager?x=1", "/manager-data/"},
        {"/manager/static/js/a.js", "/manager-data/static/js/a.js"},
        {"/manager/settings/static/logo.png", "/manager/static/logo.png"},
        {"/manager/logo.png", "/manager-data/logo.png"},
        {"/manager/settings", "/manager-data/"},
    };
    for (const Case &c : cases) {
        // The client does not follow redirects by default, so the 302 itself is seen.
        auto res = client->Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 302) << c.path;
        EXPECT_EQ(res->get_header_value("Location"), c.location) << c.path;
    }
    // A CR/LF smuggled in percent-encoded never reaches a header.
    const RawReply smuggled = rawExchange(httpPort, "GET /manager/static/a%0d%0aX-Evil:%201 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Decoded, %0d%0a would end the Location line and start a header named X-Evil. Either status
    // will do; what counts is that the name appears nowhere in the reply, headers or body.
    EXPECT_TRUE(smuggled.status() == 302 || smuggled.status() == 404) << smuggled.bytes.toStdString();
    EXPECT_FALSE(smuggled.bytes.contains("X-Evil"));

    auto index = client->Get("/manager-data/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->body, "<html>manager</html>\n");
    // Sent raw so that the ".." steps reach the server as written.
    const RawReply escape = rawExchange(httpPort, "GET /manager-data/../../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(escape.status(), 404);
    EXPECT_FALSE(escape.bytes.contains("root:"));
}

TEST_F(HttpServerTest, LinkAndUnlink)
{
    // The id is 18 characters long and only the first 14 are stored: OXSn12345678901234 becomes
    // OXSn1234567890.
    auto ok = client->Post("/link", httplib::MultipartFormDataItems{{"id", "OXSn12345678901234", "", ""}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"status":"ok"})");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(OConfig::getByName("linked").getValue(), QStringLiteral("OXSn1234567890"));
    // Read from the file itself rather than through OConfig: the link is on disk, under a single
    // key.
    EXPECT_EQ(QSettings(dataDir() + "/config.ini", QSettings::IniFormat).allKeys().filter("linked").size(), 1);

    auto other = client->Post("/link", httplib::MultipartFormDataItems{{"id", "OXRn1", "", ""}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 500);
    EXPECT_EQ(other->body, R"({"error": 500, "message": "incompatible devices"})");
    auto plain = client->Post("/link", "id=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, R"({"error": 500, "message": "No id sent"})");
    // Neither refused request has touched the link stored before.
    EXPECT_EQ(OConfig::getByName("linked").getValue(), QStringLiteral("OXSn1234567890"));

    auto unlink = client->Post("/unlink", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(unlink);
    EXPECT_EQ(unlink->body, R"({"status":"ok"})");
    // QString compares null and empty as equal, so this holds for a cleared value of either kind.
    EXPECT_EQ(OConfig::getByName("linked").getValue(), QString());
}

TEST_F(HttpServerTest, OversizedAndChunkedPlainBodiesAreRefusedUnread)
{
    // Only the headers are sent, so a reply can come only if the server decides from
    // Content-Length. It must then close the connection, as body bytes arriving later would be
    // taken for the next request.
    const RawReply big = rawExchange(httpPort, "POST /link HTTP/1.1\r\nHost: x\r\nContent-Length: 20000000\r\n\r\n");
    EXPECT_EQ(big.status(), 413);
    EXPECT_TRUE(big.closedByServer);
    EXPECT_EQ(big.body(), R"({"error": 413, "message": "Payload Too Large"})");

    // GraphQL requests have a lower cap than the other plain bodies.
    const std::string graphql = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(HttpRoutes::kMaxGraphQLBody + 1) + "\r\n\r\n";
    const RawReply bigQuery = rawExchange(httpPort, QByteArray::fromStdString(graphql));
    EXPECT_EQ(bigQuery.status(), 413);
    EXPECT_TRUE(bigQuery.closedByServer);
    // The same size sent to /link, this time with the whole body. The handler's own 500 in place
    // of 413 shows that the lower cap belongs to "/" alone.
    const std::string linkRequest = "POST /link HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(HttpRoutes::kMaxGraphQLBody + 1)
        + "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + std::string(HttpRoutes::kMaxGraphQLBody + 1, 'x');
    EXPECT_EQ(rawExchange(httpPort, QByteArray::fromStdString(linkRequest), 30000).status(), 500); // "No id sent": read, not refused

    // A chunked body announces no length to compare with the cap, hence 411 (Length Required). The
    // closing zero chunk is left out, so a server that read to the end of the body would still be
    // waiting.
    const RawReply chunked = rawExchange(httpPort, "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    EXPECT_EQ(chunked.status(), 411);
    EXPECT_TRUE(chunked.closedByServer);

    // A body within the limit is served as before, keep-alive included.
    auto hi = client->Get("/hi");
    ASSERT_TRUE(hi);
    auto link = client->Post("/", R"({"query":"{ transfer_mode }"})", "application/json");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->status, 200);
}

TEST_F(HttpServerTest, GraphQLAnswers)
{
    LogCapture log;
    auto res = post(R"({"query":"{ transfer_mode }"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, R"({"data":{"transfer_mode":true}})");

    // A syntax error in the document, a body that is not JSON and a missing query all give the
    // same generic message; the detail goes to the log.
    for (const char *body : {R"({"query":"{ transfer_mode "})", "not json", R"({"variables":{}})"}) {
        auto bad = post(body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 500) << body;
        EXPECT_EQ(bad->body, R"({"error": 500, "message": "Generic server error"})") << body;
    }
    EXPECT_TRUE(log.contains("Server error (std::runtime_error)"));

    // This document parses but names a field the schema lacks, so it is a GraphQL error inside a
    // 200 answer, unlike the failures above.
    auto unknown = post(R"({"query":"{ nothing }"})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 200);
    EXPECT_TRUE(parsed(unknown->body).contains("errors"));

    // Of several operations the request names the one to run; one alone runs whatever its name.
    auto named = post(R"({"query":"query A { me } query B { transfer_mode }","operationName":"B"})");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->body, R"({"data":{"transfer_mode":true}})");
    auto single = post(R"({"query":"query A { transfer_mode }","operationName":"Other"})");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->body, R"({"data":{"transfer_mode":true}})");
}

TEST_F(HttpServerTest, GraphQLVariablesReachTheResolver)
{
    // call is the text the test root records for the resolver call, or nullptr when the resolver
    // must not run at all.
    struct Case { const char *variables; const char *call; bool errors; };
    // IDs travel as base64: "MTI=" is "12", so the first case records "setStartOffset 12 120". An
    // explicit null for the nullable Int is passed on as null, not refused.
    const Case cases[] = {
        {R"({"p":"MTI=","m":120})", "setStartOffset 12 120", false},
        {R"({"p":"MTI=","m":120.5})", nullptr, true},    // a Float is not an Int
        {R"({"p":"MTI=","m":null})", "setStartOffset 12 null", false},
        {R"([1,2])", nullptr, true},                       // as an array: no variables at all
    };
    for (const Case &c : cases) {
        const std::string body = std::string(R"({"query":"mutation($p: ID!, $m: Int) { setStartOffset(project_id: $p, millis: $m) }","variables":)") + c.variables + "}";
        // The record grows over the loop, so each case is measured against the count before it.
        const int before = root->calls().size();
        auto res = post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << c.variables;
        EXPECT_EQ(parsed(res->body).contains("errors"), c.errors) << res->body;
        if (c.call) {
            // ASSERT, not EXPECT, because last() must not be called on an empty list.
            ASSERT_EQ(root->calls().size(), before + 1);
            EXPECT_EQ(root->calls().last(), QString::fromLatin1(c.call));
        } else {
            EXPECT_EQ(root->calls().size(), before);
        }
    }
}

TEST_F(HttpServerTest, TransferGateLetsOnlyTheTransferModeQueryThrough)
{
    server->enableTransfer(false);
    // Passing takes both the exact operationName and a document that asks for transfer_mode alone.
    // The document is unnamed here, which is fine since a single operation runs whatever name is
    // sent.
    auto allowed = post(R"({"operationName":"transfer_mode","query":"{ transfer_mode }"})");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    EXPECT_EQ(allowed->body, R"({"data":{"transfer_mode":false}})");

    // Each body breaks one condition: a mutation, a second field, a field reached through a
    // fragment, a second operation, a syntax error, a name in other letter case, no name. The
    // syntax error gives 403 here, not the 500 it gives with transfer on.
    const char *refused[] = {
        R"({"operationName":"transfer_mode","query":"mutation { stop }"})",
        R"({"operationName":"transfer_mode","query":"{ transfer_mode me }"})",
        R"({"operationName":"transfer_mode","query":"{ ...F } fragment F on Query { me }"})",
        R"({"operationName":"transfer_mode","query":"query transfer_mode { transfer_mode } mutation M { stop }"})",
        R"({"operationName":"transfer_mode","query":"{ transfer_mode "})",
        R"({"operationName":"Transfer_Mode","query":"{ transfer_mode }"})",
        R"({"query":"{ transfer_mode }"})",
    };
    for (const char *body : refused) {
        auto res = post(body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << body;
        EXPECT_EQ(res->body, R"({"error": 403, "message": "Unauthorized"})") << body;
    }
    // The allowed query ran too, so this also relies on transfer_mode leaving no entry in the
    // record.
    EXPECT_TRUE(root->calls().isEmpty());
}

// Workers keep the documents they parsed: a text seen before is validated, gated and logged as
// a new one would be.
TEST_F(HttpServerTest, RepeatedDocumentsAnswerAsNewOnes)
{
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        auto unknown = post(R"({"query":"{ nothing }"})");
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->status, 200);
        EXPECT_TRUE(parsed(unknown->body).contains("errors")) << unknown->body;
        auto known = post(R"({"query":"{ transfer_mode }"})");
        ASSERT_TRUE(known);
        EXPECT_EQ(known->body, R"({"data":{"transfer_mode":true}})");
    }
    // One line per round: a repeated document is logged each time, not just when first parsed.
    EXPECT_EQ(log.matching("request:  query fields [transfer_mode] variables []").size(), 3);

    // The same text was answered three times above, yet it is refused now: the gate looks at the
    // current mode and the request's operationName on each request.
    server->enableTransfer(false);
    auto refused = post(R"({"query":"{ transfer_mode }"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto allowed = post(R"({"operationName":"transfer_mode","query":"{ transfer_mode }"})");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->body, R"({"data":{"transfer_mode":false}})");
}

TEST_F(HttpServerTest, SecretsNeverReachTheLog)
{
    LogCapture log;
    // The secret is sent as a variable, as a literal, as a config value and in a document missing
    // its closing brace, where a parse error could quote the source text.
    post(R"({"query":"mutation P($s: String!, $p: String!) { setPassword(ssid: $s, password: $p) }","variables":{"s":"home","p":"hunter2-SECRET"}})");
    post(R"({"query":"mutation { setPassword(ssid: \"home\", password: \"hunter2-SECRET\") }"})");
    post(R"({"query":"mutation { setConfig(name: \"remote_pin\", value: \"918273\") }"})");
    post(R"({"query":"mutation { setPassword(ssid: \"home\", password: \"hunter2-SECRET\" "})");
    // Two of the four: the config call carries another value and the broken document never reaches
    // a resolver. It proves the password did arrive, so its absence from the log means something.
    EXPECT_EQ(root->calls().filter("hunter2-SECRET").size(), 2);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains("hunter2-SECRET")) << line.toStdString();
        EXPECT_FALSE(line.contains("918273")) << line.toStdString();
    }
    EXPECT_EQ(log.matching("request: ").filter("setPassword").size(), 2);
    // Variables are logged by name only, without their values.
    EXPECT_EQ(log.matching("request:  mutation P fields [setPassword] variables [s, p]").size(), 1);
}

// Error replies through routes of a test server that share the real handlers.
TEST(HttpErrorReplies, EveryErrorIsOneJsonObject)
{
    auto root = std::make_shared<TestRoot>();
    // Never started: it only gives the installed handlers something to work with, while the
    // httplib server below does the listening.
    WebServer web(makeBackend(root));
    httplib::Server server;
    HttpRoutes::install(server, web);
    const std::string long5000(5000, 'y');
    struct Case { std::string path; std::string message; bool throws; };
    // Characters that JSON must escape, text outside ASCII, a message too long to send whole, and
    // one that arrives as an exception. In "ctl\x01x" the escape ends before the final x, which is
    // no hex digit.
    const std::vector<Case> cases = {
        {"/t0", "a \"b\"", false},          {"/t1", "back\\slash", false},
        {"/t2", "ctl\x01x", false},          {"/t3", "non-ASCII: è €", false},
        {"/t4", long5000, false},            {"/t5", "a \"b\"", true},
        {"/t6", "plain", false},
    };
    for (const Case &c : cases) {
        server.Get(c.path, [c](const httplib::Request &, httplib::Response &res) {
            if (c.throws)
                throw std::runtime_error(c.message);
            // The plain text set here must come out as JSON: the shared handlers rewrite the body
            // and content type but keep the 412.
            res.status = 412;
            res.set_content(c.message, "text/plain");
        });
    }
    // Binding apart from listening makes the port known before the thread starts; a connection
    // made early simply waits to be accepted.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    for (const Case &c : cases) {
        auto res = client.Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/json");
        EXPECT_LE(res->body.size(), HttpRoutes::kMaxErrorBody);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(res->body), &error).object();
        // Also covers the shortened message: the cut must leave a complete JSON object, not a
        // broken string.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << res->body;
        EXPECT_EQ(object.value("error").toInt(), c.throws ? 500 : 412);
        EXPECT_EQ(res->status, c.throws ? 500 : 412);
        // The 5000-character message is left out, as it cannot come back whole within
        // kMaxErrorBody.
        if (c.message.size() < 1000)
            EXPECT_EQ(object.value("message").toString().toStdString(), c.message);
    }
    EXPECT_EQ(client.Get("/t6")->body, R"({"error": 412, "message": "plain"})");
    // stop() makes listen_after_bind return; joining first would wait forever.
    server.stop();
    listener.join();
}

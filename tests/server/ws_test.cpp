/*
 * Checks the WebSocket side of the server, from live connections down to the classes behind them.
 * Through the fixture, clients send graphql-ws messages to a running WebServer: a start registers
 * a subscription and is acknowledged, player.change() leads to one data message per subscription,
 * and a stop or a close ends it. The last tests need no network and call WsSubscriptions,
 * GQLWebSocketConnection and MessageAssembler directly. Expected message counts add up over a
 * client's life, so the steps inside a test depend on their order. A waitUntil whose condition is
 * always false just lets time pass, to show that nothing more arrives.
 */
#include "GQLWebSocketServer.h"
#include "ServerTestSupport.h"
#include "server_fixture.h"
#include "WsSubscriptions.h"
#include "test_support.h"
#include "ws_client.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Compared as exact text, so key order and spacing matter. It carries no id, so acknowledgements
// of several starts can only be counted, not told apart.
const QString kAck = QStringLiteral(R"({"type":"connection_ack","payload":{}})");

// The data frame for a subscription that selects only status while the player is stopped; the id
// is the one the client chose in its start.
QString stopFrame(const QString &id)
{
    return QStringLiteral(R"({"id":"%1","payload":{"data":{"playerState":{"status":"STOP"}}},"type":"data"})").arg(id);
}

class WsServerTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        // The base creates the server that startServer() uses, so it goes first. A failed
        // assertion here skips the test body, but TearDown still runs.
        ServerFixture::SetUp();
        ASSERT_TRUE(startServer());
    }
};

} // namespace

// The lws context is made on this thread and served from another one.
TEST(WsContextThreads, ContextCreatedHereServesFromAnotherThread)
{
    const int port = freeWebSocketPort();
    auto *server = new GQLWebSocketServer(port);
    ASSERT_TRUE(server->isReady());
    QThread thread;
    // Moved before the thread starts, so that serve() runs on the new thread when started is
    // emitted.
    server->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, server, &GQLWebSocketServer::serve);
    QObject::connect(server, &GQLWebSocketServer::done, &thread, &QThread::quit);
    QStringList received;
    // The direct connection runs the handler in the thread that emits newMessage, so the echo is
    // queued there without passing through an event loop.
    QObject::connect(server, &GQLWebSocketServer::newMessage, server,
                     [&](int, GQLWebSocketConnectionPtr connection, const QString &text) {
                         received << text;
                         connection->sendMessage(QStringLiteral("echo ") + text);
                     }, Qt::DirectConnection);
    thread.start();

    WsTestClient client(port);
    ASSERT_TRUE(client.waitConnected());
    EXPECT_EQ(client.socket->subprotocol(), QStringLiteral("graphql-ws"));
    client.send(QStringLiteral("hello"));
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages.first(), QStringLiteral("echo hello"));

    server->stop();
    // The server object belongs to that thread, so it may be deleted here only after the thread
    // has finished.
    ASSERT_TRUE(waitUntil([&] { return thread.isFinished(); }));
    EXPECT_TRUE(client.waitDisconnected());
    EXPECT_FALSE(server->isActive());
    delete server;
    // The port is free again: the context was destroyed on the service thread.
    auto *again = new GQLWebSocketServer(port);
    EXPECT_TRUE(again->isReady());
    delete again;
}

TEST_F(WsServerTest, SubscriptionProtocol)
{
    LogCapture log;
    WsTestClient first(wsPort);
    ASSERT_TRUE(first.waitConnected());
    EXPECT_EQ(first.socket->subprotocol(), QStringLiteral("graphql-ws"));
    first.send(QStringLiteral(R"({"type":"connection_init","payload":{}})"));
    // The sleep gives the server time to answer and the wait lets this thread's event loop deliver
    // an answer. None is expected: the acknowledgement comes with the first start, not with
    // connection_init.
    QThread::msleep(300);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(first.messages.isEmpty());

    first.start("7", "subscription { playerState { status } }");
    ASSERT_TRUE(first.waitMessages(1));
    EXPECT_EQ(first.messages.at(0), kAck);

    WsTestClient second(wsPort);
    ASSERT_TRUE(second.waitConnected());
    second.start("1", "subscription { playerState { status } }");
    ASSERT_TRUE(second.waitMessages(1));
    // Both subscriptions must be registered before the mutation, or one client would miss the
    // update.
    ASSERT_TRUE(waitUntil([&] { return subscriptions() == 2; }));

    // A mutation over HTTP changes the player; every subscriber gets its own frame.
    httplib::Client http("127.0.0.1", httpPort);
    auto res = http.Post("/", R"({"query":"mutation { stop }"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"data":{"stop":true}})");
    // The second message of each client: its acknowledgement, then the data frame.
    ASSERT_TRUE(first.waitMessages(2));
    ASSERT_TRUE(second.waitMessages(2));
    EXPECT_EQ(first.messages.at(1), stopFrame("7"));
    EXPECT_EQ(second.messages.at(1), stopFrame("1"));

    // "stop" with another client's id ends nothing; with its own id ends its subscription.
    first.send(QStringLiteral(R"({"id":"1","type":"stop"})"));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(subscriptions(), 2u);
    first.send(QStringLiteral(R"({"id":"7","type":"stop"})"));
    ASSERT_TRUE(waitUntil([&] { return subscriptions() == 1; }));
    // The player is already stopped, yet the change is still expected to be delivered: second gets
    // its third message, while first, whose subscription ended, stays at two.
    player.change(gql::PlayerStatus::STOP);
    ASSERT_TRUE(second.waitMessages(3));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(first.messages.size(), 2);

    // Not a subscription: the protocol's error for that id, and a warning.
    first.start("3", "{ transfer_mode }");
    ASSERT_TRUE(first.waitMessages(3));
    const QJsonObject refused = QJsonDocument::fromJson(first.messages.at(2).toUtf8()).object();
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("error"));
    EXPECT_EQ(refused.value("id").toString(), QStringLiteral("3"));
    // The error payload is an array of objects, each with a message, not a single object.
    EXPECT_FALSE(refused.value("payload").toArray().first().toObject().value("message").toString().isEmpty());
    EXPECT_TRUE(log.contains("Error in subscription subscribe()"));
    EXPECT_EQ(subscriptions(), 1u);

    // Ids are canonicalised.
    first.start(" 07", "subscription { playerState { status } }");
    // The string " 07" is expected to come back as "0" and the JSON number 7 as "7", so the two
    // starts are separate subscriptions. The three earlier messages and two acknowledgements make
    // five, two data frames make seven.
    first.send(QStringLiteral(R"({"id":7,"type":"start","payload":{"query":"subscription { playerState { status } }"}})"));
    ASSERT_TRUE(first.waitMessages(5));
    player.change(gql::PlayerStatus::STOP);
    ASSERT_TRUE(first.waitMessages(7));
    QStringList data = first.messages.mid(5);
    // The order in which the two subscriptions are served is not part of the check, so the frames
    // are sorted first.
    data.sort();
    EXPECT_EQ(data, (QStringList{stopFrame("0"), stopFrame("7")}));

    // Closing a connection ends its subscriptions.
    first.socket->close();
    // The one left belongs to second.
    ASSERT_TRUE(waitUntil([&] { return subscriptions() == 1; }));
}

TEST_F(WsServerTest, SubprotocolChoice)
{
    // A client that offers no subprotocol is accepted and served like a graphql-ws one, while one
    // that offers only an unknown name must not get connected.
    WsTestClient none(wsPort, {});
    ASSERT_TRUE(none.waitConnected());
    none.start("2", "subscription { playerState { status } }");
    ASSERT_TRUE(none.waitMessages(1));
    EXPECT_EQ(none.messages.first(), kAck);

    WsTestClient other(wsPort, {QStringLiteral("graphql-transport-ws")});
    EXPECT_FALSE(other.waitConnected());
}

TEST_F(WsServerTest, FragmentsLimitsAndGarbage)
{
    // A 100 KB "start" (an 80 KB comment in the query), whole and in 5 fragments.
    const QString comment = QStringLiteral("#") + QString(80 * 1024, QLatin1Char('c'));
    // In the raw string \n stays two characters, which the JSON parser turns into a line break.
    // That break ends the GraphQL comment; without it the subscription would be part of the
    // comment.
    const QString query = QStringLiteral(R"({"id":"%1","type":"start","payload":{"query":"%2\nsubscription { playerState { status } }","pad":"%3"}})");
    WsTestClient whole(wsPort);
    ASSERT_TRUE(whole.waitConnected());
    // The frame size is above the message size, so the message goes out as a single frame.
    whole.socket->setOutgoingFrameSize(1024 * 1024);
    whole.send(query.arg("1", comment, QString(20 * 1024, QLatin1Char('p'))));
    ASSERT_TRUE(whole.waitMessages(1));
    EXPECT_EQ(whole.messages, QStringList{kAck});

    WsTestClient split(wsPort);
    ASSERT_TRUE(split.waitConnected());
    // About 102,500 bytes in frames of 21,504 bytes make five frames.
    split.socket->setOutgoingFrameSize(21 * 1024);
    split.send(query.arg("1", comment, QString(20 * 1024, QLatin1Char('p'))));
    ASSERT_TRUE(split.waitMessages(1));
    // Waits past the first answer, so that a second acknowledgement or an error for a stray
    // fragment would show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(split.messages, QStringList{kAck});

    // Garbage leaves the connection open.
    for (const char *text : {"not json", "[1,2]", R"({"type":"nope"})", R"({"id":"9"})", R"({"id":"42","type":"stop"})"})
        split.send(QString::fromLatin1(text));
    split.start("5", "subscription { playerState { status } }");
    ASSERT_TRUE(split.waitMessages(2));
    EXPECT_FALSE(split.disconnected);

    // More than 1 MiB closes with 1009.
    WsTestClient huge(wsPort);
    ASSERT_TRUE(huge.waitConnected());
    // Lets the 2 MiB message leave in one frame, so the limit is met by frame size and not by the
    // sum of fragments.
    huge.socket->setOutgoingFrameSize(4 * 1024 * 1024);
    huge.send(QString(2 * 1024 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(huge.waitDisconnected());
    EXPECT_EQ(int(huge.socket->closeCode()), 1009);

    // Invalid UTF-8 is closed by the library; a binary frame is ignored.
    RawWsClient binary(wsPort);
    ASSERT_TRUE(binary.upgraded);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    binary.sendFrame(QByteArray("\x00\x01\x02", 3), 0x2);
    EXPECT_FALSE(binary.closedWithin(300));
    RawWsClient invalid(wsPort);
    ASSERT_TRUE(invalid.upgraded);
    invalid.sendFrame(QByteArray("{\"type\":\"\xff\xfe\"}"));
    // The result is not needed: the wait is there to fill pending, which is examined next.
    invalid.closedWithin(3000);
    // The library answers with a close frame, status 1007.
    ASSERT_GE(invalid.pending.size(), 4);
    EXPECT_EQ(quint8(invalid.pending.at(0)), 0x88);
    // The status is big-endian after the two header bytes: 0x03 and 0xef give 3 * 256 + 239 =
    // 1007.
    EXPECT_EQ((quint8(invalid.pending.at(2)) << 8) | quint8(invalid.pending.at(3)), 1007);
}

// Client frames must be masked; the library would take an unmasked one, the front closes the
// connection instead, before any of it reaches the library.
TEST_F(WsServerTest, UnmaskedClientFramesCloseTheConnectionWith1002)
{
    RawWsClient client(wsPort);
    ASSERT_TRUE(client.upgraded);
    client.sendFrame(R"({"id":"1","type":"start","payload":{"query":"subscription { playerState { status } }"}})");
    ASSERT_TRUE(waitUntil([&] { return subscriptions() == 1; }));
    client.sendFrame(R"({"id":"2","type":"start","payload":{"query":"subscription { playerState { status } }"}})",
                     0x1, true, false);
    // The acknowledgement of the first start stands at the front of pending, so the first-byte
    // test for a close frame does not match and the wait lasts until the connection itself drops.
    EXPECT_TRUE(client.closedWithin(5000));
    // After the acknowledgement of the first start: the close frame, status 1002.
    EXPECT_TRUE(client.pending.endsWith(QByteArray("\x88\x02\x03\xea", 4))) << client.pending.toHex().toStdString();
    EXPECT_TRUE(waitUntil([&] { return subscriptions() == 0; }));

    // A fragment in the middle of a message counts the same.
    RawWsClient fragments(wsPort);
    ASSERT_TRUE(fragments.upgraded);
    fragments.sendFrame(R"({"type":)", 0x1, false);
    // Only this continuation frame is unmasked; the opening fragment was masked and is accepted.
    fragments.sendFrame(R"("connection_init"})", 0x0, true, false);
    EXPECT_TRUE(fragments.closedWithin(5000));
    EXPECT_TRUE(fragments.pending.endsWith(QByteArray("\x88\x02\x03\xea", 4)));
}

// A start that cannot be served gets the protocol's error for its id, with the reasons: a
// document that does not validate or parse, one that selects too many fields, one start too
// many on a connection. None of them is registered.
TEST_F(WsServerTest, RefusedStartsAnswerErrorsAndCostsAreBounded)
{
    WsTestClient client(wsPort);
    ASSERT_TRUE(client.waitConnected());
    QString aliases;
    // Each alias selects playerState and a field in it, so 3000 aliases ask for 6000 fields.
    for (int i = 0; i < 3000; ++i)
        aliases += QStringLiteral("a%1: playerState { status } ").arg(i);
    // Small text, large result: three uses of F, each with five of G, each with seven fields, come
    // to 3 * 5 * 7 = 105 selected fields. Counting the fields as written would not show this.
    QString fragments = QStringLiteral("subscription { playerState { ...F ...F ...F } } fragment F on PlayerData { ...G ...G ...G ...G ...G } "
                                       "fragment G on PlayerData { status progress duration transition index_slot project_id id_scena }");
    struct Case { const char *id; QString query; QString message; };
    // The first query parses but names an unknown field; the second lacks its last closing brace
    // and does not parse.
    const Case cases[] = {
        {"1", QStringLiteral("subscription { playerState { stauts } }"), QStringLiteral("stauts")},
        {"2", QStringLiteral("subscription { playerState { status }"), QString()},
        {"3", QStringLiteral("subscription { %1 }").arg(aliases), QStringLiteral("too many fields")},
        {"4", fragments, QStringLiteral("too many fields")},
    };
    for (const Case &c : cases)
        client.start(c.id, c.query);
    ASSERT_TRUE(client.waitMessages(int(std::size(cases))));
    // The starts went out on one connection, and their answers are expected in the same order, so
    // message i belongs to case i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject message = QJsonDocument::fromJson(client.messages.at(qsizetype(i)).toUtf8()).object();
        EXPECT_EQ(message.value("type").toString(), QStringLiteral("error")) << cases[i].id;
        EXPECT_EQ(message.value("id").toString(), QString::fromLatin1(cases[i].id));
        const QString text = message.value("payload").toArray().first().toObject().value("message").toString();
        EXPECT_FALSE(text.isEmpty()) << cases[i].id;
        EXPECT_TRUE(text.contains(cases[i].message)) << text.toStdString();
    }
    EXPECT_EQ(subscriptions(), 0u);
    client.messages.clear();

    // A full selection of the type, with a fragment, is well within the bound.
    client.start("5", "subscription S { playerState { ...P metronome { bpm } } } fragment P on PlayerData { project_id duration progress transition id_scena index_slot status }");
    ASSERT_TRUE(client.waitMessages(1));
    EXPECT_EQ(client.messages.first(), kAck);
    client.messages.clear();

    const int bound = int(WsSubscriptions::kMaxPerClient);
    // Start "5" already holds one place, so bound - 1 of these fit and (bound + 5) - (bound - 1) =
    // 6 are refused. Ids from 100 up do not clash with it.
    for (int i = 0; i < bound + 5; ++i)
        client.start(QString::number(100 + i), "subscription { playerState { status } }");
    ASSERT_TRUE(client.waitMessages(bound + 5));
    EXPECT_EQ(client.messages.count(kAck), bound - 1);
    EXPECT_EQ(client.messages.filter(QStringLiteral("Too many subscriptions")).size(), 6);
    EXPECT_EQ(subscriptions(), WsSubscriptions::kMaxPerClient);
}

// Deliveries run on the subscription thread, never the GUI thread; updates that come while one
// runs are served by one more, and each distinct document is resolved once per delivery.
TEST_F(WsServerTest, DeliveriesLeaveTheGuiThreadAndResolveEachDocumentOnce)
{
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<WsTestClient>(wsPort));
        ASSERT_TRUE(clients.back()->waitConnected());
        clients.back()->start("1", "subscription { playerState { status } }");
        clients.back()->start("2", "subscription { playerState { status progress } }");
    }
    // Both acknowledgements must be in before the change, so that the ten subscriptions take part
    // in the one delivery measured below.
    for (auto &client : clients)
        ASSERT_TRUE(client->waitMessages(2));

    const int before = root->playerStateResolved();
    player.change(gql::PlayerStatus::PLAY, 5, 10);
    for (auto &client : clients)
        ASSERT_TRUE(client->waitMessages(4));
    // Ten subscriptions share two distinct documents, so two resolutions serve them all.
    EXPECT_EQ(root->playerStateResolved() - before, 2);
    EXPECT_NE(root->playerStateThread(), QThread::currentThread());
    EXPECT_TRUE(clients.front()->messages.contains(
        R"({"id":"2","payload":{"data":{"playerState":{"progress":5,"status":"PLAY"}}},"type":"data"})"));

    // A delivery that takes its time holds neither the GUI thread nor a queue of updates.
    root->closePlayerStateGate();
    player.change(gql::PlayerStatus::PAUSE);
    // Waits until a delivery is held inside the resolver; the changes that follow then arrive
    // while it runs.
    ASSERT_TRUE(waitUntil([&] { return root->playerStateWaiting() == 1; }));
    for (int i = 0; i < 50; ++i)
        player.change(gql::PlayerStatus::PAUSE, i);
    bool guiRuns = false;
    // This timer can fire only if the test thread's event loop is free, which shows the held
    // delivery does not block it.
    QTimer::singleShot(0, [&] { guiRuns = true; });
    EXPECT_TRUE(waitUntil([&] { return guiRuns; }));
    root->openPlayerStateGate();
    WsTestClient &first = *clients.front();
    // Four messages so far, two from the held PAUSE delivery and two from the single delivery that
    // covers the 50 later changes: eight.
    ASSERT_TRUE(first.waitMessages(8));
    // Everything posted before this start has run once its acknowledgement is here.
    first.start("3", "subscription { playerState { status } }");
    ASSERT_TRUE(first.waitMessages(9));
    // An exact count: one more delivery for the 50 changes would have put its frames ahead of this
    // acknowledgement.
    EXPECT_EQ(first.messages.size(), 9);
    EXPECT_EQ(first.messages.last(), kAck);
}

TEST_F(WsServerTest, TransferModeOffIgnoresEverything)
{
    WsTestClient client(wsPort);
    ASSERT_TRUE(client.waitConnected());
    client.start("1", "subscription { playerState { status } }");
    ASSERT_TRUE(client.waitMessages(1));
    server->enableTransfer(false);
    // Neither this start nor the player change after it may produce a message, so the count stays
    // at the one acknowledgement.
    client.start("2", "subscription { playerState { status } }");
    player.change(gql::PlayerStatus::STOP);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(client.messages.size(), 1);
    server->enableTransfer(true);
}

// Decision: connections are reached by id; closing while updates flow never writes to a
// closed connection and leaves no subscription behind.
TEST_F(WsServerTest, ClosesDuringDeliveries)
{
    QTimer ticker;
    // The ticker runs on this thread, so changes happen during the waits below, mixed with the
    // opening and closing of connections.
    QObject::connect(&ticker, &QTimer::timeout, [&] { player.change(gql::PlayerStatus::PLAY, 1, 2); });
    ticker.start(10);
    std::vector<std::unique_ptr<WsTestClient>> clients;
    QElapsedTimer elapsed;
    elapsed.start();
    int cycles = 0;
    while (elapsed.elapsed() < 3000) {
        while (clients.size() < 50) {
            clients.push_back(std::make_unique<WsTestClient>(wsPort));
        }
        // Waits until each client has either connected or failed; counting failures as settled
        // keeps one refused connection from using up the time.
        waitUntil([&] { for (auto &c : clients) if (!c->connected && !c->disconnected) return false; return true; }, 3000);
        for (auto &c : clients)
            c->start("1", "subscription { playerState { status progress duration } }");
        // With a change every 10 ms, this leaves room for about three, so the closes below fall
        // among deliveries.
        waitUntil([] { return false; }, 30);
        // Half reset the TCP connection, half close cleanly.
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (QRandomGenerator::global()->bounded(2))
                clients[i]->socket->abort();
            else
                clients[i]->socket->close();
        }
        // Destroys the clients at once, without waiting for the close handshakes to finish.
        clients.clear();
        ++cycles;
    }
    ticker.stop();
    // Guards against a run so slow that hardly any closes happened: at least four rounds are
    // required.
    EXPECT_GT(cycles, 3);
    EXPECT_TRUE(waitUntil([&] { return subscriptions() == 0; }, 10000));
}

TEST(WsSubscriptionsUnit, AckAndDataQueuedBeforeWritableBothArriveInOrder)
{
    auto root = std::make_shared<TestRoot>();
    TestPlayer player;
    root->setTestPlayer(&player);
    const ServerBackend backend = makeBackend(root);
    WsSubscriptions subscriptions(backend.operations, root);
    // No socket is behind this connection; pop() takes the place of the writable callback. The 4
    // matches the client id passed to handleMessage() and clientClosed().
    auto connection = std::make_shared<GQLWebSocketConnection>(4);
    subscriptions.handleMessage(4, connection, QStringLiteral(R"({"id":"7","type":"start","payload":{"query":"subscription { playerState { status } }"}})"));
    subscriptions.deliverPlayerState();
    std::string first, second, none;
    ASSERT_TRUE(connection->pop(first));
    ASSERT_TRUE(connection->pop(second));
    EXPECT_FALSE(connection->pop(none));
    EXPECT_EQ(QString::fromStdString(first), kAck);
    EXPECT_EQ(QString::fromStdString(second), stopFrame("7"));

    // A closed connection gets nothing; its subscriptions end with it.
    connection->markClosed();
    // Runs before clientClosed(4), so delivery has to cope with a connection that is marked closed
    // but not yet reported as gone.
    subscriptions.deliverPlayerState();
    EXPECT_FALSE(connection->pop(none));
    subscriptions.clientClosed(4);
    EXPECT_EQ(subscriptions.subscriptionCount(), 0u);
}

TEST(WsSubscriptionsUnit, AClientThatStopsReadingOverflows)
{
    GQLWebSocketConnection connection(1);
    // Fills the queue exactly to its limit with nothing popped; the next message is refused and
    // marks the connection as overflowed.
    for (std::size_t i = 0; i < GQLWebSocketConnection::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(connection.sendMessage(std::string("m")));
    EXPECT_FALSE(connection.sendMessage(std::string("m")));
    EXPECT_TRUE(connection.overflowed());
    // A fresh connection, so that the byte limit is tested apart from the message limit. One byte
    // under the limit is accepted; two more would go one byte over and are refused.
    GQLWebSocketConnection bytes(2);
    EXPECT_TRUE(bytes.sendMessage(std::string(GQLWebSocketConnection::kMaxQueuedBytes - 1, 'b')));
    EXPECT_FALSE(bytes.sendMessage(std::string(2, 'b')));
}

TEST(WsAssembler, FragmentsAndBounds)
{
    MessageAssembler assembler;
    // The two flags say whether the data is binary and whether this is the last fragment; until
    // the last one, feed() reports Partial.
    EXPECT_EQ(assembler.feed("ab", 2, false, false), MessageAssembler::Result::Partial);
    EXPECT_EQ(assembler.feed("cd", 2, false, true), MessageAssembler::Result::Message);
    EXPECT_EQ(assembler.take(), "abcd");
    EXPECT_EQ(assembler.feed("\x01", 1, true, false), MessageAssembler::Result::Partial);
    EXPECT_EQ(assembler.feed("\x02", 1, true, true), MessageAssembler::Result::Binary);
    // Two such parts exceed the limit together though neither does alone, so TooLarge comes before
    // the message has ended.
    const std::string part(MessageAssembler::kMaxMessage / 2 + 1, 'x');
    EXPECT_EQ(assembler.feed(part.data(), part.size(), false, false), MessageAssembler::Result::Partial);
    EXPECT_EQ(assembler.feed(part.data(), part.size(), false, false), MessageAssembler::Result::TooLarge);
    // This last fragment still belongs to the oversized message: it is swallowed and reported as
    // Partial. The next one starts afresh, so take() gives "z" with nothing left over.
    EXPECT_EQ(assembler.feed("y", 1, false, true), MessageAssembler::Result::Partial);
    EXPECT_EQ(assembler.feed("z", 1, false, true), MessageAssembler::Result::Message);
    EXPECT_EQ(assembler.take(), "z");
}

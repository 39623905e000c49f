// The service object itself: identifiers, the roots, and the calls into the network.

#include "DeviceHarness.h"
#include "DeviceIds.h"
#include "OProject.h"

#include <QElapsedTimer>

#include <future>
#include <thread>

namespace {

using graphql::response::IdType;

// Builds an identifier as raw bytes, the form it has once Base64 is decoded, so rowId can be
// tested without a request. An empty text gives an identifier of no bytes.
IdType bytes(const std::string &text)
{
    return IdType(text.begin(), text.end());
}

TEST(DeviceIds, ReadsTheLeadingDecimalNumber)
{
    struct Case
    {
        std::string text;
        quint32 id;
    };
    // Leading blanks and a plus sign are skipped and the number ends at the first other character.
    // A negative number is accepted and wraps: -5 becomes 4294967291, which still counts as read.
    const Case cases[] = {{"7", 7},
                          {"7abc", 7},
                          {"  7", 7},
                          {"+12", 12},
                          {"2147483647", 2147483647u},
                          {"-5", static_cast<quint32>(-5)},
                          {"0", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(DeviceIds::rowId(bytes(c.text)), c.id) << c.text;

    EXPECT_THROW(DeviceIds::rowId(bytes("abc")), std::invalid_argument);
    EXPECT_THROW(DeviceIds::rowId(bytes("")), std::invalid_argument);
    // The limit is that of a signed 32-bit number: 2147483648 would fit in quint32 and is refused
    // all the same.
    EXPECT_THROW(DeviceIds::rowId(bytes("2147483648")), std::out_of_range);
    // An absent identifier and one of no bytes fail differently: the first has no value to take,
    // the second has no digits.
    EXPECT_THROW(DeviceIds::rowId(std::optional<IdType>()), std::bad_optional_access);
    EXPECT_EQ(DeviceIds::rowId(std::optional<IdType>(bytes("9"))), 9u);
}

using ServiceBasics = DeviceTest;

// Every row of the identifier table answers `b`; only the id field follows the rule.
TEST_F(ServiceBasics, IdentifierTable)
{
    // On a fresh database the ids run from 1, so row 7 is the last one and 999, 2147483647 and the
    // wrapped -5 match no row.
    for (int i = 1; i <= 7; ++i)
        ASSERT_EQ(addTestProject(QStringLiteral("P%1").arg(i)), quint32(i));

    struct Case
    {
        QString wire;
        QString id; // empty: null with a field error
    };
    // The name in the message is the alias `a`, not the field `project`.
    const QString prefix = QStringLiteral("Field error name: a unknown error: ");
    // A found row answers its id encoded anew from the number, so "7abc" comes back as Nw== and
    // not as it was sent. MA== is "0", the id of the record answered when no row matches.
    const Case cases[] = {
        {QStringLiteral("Nw=="), QStringLiteral("Nw==")},     // 7
        {QStringLiteral("N2FiYw=="), QStringLiteral("Nw==")}, // "7abc"
        {QStringLiteral("ICA3"), QStringLiteral("Nw==")},     // "  7"
        {QStringLiteral("OTk5"), QStringLiteral("MA==")},     // 999
        {QStringLiteral("LTU="), QStringLiteral("MA==")},     // -5
        {QStringLiteral("MjE0NzQ4MzY0Nw=="), QStringLiteral("MA==")}, // 2147483647
        {QStringLiteral("MjE0NzQ4MzY0OA=="), QString()},      // 2147483648
        {QStringLiteral("YWJj"), QString()},                  // "abc"
        {QString(), QString()},                               // empty
    };
    for (const Case &c : cases) {
        // The second field shows that a failed identifier leaves the rest of the answer intact.
        const QJsonObject answer = run(QStringLiteral("query($id: ID!) { a: project(id: $id) { id } b: me }"),
                                       QStringLiteral("{\"id\":\"%1\"}").arg(c.wire));
        const QJsonObject data = dataOf(answer);
        EXPECT_EQ(data.value("b").toString(), QStringLiteral("Hi, I'm a Orvex and I talk in GraphQl.")) << c.wire;
        if (c.id.isEmpty()) {
            EXPECT_TRUE(data.value("a").isNull()) << c.wire;
            ASSERT_EQ(errorsOf(answer).size(), 1) << c.wire;
            EXPECT_TRUE(errorsOf(answer).first().startsWith(prefix)) << errorsOf(answer).first();
        } else {
            EXPECT_EQ(data.value("a").toObject().value("id").toString(), c.id) << c.wire;
            EXPECT_TRUE(errorsOf(answer).isEmpty()) << c.wire;
        }
    }

    // Text that is not Base64 is refused as an argument, with a message of its own, unlike bytes
    // that decode but hold no usable number.
    const QJsonObject notBase64 = run(QStringLiteral("query($id: ID!) { a: project(id: $id) { id } b: me }"),
                                      QStringLiteral("{\"id\":\"!!\"}"));
    EXPECT_TRUE(dataOf(notBase64).value("a").isNull());
    EXPECT_TRUE(errorsOf(notBase64).contains(QStringLiteral("Invalid argument: id error: not a valid Base64 ID")))
        << errorsOf(notBase64).join('\n');
}

// A failing identifier of a single-id mutation writes nothing.
TEST_F(ServiceBasics, FailingIdentifierWritesNothing)
{
    ASSERT_EQ(addTestProject(QStringLiteral("Song")), 1u);
    // An old fixed time makes a write visible even if it only stamped the row and left the name
    // alone.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE projects SET last_modified = '2001-01-01 00:00:00'")));
    const QString columns = QStringLiteral("SELECT name || ',' || last_modified FROM projects");
    const QStringList before = sqlColumn(dbPath(), columns);
    // The three failures are a number out of range, a text without digits and an empty identifier.
    for (const QString &wire : {QStringLiteral("MjE0NzQ4MzY0OA=="), QStringLiteral("YWJj"), QString()}) {
        const QJsonObject answer = run(QStringLiteral("mutation($id: ID!) { a: updateProjectName(id: $id, name: \"x\") }"),
                                       QStringLiteral("{\"id\":\"%1\"}").arg(wire));
        EXPECT_TRUE(dataOf(answer).value("a").isNull());
        ASSERT_FALSE(errorsOf(answer).isEmpty());
        EXPECT_TRUE(errorsOf(answer).first().startsWith(QStringLiteral("Field error name: a unknown error: ")));
    }
    EXPECT_EQ(sqlColumn(dbPath(), columns), before);
}

TEST_F(ServiceBasics, RootsAndFixedAnswers)
{
    const QJsonObject data = dataOf(run(QStringLiteral("{ me transfer_mode __typename }")));
    EXPECT_EQ(data.value("me").toString(), QStringLiteral("Hi, I'm a Orvex and I talk in GraphQl."));
    EXPECT_TRUE(data.value("transfer_mode").toBool());
    EXPECT_EQ(data.value("__typename").toString(), QStringLiteral("Query"));
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { __typename }"))).value("__typename").toString(),
              QStringLiteral("Mutation"));
    EXPECT_EQ(dataOf(deliver(QStringLiteral("subscription { __typename }"), QStringLiteral("__typename"))).value("__typename").toString(),
              QStringLiteral("Subscription"));

    // Without an alias the message names the field itself. The schema has `you` but no getter
    // answers it, so it is an error and not a null alone.
    const QJsonObject you = run(QStringLiteral("{ you }"));
    EXPECT_EQ(errorsOf(you), QStringList{QStringLiteral("Field error name: you unknown error: Query::getYou is not implemented")});
}

TEST_F(ServiceBasics, NetworkAnswersAndSecrets)
{
    const QJsonObject status = dataOf(run(
        QStringLiteral("{ nets { ssid } netStatus { wireless hotspot ssid_connected ip wifi_networks { ssid } } }")));
    // QJsonObject keeps its keys sorted, so the expected text does not follow the order of the
    // query: netStatus comes before nets because a capital S sorts before a small one.
    EXPECT_EQ(compact(status), QStringLiteral("{\"netStatus\":{\"hotspot\":false,\"ip\":\"\",\"ssid_connected\":\"\","
                                              "\"wifi_networks\":[],\"wireless\":false},\"nets\":[]}"));

    // Cleared so that the count of two below covers this mutation alone.
    m_network->log.clear();
    LogCapture logs;
    const QJsonObject answer = dataOf(run(QStringLiteral("mutation { setPassword(ssid:\"home\", password:\"S3cr3t-pw\") connectTo(ssid:\"\") }")));
    EXPECT_TRUE(answer.value("setPassword").toBool());
    EXPECT_TRUE(answer.value("connectTo").toBool());
    const QList<DeviceCall> calls = m_network->log.calls();
    ASSERT_EQ(calls.size(), 2);
    // The fields of a mutation run one after the other in document order, so the order of the
    // calls is fixed.
    EXPECT_EQ(calls[0].method, QStringLiteral("setPassword"));
    EXPECT_EQ(calls[1].method, QStringLiteral("connectTo"));
    // The request is made on the test's thread, but the network must be called on the thread of
    // m_gui.
    for (const DeviceCall &call : calls)
        EXPECT_EQ(call.thread, m_gui.thread()) << call.method.toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("S3cr3t-pw"))) << logs.lines().join('\n').toStdString();

    dropNetwork();
    const QJsonObject without = dataOf(run(QStringLiteral(
        "mutation { setPassword(ssid:\"home\", password:\"pw\") connectTo(ssid:\"home\") }")));
    EXPECT_FALSE(without.value("setPassword").toBool());
    EXPECT_FALSE(without.value("connectTo").toBool());
    // toBool() is false for a null too; this check tells a real false from a failed field.
    EXPECT_FALSE(without.value("setPassword").isNull());
    const QJsonObject defaults = dataOf(run(QStringLiteral("{ nets { ssid } netStatus { wireless ip wifi_networks { ssid } } }")));
    EXPECT_EQ(compact(defaults), QStringLiteral("{\"netStatus\":{\"ip\":\"\",\"wifi_networks\":[],\"wireless\":false},\"nets\":[]}"));
}

// A blocking call from the receiver's own thread would wait on itself: it answers at once.
TEST_F(ServiceBasics, BlockingCallOnTheReceiversThreadAnswersTheDefault)
{
    LogCapture logs;
    QJsonObject answer;
    // The whole request runs on the network's own thread, so a call posted there could run only
    // after the wait for it had ended. The call is skipped with a warning and the network records
    // nothing.
    m_gui.run([&] { answer = run(QStringLiteral("mutation { connectTo(ssid:\"x\") }")); });
    EXPECT_FALSE(dataOf(answer).value("connectTo").toBool());
    EXPECT_EQ(m_network->log.count(QStringLiteral("connectTo")), 0);
    EXPECT_FALSE(logs.matching(QStringLiteral("|warning|")).filter(QStringLiteral("connectTo")).isEmpty())
        << logs.lines().join('\n').toStdString();
}

// The network is destroyed after the call was posted and before it ran: the waiting worker
// wakes with the default answer.
TEST_F(ServiceBasics, ReceiverDestroyedBeforeThePostedCallRuns)
{
    std::promise<void> posted;
    // The posted lambda gets its own copy of this future, which a plain std::future would not
    // allow.
    std::shared_future<void> postedSeen = posted.get_future().share();
    // The hook may fire only once while it is set, since a second set_value would throw.
    m_service->calls().setPostedHook([&posted] { posted.set_value(); });
    RecordingNetwork *network = m_network;
    // Posted before the mutation starts, this holds the network's thread until the call is queued
    // behind it. The network is therefore gone before the call's turn comes. The service lets go
    // of the pointer before the object is deleted.
    m_gui.post([this, network, postedSeen] {
        postedSeen.wait();
        m_service->setNetwork(nullptr);
        delete network;
    });
    // The lambda uses its own copy of the pointer, because this line may run while it is still
    // waiting.
    m_network = nullptr;

    QElapsedTimer timer;
    timer.start();
    auto answer = std::async(std::launch::async, [this] { return run(QStringLiteral("mutation { connectTo(ssid:\"x\") }")); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(dataOf(answer.get()).value("connectTo").toBool());
    // The worker must be woken by the destruction; an answer after a long wait would not do.
    EXPECT_LT(timer.elapsed(), 1000);
    // The hook refers to a promise local to this test and must not outlive it.
    m_service->calls().setPostedHook({});
}

// While a mutation waits on the network (holding the Mutation mutex), queries are answered.
TEST_F(ServiceBasics, QueriesRunWhileAMutationWaits)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Runs inside the network call and keeps it from returning until the test releases it.
    m_network->onConnect = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    auto mutation = std::async(std::launch::async, [this] { return run(QStringLiteral("mutation { connectTo(ssid:\"x\") }")); });
    // Without this wait the query could finish before the mutation had reached the network, and
    // the test would prove nothing.
    entered.get_future().wait();

    // The release comes only after this query, so a query that needed the mutation to finish would
    // hang here.
    const QJsonObject data = dataOf(run(QStringLiteral("{ me folders { id } }")));
    EXPECT_EQ(data.value("me").toString(), QStringLiteral("Hi, I'm a Orvex and I talk in GraphQl."));
    EXPECT_TRUE(data.value("folders").isArray());

    // Must come before mutation.get(), which waits for the call that this lets go.
    release.set_value();
    EXPECT_TRUE(dataOf(mutation.get()).value("connectTo").toBool());
}

} // namespace

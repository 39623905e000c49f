// The fake device's own WebSocket framing, checked against Qt's real client.
#include "fake_device.h"
#include "test_support.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh device on a free port and a real QWebSocket, and gathers what the client
// receives in two lists. The tests compare those lists with what was sent, and the device's event
// log with what the client did.
class FakeDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default options mean any free port on the local host, no HTTP service and no PIN, so
        // test runs do not compete for a fixed port.
        device = std::make_unique<FakeDevice>(FakeDeviceOptions{});
        ASSERT_TRUE(device->start());
        // Both lists are connected before open() is called, so no message can arrive unrecorded.
        QObject::connect(&client, &QWebSocket::textMessageReceived, [this](const QString &t) { texts << t; });
        QObject::connect(&client, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) { binaries << b; });
    }
    // The default query carries a PIN with an encoded plus and an encoded space: "a%2Bb%20c" has
    // to come out as "a+b c", which fails if the plus is turned into a space.
    void open(const QString &query = QStringLiteral("?type=remote-control&pin=a%2Bb%20c"))
    {
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(device->wsPort()) + query));
        // QWebSocket::open() returns before the handshake is done, so the helper runs the event
        // loop until the client reports the connection.
        ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    }
    std::unique_ptr<FakeDevice> device;
    QWebSocket client;
    QStringList texts;
    QList<QByteArray> binaries;
};

TEST_F(FakeDeviceTest, FramesReachARealClient)
{
    open();
    EXPECT_EQ(device->eventsOf(QStringLiteral("open")).first().value(QLatin1String("pin")).toString(), QStringLiteral("a+b c"));
    device->sendText(QStringLiteral("short"));
    // The client signals a text once its last fragment is in, so the three frames must add one
    // entry to the list, not three.
    device->sendText(QStringLiteral("in three pieces, reassembled"), 3);
    // A frame states lengths up to 125 in its second byte, up to 65535 in 16 more bits and larger
    // ones in 64. With "short", 1000 and 200000 characters each form is used once by a whole text.
    device->sendText(QString(200000, QLatin1Char('y'))); // 64-bit length
    device->sendText(QString(1000, QLatin1Char('z')));   // 16-bit length
    device->sendBinary(QByteArray("\x01\x02", 2));
    // Texts and binaries arrive in separate lists, so the wait needs both counts; the order within
    // the texts is checked below.
    ASSERT_TRUE(waitUntil([&] { return texts.size() == 4 && binaries.size() == 1; }));
    EXPECT_EQ(texts[0], QStringLiteral("short"));
    EXPECT_EQ(texts[1], QStringLiteral("in three pieces, reassembled"));
    EXPECT_EQ(texts[2].size(), 200000);
    EXPECT_EQ(texts[3].size(), 1000);

    // Client frames are masked, so finding the same text in the device's log shows that it removes
    // the mask correctly.
    client.sendTextMessage(QStringLiteral("from the client"));
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("recv_text")).isEmpty(); }));
    EXPECT_EQ(device->eventsOf(QStringLiteral("recv_text")).first().value(QLatin1String("text")).toString(),
              QStringLiteral("from the client"));

    // The close frame carries the code as two bytes followed by the reason; the log must give them
    // back apart, as 1001 and the text.
    client.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Leaving, bye"));
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("close")).isEmpty(); }));
    const QJsonObject close = device->eventsOf(QStringLiteral("close")).first();
    EXPECT_EQ(close.value(QLatin1String("code")).toInt(), 1001);
    EXPECT_EQ(close.value(QLatin1String("reason")).toString(), QStringLiteral("Leaving, bye"));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(FakeDeviceTest, ServerCloseAndDrop)
{
    open();
    // Here the device begins the close, and the client must see its code and reason rather than a
    // broken connection.
    device->closeLinks(1000, QStringLiteral("done"));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(client.closeReason(), QStringLiteral("done"));
    // The two ends finish separately, so the device's own count is waited for instead of being
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return device->openCount() == 0; }));
}

TEST_F(FakeDeviceTest, ProbesAndRefusals)
{
    // A bare TCP connection that ends without sending a byte must be logged as a probe, not as a
    // link.
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), device->wsPort());
    ASSERT_TRUE(probe.waitForConnected(3000));
    probe.abort();
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("probe_closed")).isEmpty(); }));

    // options() returns a reference into the running device, so the refusal applies to the next
    // upgrade without a restart.
    device->options().refuseHandshake = 403;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(device->wsPort())));
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("refused")).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    // Neither the probe nor the refused upgrade may count as an opened link.
    EXPECT_TRUE(device->eventsOf(QStringLiteral("open")).isEmpty());
}

TEST(FakeDeviceFrames, DataObjectsBecomeText)
{
    // The conversion works from the inside out: the inner object becomes the text {"play":1}, then
    // the outer one becomes text as well, which escapes the quotes of the inner.
    const QJsonObject f = FakeDevice::normalizeFrame(
        {{QStringLiteral("command"), QStringLiteral("led")},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("play"), 1}}}}}});
    EXPECT_EQ(f.value(QLatin1String("data")).toString(), QStringLiteral("{\"data\":\"{\\\"play\\\":1}\"}"));
}

} // namespace

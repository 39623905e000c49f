// The device link against the fake device on 127.0.0.1: probe and handshake, retries, pause
// and resume, overlapping attempts, the PIN in the address, and the dispatch of every frame.
#include "fake_device.h"
#include "home_page.h"
#include "model/event.h"
#include "remote_controller/pin_controller.h"
#include "test_support.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Short enough to wait for. Tests spin three delays to show that no retry comes, and allow ten for
// one that must come.
constexpr int kDelay = 300; // the retry delay in these tests

// The event names in the order the device logged them, for checks on sequence.
QStringList eventTypes(const FakeDevice &d)
{
    QStringList out;
    for (const QJsonObject &e : d.events())
        out << e.value(QLatin1String("event")).toString();
    return out;
}

class LinkTest : public ::testing::Test
{
protected:
    void startDevice(FakeDeviceOptions o = {})
    {
        // A repeated call replaces the device, so event lists and open counts start again from
        // nothing.
        device = std::make_unique<FakeDevice>(o);
        ASSERT_TRUE(device->start());
    }

    // A link started as the home page starts it, with the PIN store over `store`.
    void startLink(const QString &serial, const QString &port = QString())
    {
        auto memory = std::make_unique<MemorySecretStore>();
        // Kept to inspect the store after it is moved away; valid only while `pins` holds the
        // controller.
        store = memory.get();
        // Set before the controller is created, because the controller loads the list at creation.
        store->text = storedList;
        // Replaces the controller of an earlier call. Reset `link` first when calling this again,
        // since the old link was given the old controller.
        pins = PinController::_internal(std::move(memory), settingsFile());
        link = std::make_unique<HomePageLink>(song, *pins, nullptr);
        link->setRetryDelayMs(kDelay);
        // A null port means the device's own port. An empty one is not null and is passed on as it
        // is, which the default port test relies on.
        link->startPage(QStringLiteral("127.0.0.1"), port.isNull() ? QString::number(device->wsPort()) : port, serial);
        link->restartLink();
    }

    static QString settingsFile() { return testHome() + QStringLiteral("/link-test.conf"); }

    // `count` is the total of openings since the device started, not the number open now. Checking
    // `connected` alone could be satisfied by the old link just after a restart.
    bool waitOpen(int count = 1)
    {
        return waitUntil([&] { return link->connected && device->eventsOf(QStringLiteral("open")).size() >= count; });
    }
    int opens() const { return int(device->eventsOf(QStringLiteral("open")).size()); }

    // Needs at least one request in the log, so call it after a successful waitOpen().
    QJsonObject lastRequest() const { return device->eventsOf(QStringLiteral("request")).last(); }

    // Sends a sync and waits until the live song has it: the link is still open.
    bool syncApplied(int status, int offset)
    {
        // Proves something only if the values differ from the current ones; callers therefore
        // switch between 0, 0 and 2, 7. Frames on one link arrive in order, so once these values
        // are in, earlier frames have been received too.
        device->sendFrame({{QStringLiteral("command"), QStringLiteral("sync")},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("offset"), offset}}}});
        return waitUntil([&] { return song.status() == status && song.offset == offset; });
    }

    ConsoleCapture console;
    std::unique_ptr<FakeDevice> device;
    // Empty means that the store has no entry at all, which is not the same as an entry with an
    // empty text.
    std::optional<QString> storedList;
    MemorySecretStore *store = nullptr;
    std::unique_ptr<PinController> pins;
    LiveSong song;
    // Declared last and so destroyed first, while the song, the controller and the device it works
    // with still exist.
    std::unique_ptr<HomePageLink> link;
};

TEST_F(LinkTest, ProbeThenHandshakeThenTheTwoRequests)
{
    startDevice();
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen());
    ASSERT_TRUE(waitUntil([&] { return device->eventsOf(QStringLiteral("recv_text")).size() == 2; }));
    // The probe ends without a byte before the handshake; nothing is sent before the requests.
    QStringList types = eventTypes(*device);
    // The probe and the handshake are separate TCP connections that each log an accept. Those are
    // dropped here, as the order of the other events is what counts.
    types.removeAll(QStringLiteral("tcp_accept"));
    EXPECT_EQ(types.mid(0, 5), QStringList({"probe_closed", "request", "open", "recv_text", "recv_text"}));
    // The first connection is the probe, so the handshake uses a later one.
    EXPECT_EQ(device->eventsOf(QStringLiteral("probe_closed")).first().value(QLatin1String("conn")).toInt(), 1);
    const QJsonObject request = lastRequest();
    EXPECT_EQ(request.value(QLatin1String("line")).toString(), QStringLiteral("GET /?type=remote-control HTTP/1.1"));
    EXPECT_FALSE(request.value(QLatin1String("headers")).toObject().contains(QLatin1String("sec-websocket-protocol")));
    const auto texts = device->eventsOf(QStringLiteral("recv_text"));
    EXPECT_EQ(texts[0].value(QLatin1String("text")).toString(), QStringLiteral("request-play"));
    EXPECT_EQ(texts[1].value(QLatin1String("text")).toString(), QStringLiteral("request-sync"));
    // The logged address is not the one sent: it has no slash before the question mark, while the
    // request line above has one.
    EXPECT_TRUE(console.contains(QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:%1?type=remote-control")
                                     .arg(device->wsPort())));
    EXPECT_EQ(song.deviceAddress, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(link->connectionLost);

    // Events go out while the link is open.
    link->onSendMessage(QStringLiteral("{\"event\":\"key\",\"id\":\"play\",\"value\":\"0\"}"));
    ASSERT_TRUE(waitUntil([&] { return device->eventsOf(QStringLiteral("recv_text")).size() == 3; }));
    EXPECT_TRUE(console.contains(QStringLiteral("sendMessage: {\"event\":\"key\",\"id\":\"play\",\"value\":\"0\"}")));
}

TEST_F(LinkTest, EveryEndOfTheLinkIsRetriedAfterTheDelay)
{
    // Each case ends the link at another stage: by a close frame, by a lost TCP connection, by an
    // HTTP refusal of the handshake, or at the probe.
    struct Case
    {
        const char *name;
        // The HTTP status the device answers the handshake with; 0 lets it through.
        int refuse;
        std::function<void(FakeDevice &)> end; // ends an open link; none: nothing listens or refused
        bool listening;
    };
    const Case cases[] = {
        {"device closes", 0, [](FakeDevice &d) { d.closeLinks(1000, QStringLiteral("bye")); }, true},
        {"device drops TCP", 0, [](FakeDevice &d) { d.dropLinks(); }, true},
        {"handshake refused", 403, {}, true},
        {"nothing listens", 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        FakeDeviceOptions o;
        o.refuseHandshake = c.refuse;
        startDevice(o);
        // Read before the device may be replaced, so in the last case it names the port that was
        // just given up.
        QString port = QString::number(device->wsPort());
        if (!c.listening) {
            device.reset();
            startDevice(); // a device whose events we watch, on another port
        }
        startLink(QStringLiteral("TK1"), port);
        if (c.end) {
            ASSERT_TRUE(waitOpen());
            c.end(*device);
        }
        // The log line marks the retry timer being set, so the link has noticed the end and not
        // merely stopped being connected.
        ASSERT_TRUE(waitUntil([&] { return link->connectionLost && console.contains(QStringLiteral("Timer impostato")); }));
        EXPECT_FALSE(link->connected);
        bool endLine = false;
        // A socket that ended logs "ws close onDone", a failed probe a line starting with "Probe
        // "; either will do, as the cases end at different stages.
        for (const QString &line : console.lines())
            endLine = endLine || line == QStringLiteral("ws close onDone") || line.startsWith(QStringLiteral("Probe "));
        EXPECT_TRUE(endLine);
        // The retry: another attempt after the delay.
        const int attempts = console.count(QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:%1?type=remote-control").arg(port));
        ASSERT_TRUE(waitUntil(
            [&] {
                // Counts the line logged at the start of an attempt, so a retry shows even when it
                // fails again, as with the refused handshake and the silent port.
                return console.count(QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:%1?type=remote-control").arg(port))
                       > attempts;
            },
            kDelay * 10));
        // The link goes before its device, so taking the device down is not one more lost link to
        // retry.
        link.reset();
        device.reset();
    }
}

TEST_F(LinkTest, PauseClosesTheLinkAndResumeOpensIt)
{
    startDevice();
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen());
    link->onApplicationStateChanged(Qt::ApplicationSuspended);
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("close")).isEmpty(); }));
    const QJsonObject close = device->eventsOf(QStringLiteral("close")).first();
    EXPECT_EQ(close.value(QLatin1String("code")).toInt(), 1001);
    EXPECT_EQ(close.value(QLatin1String("reason")).toString(), QStringLiteral("Leaving, bye"));
    EXPECT_EQ(close.value(QLatin1String("by")).toString(), QStringLiteral("client"));
    // The missing timer line below means something only after the link has handled its own close.
    ASSERT_TRUE(waitUntil([&] { return console.contains(QStringLiteral("ws close onDone")); }));
    EXPECT_TRUE(link->paused);
    EXPECT_FALSE(console.contains(QStringLiteral("Timer impostato")));
    spin(3 * kDelay);
    // One opening takes two connections, the probe and the handshake. A third accept would be a
    // retry during the pause.
    EXPECT_EQ(device->eventsOf(QStringLiteral("tcp_accept")).size(), 2);

    link->onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(link->paused);
    // The second opening in total: the one before the pause and the one from the resume.
    ASSERT_TRUE(waitOpen(2));
}

TEST_F(LinkTest, OverlappingAttemptsLeaveOneSocket)
{
    startDevice();
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen());
    // Starts from a paused link with its socket closed, so the sockets counted below come from the
    // three calls that follow.
    link->onApplicationStateChanged(Qt::ApplicationSuspended);
    ASSERT_TRUE(waitUntil([&] { return console.contains(QStringLiteral("ws close onDone")); }));
    // In one turn of the event loop: a retry falling due, the resume and a typed PIN.
    link->_handleSocketConnection(link->ip, link->port, link->serial, std::nullopt, true);
    link->onApplicationStateChanged(Qt::ApplicationActive);
    // The event loop has not run between the three calls, so none of the attempts can have
    // finished when the next begins. The last one has to win, which its PIN 77 shows at the end.
    link->_pinSocketConnection(QStringLiteral("77"));
    ASSERT_TRUE(waitOpen(2));
    spin(3 * kDelay);
    // The highest number of links open together over the whole test, so even a short overlap would
    // be caught.
    EXPECT_EQ(device->maxOpenAtOnce(), 1);
    EXPECT_EQ(device->openCount(), 1);
    // One opening before the pause and one for the three attempts together.
    EXPECT_EQ(opens(), 2);
    // Replaced sockets must also be deleted, or they would pile up as children of the link.
    EXPECT_EQ(link->findChildren<QWebSocket *>().size(), 1);
    EXPECT_EQ(device->eventsOf(QStringLiteral("open")).last().value(QLatin1String("pin")).toString(), QStringLiteral("77"));
}

TEST_F(LinkTest, EmptyPortMeansTheDefaultPort)
{
    FakeDeviceOptions o;
    // Here the device must listen on the default port itself. Another program may hold that port,
    // hence the skip.
    o.wsPort = 40080;
    device = std::make_unique<FakeDevice>(o);
    if (!device->start())
        GTEST_SKIP() << "port 40080 is in use";
    // An empty string that is not null, so startLink() hands it over instead of filling in the
    // device's port.
    startLink(QStringLiteral("TK1"), QStringLiteral(""));
    ASSERT_TRUE(waitOpen());
    EXPECT_EQ(link->port, QStringLiteral("40080"));
    EXPECT_TRUE(console.contains(QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:40080?type=remote-control")));
}

TEST_F(LinkTest, ABadPortEndsTheAttemptWithoutRetry)
{
    startDevice();
    startLink(QStringLiteral("TK1"), QStringLiteral("80a"));
    spin(3 * kDelay);
    EXPECT_TRUE(console.contains(QStringLiteral("Porta non valida: 80a")));
    EXPECT_FALSE(console.contains(QStringLiteral("Timer impostato")));
    EXPECT_FALSE(link->retryPending());
    EXPECT_FALSE(link->connectionLost);
    // The attempt logs its address before the port is found to be bad, so one line is right and a
    // second would mean a retry.
    EXPECT_EQ(console.count(QStringLiteral("Apro socket su 127.0.0.1 ws://127.0.0.1:80a?type=remote-control")), 1);
}

TEST_F(LinkTest, NoAddressNoAttempt)
{
    startDevice();
    auto memory = std::make_unique<MemorySecretStore>();
    pins = PinController::_internal(std::move(memory), settingsFile());
    link = std::make_unique<HomePageLink>(song, *pins, nullptr);
    link->setRetryDelayMs(kDelay);
    // startLink() has a fixed address, so the link is built by hand here to leave it out.
    link->startPage(QString(), QString(), QStringLiteral("00000000"));
    link->restartLink();
    spin(3 * kDelay);
    EXPECT_FALSE(link->isAttempting());
    EXPECT_FALSE(link->retryPending());
    for (const QString &line : console.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Apro socket su")));
}

TEST_F(LinkTest, EveryFrameEndsOnlyItsOwnHandling)
{
    startDevice();
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen());
    QList<bool> authorizedWhenStatusRan;
    // Notes the authorization at the moment the status changes, which shows whether a verdict in
    // the same frame was handled before its command.
    song.statusNotifier.addListener([&](int) { authorizedWhenStatusRan << link->authorized; });

    struct Row
    {
        const char *name;
        std::function<void()> send;
        std::function<void()> check;
    };
    const QString dataObjectFrame =
        QStringLiteral("{\"command\":\"play-song\",\"data\":{\"song\":{\"status\":1}}}");
    // The rows share one link and run in order. "song not an object" needs the serial still at
    // TK1, which "fragmented song" changes to OXS12, and "empty display" must come before "panel
    // data" sets remoteDataReceived.
    const Row rows[] = {
        {"leading blank", [&] { device->sendText(QStringLiteral(" {\"command\":\"foo\"}")); },
         [&] { EXPECT_TRUE(console.contains(QStringLiteral("Non è un JSON"))); }},
        {"a list", [&] { device->sendText(QStringLiteral("[1,2]")); },
         [&] { EXPECT_TRUE(console.contains(QStringLiteral("Non è un JSON"))); }},
        {"invalid JSON", [&] { device->sendText(QStringLiteral("{not json")); }, [] {}},
        {"binary", [&] { device->sendBinary(QByteArray("{\"command\":\"stop-song\"}")); },
         [&] { EXPECT_FALSE(console.contains(QStringLiteral("Parsing STOP Song"))); }},
        {"verdict with a command",
         [&] {
             // Drops the entries from earlier syncs, so the first one left comes from this frame.
             authorizedWhenStatusRan.clear();
             // The sync before each row sets status 0, so status 1 here is a real change and runs
             // the listener.
             device->sendFrame({{QStringLiteral("authorized"), false},
                                {QStringLiteral("command"), QStringLiteral("sync")},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("offset"), 3}}}});
         },
         [&] {
             ASSERT_FALSE(authorizedWhenStatusRan.isEmpty());
             EXPECT_FALSE(authorizedWhenStatusRan.first()); // the verdict came first
             EXPECT_FALSE(link->authorized);
         }},
        {"data as an object", [&] { device->sendText(dataObjectFrame); },
         [&] {
             const int at = console.indexOf(QStringLiteral("Parsing LIVE Song da socket fallito"));
             // A fatal assertion inside a lambda leaves only the lambda; the remaining rows still
             // run.
             ASSERT_GE(at, 0);
             // The rejected frame is logged unchanged on the line after the message.
             EXPECT_EQ(console.lines().value(at + 1), dataObjectFrame);
         }},
        {"song not an object",
         [&] { device->sendFrame({{QStringLiteral("command"), QStringLiteral("play-song")},
                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OXS9")},
                                                                      {QStringLiteral("song"), 3}}}}); },
         [&] {
             // The id reaches the song even though the value 3 is no usable song, but the link
             // does not take it over as its serial.
             EXPECT_EQ(song.deviceId, QStringLiteral("OXS9"));
             EXPECT_EQ(link->serial, QStringLiteral("TK1"));
         }},
        {"stop without data",
         [&] {
             // Gives the stop something to clear, or the check would pass on a title that was
             // empty anyway.
             song.title = QStringLiteral("something");
             device->sendFrame({{QStringLiteral("command"), QStringLiteral("stop-song")}});
         },
         [&] { EXPECT_TRUE(song.title.isEmpty()); }},
        {"unknown command", [&] { device->sendFrame({{QStringLiteral("command"), QStringLiteral("foo")}}); },
         [&] { EXPECT_TRUE(console.contains(QStringLiteral("websocket command: foo"))); }},
        {"empty display",
         [&] { device->sendText(QStringLiteral("{\"command\":\"display\",\"data\":\"{}\"}")); },
         [&] {
             EXPECT_TRUE(console.contains(QStringLiteral("websocket command: display")));
             // The command is recognized, but an empty object must not count as received panel
             // data.
             EXPECT_FALSE(link->remoteDataReceived);
         }},
        {"fragmented song",
         [&] {
             device->sendFrame({{QStringLiteral("command"), QStringLiteral("play-song")},
                                {QStringLiteral("data"),
                                 QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OXS12")},
                                             {QStringLiteral("song"), QJsonObject{{QStringLiteral("status"), 0},
                                                                                 {QStringLiteral("title"), QStringLiteral("Split")}}}}}},
                               3);
         },
         [&] {
             // The pieces have to be joined before parsing; handling them one by one would not
             // give exactly one parse.
             EXPECT_EQ(console.count(QStringLiteral("Parsing LIVE Song")), 1);
             EXPECT_EQ(link->serial, QStringLiteral("OXS12")); // the reported id is the serial now
             EXPECT_TRUE(link->_isOrvexStage());
         }},
        {"panel data",
         [&] { device->sendFrame({{QStringLiteral("command"), QStringLiteral("led")},
                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"),
                                                                        QJsonObject{{QStringLiteral("play"), 1}, {QStringLiteral("lock"), 0},
                                                                                    {QStringLiteral("library"), 0}, {QStringLiteral("playlists"), 0},
                                                                                    {QStringLiteral("shows"), 0}, {QStringLiteral("metronome"), 1},
                                                                                    {QStringLiteral("rec"), 0}}}}}}); },
         [&] { EXPECT_TRUE(link->remoteDataReceived); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Sets known values, so that the 2, 7 below is a change, and makes sure the previous row
        // is finished before the console is cleared.
        ASSERT_TRUE(syncApplied(0, 0));
        console.clear();
        r.send();
        // Sent after the row's frame on the same link, so the checks can follow without a wait of
        // their own. For rows with an empty check this is the whole test.
        ASSERT_TRUE(syncApplied(2, 7)); // the link stayed open and goes on
        r.check();
    }
    // Still the first opening, so no row made the link reconnect unnoticed.
    EXPECT_EQ(opens(), 1);

    // Over 16 MiB: the link closes with 1009 and is tried again.
    device->sendText(QString(17 * 1024 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("close")).isEmpty(); }, 10000));
    // 1009 is the WebSocket code for a message that is too big.
    EXPECT_EQ(device->eventsOf(QStringLiteral("close")).first().value(QLatin1String("code")).toInt(), 1009);
    ASSERT_TRUE(waitOpen(2));
}

TEST_F(LinkTest, InvalidUtf8InATextFrameClosesWith1007AndIsRetried)
{
    startDevice();
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen());
    device->sendRaw(QByteArray("\x81\x03{\xff\xfe", 5)); // a text frame that is not UTF-8
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("close")).isEmpty(); }));
    // 1007 is the WebSocket code for data that does not fit the message type. Unlike broken JSON,
    // which leaves the link open, this ends it, and the retry follows.
    EXPECT_EQ(device->eventsOf(QStringLiteral("close")).first().value(QLatin1String("code")).toInt(), 1007);
    ASSERT_TRUE(waitOpen(2));
}

TEST_F(LinkTest, ThePinTravelsEncodedAndIsNeverLogged)
{
    storedList = QStringLiteral("[{\"ip\":\"127.0.0.1\",\"pin\":\"12&4 #+\"}]");
    startDevice();
    startLink(QStringLiteral("OX1"));
    ASSERT_TRUE(waitOpen());
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(),
              QStringLiteral("/?type=remote-control&pin=12%264%20%23%2B"));
    EXPECT_EQ(device->eventsOf(QStringLiteral("open")).last().value(QLatin1String("pin")).toString(), QStringLiteral("12&4 #+"));
    // The next startLink() replaces the controller, so the link has to go first. The device stays,
    // which is why the openings go on to 2 and 3.
    link.reset();

    // Another model never asks the store.
    startLink(QStringLiteral("TK1"));
    ASSERT_TRUE(waitOpen(2));
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control"));
    EXPECT_EQ(store->readCount, 1); // the load at creation only

    // A typed empty PIN is a PIN.
    link->_pinSocketConnection(QString());
    // A null string is still a given PIN and is sent as "pin=", whereas no PIN at all leaves the
    // parameter out. The serial is TK1 here, so a typed PIN is sent even for a model that does not
    // look one up.
    ASSERT_TRUE(waitOpen(3));
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control&pin="));

    // Covers the output of all three openings, with the stored PIN, without one and with the empty
    // one.
    for (const QString &line : console.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("12&4")));
        EXPECT_FALSE(line.contains(QStringLiteral("12%26")));
        EXPECT_FALSE(line.contains(QStringLiteral("pin=")));
    }
}

TEST_F(LinkTest, VerdictsAndTheStore)
{
    FakeDeviceOptions o;
    o.pin = QStringLiteral("4321");
    startDevice(o);
    startLink(QStringLiteral("OX1"));
    ASSERT_TRUE(waitOpen());
    // The verdict arrives in a frame after the opening, so it needs its own wait.
    ASSERT_TRUE(waitUntil([&] { return !link->authorized; }));
    EXPECT_FALSE(lastRequest().value(QLatin1String("target")).toString().contains(QStringLiteral("pin")));
    spin(50);
    EXPECT_EQ(store->writeCount, 0);

    link->_pinSocketConnection(QStringLiteral("4321"));
    ASSERT_TRUE(waitOpen(2));
    // The PIN is saved as a result of the verdict, so the stored text is awaited along with it.
    ASSERT_TRUE(waitUntil([&] { return link->authorized && store->text.has_value(); }));
    const QJsonObject close = device->eventsOf(QStringLiteral("close")).first();
    EXPECT_EQ(close.value(QLatin1String("code")).toInt(), 1001);
    EXPECT_EQ(close.value(QLatin1String("reason")).toString(), QStringLiteral("Leaving, bye"));
    // The old link's close comes before the new probe ends and before the new handshake.
    const QStringList types = eventTypes(*device);
    const int closed = int(types.indexOf(QStringLiteral("close")));
    // Searched from the close onwards, since the first attempt left a probe_closed and a request
    // of its own earlier in the log.
    const int probe = int(types.indexOf(QStringLiteral("probe_closed"), closed));
    EXPECT_GT(probe, closed);
    EXPECT_GT(types.indexOf(QStringLiteral("request"), closed), probe);
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control&pin=4321"));
    EXPECT_EQ(*store->text, QStringLiteral("[{\"ip\":\"127.0.0.1\",\"pin\":\"4321\"}]"));
    EXPECT_EQ(store->writeCount, 1);

    // The next run opens with the stored PIN, and the same verdict writes nothing.
    storedList = store->text;
    // The stored text was copied first, because startLink() replaces the controller and with it
    // the store that `store` points to.
    link.reset();
    startLink(QStringLiteral("OX1"));
    ASSERT_TRUE(waitOpen(3));
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control&pin=4321"));
    // The console covers both runs, so the second such line shows that the new link has handled
    // its verdict. Only then does a write count of 0 mean anything.
    ASSERT_TRUE(waitUntil([&] { return console.count(QStringLiteral("---> AUTHORIZED")) == 2; }));
    spin(50);
    EXPECT_EQ(store->writeCount, 0);
}

TEST_F(LinkTest, ASilentStoreDelaysTheAttemptOnlyUntilTheTimeout)
{
    startDevice();
    auto memory = std::make_unique<MemorySecretStore>();
    // The load at creation then stays open, so the lookup for OX1 can end only by its timeout.
    memory->neverAnswerReads = true;
    pins = PinController::_internal(std::move(memory), settingsFile());
    pins->setLookupTimeoutMs(200);
    link = std::make_unique<HomePageLink>(song, *pins, nullptr);
    link->startPage(QStringLiteral("127.0.0.1"), QString::number(device->wsPort()), QStringLiteral("OX1"));
    link->restartLink();
    EXPECT_EQ(device->events().size(), 0);
    ASSERT_TRUE(waitOpen());
    // A lookup that times out counts as no PIN: the link opens without the parameter instead of
    // not opening.
    EXPECT_EQ(lastRequest().value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control"));
}

TEST(LinkUrlTest, DigitsStayAsTheyAreOtherCharactersAreEncoded)
{
    // The PIN is text, not a number, so its leading zeros stay.
    EXPECT_EQ(HomePageLink::socketUrl(QStringLiteral("10.0.0.2"), QStringLiteral("40080"), QStringLiteral("0042")).toEncoded(),
              QByteArray("ws://10.0.0.2:40080/?type=remote-control&pin=0042"));
    // The characters & = # % become %26 %3D %23 %25, while a, x and 1 stay. Left as they are, &
    // would start a new parameter and # would cut off the rest of the address.
    EXPECT_EQ(HomePageLink::socketUrl(QStringLiteral("10.0.0.2"), QStringLiteral("40080"), QStringLiteral("a&x=1#%")).toEncoded(),
              QByteArray("ws://10.0.0.2:40080/?type=remote-control&pin=a%26x%3D1%23%25"));
    EXPECT_EQ(HomePageLink::socketUrl(QStringLiteral("10.0.0.2"), QStringLiteral("40080"), std::nullopt).toEncoded(),
              QByteArray("ws://10.0.0.2:40080/?type=remote-control"));
}

} // namespace

// The PIN store and the link with the real desktop keychain (a private GNOME keyring on a
// private session bus, see with-keyring.sh), the program without any bus, and the wake lock.
#include "blackbox_support.h"
#include "fake_device.h"
#include "fake_screensaver.h"
#include "globals.h"
#include "home_page.h"
#include "model/event.h"
#include "remote_controller/pin_controller.h"
#include "wake_lock.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSettings>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Feeds `input` to the tool's standard input and returns what it printed. The exit code and error
// output are not looked at, so a failed run and a lookup that finds nothing both come back as an
// empty string.
QString secretTool(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    p.waitForStarted();
    p.write(input);
    // `secret-tool store` reads the secret up to the end of input, so without this the wait below
    // would run its full 10 s.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Attribute names and values alternate, as secret-tool expects them. Lookup, clear and store share
// this list, so they all work on the one entry that QtKeychainStore uses.
const QStringList kEntry = {QStringLiteral("server"), QStringLiteral("prompter"), QStringLiteral("user"),
                            QStringLiteral("pin_list")};

QString storedList()
{
    return secretTool(QStringList{QStringLiteral("lookup")} + kEntry);
}

// The keychain library marks its text entries with "type" "plaintext" and looks them up by it.
void storeList(const QByteArray &text)
{
    // The extra type attribute is given only when storing. A lookup or clear by kEntry still finds
    // the entry, because a search matches items that have at least the given attributes.
    secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=prompter")} + kEntry
                   + QStringList{QStringLiteral("type"), QStringLiteral("plaintext")},
               text);
}

class KeyringTest : public ::testing::Test
{
protected:
    // The keychain outlives a single test, so an entry left by an earlier one would change the
    // result of the next. A fatal failure here makes gtest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(sessionBusAvailable()) << "run under with-keyring.sh";
        secretTool(QStringList{QStringLiteral("clear")} + kEntry);
        ASSERT_TRUE(storedList().isEmpty());
    }

    // The PIN store over the real keychain, counting the writes.
    std::unique_ptr<PinController> keychainPins(const QString &settings = QString())
    {
        // `writes` points into the store that is handed over on the next lines, so it may be used
        // only while the returned controller lives. Another call points it at a new store, whose
        // count starts from zero.
        auto counting = std::make_unique<CountingSecretStore>(new QtKeychainStore);
        writes = counting.get();
        return PinController::_internal(std::move(counting),
                                        settings.isEmpty() ? testHome() + QStringLiteral("/k.conf") : settings);
    }

    CountingSecretStore *writes = nullptr;
};

TEST_F(KeyringTest, TheStoreReadsAndWritesTheKeychainEntry)
{
    QtKeychainStore store;
    std::optional<SecretStore::ReadStatus> status;
    QString text;
    // The answer comes through a callback, so the optional tells "not answered yet" apart from any
    // real status.
    store.read([&](SecretStore::ReadStatus s, const QString &t) { status = s, text = t; });
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }, 10000));
    // SetUp removed the entry, and a missing entry must be reported as NotFound, not as Found with
    // an empty text.
    EXPECT_EQ(*status, SecretStore::ReadStatus::NotFound);

    std::optional<bool> written;
    store.write(QStringLiteral("[{\"ip\":\"1.2.3.4\",\"pin\":\"9\"}]"), [&](bool ok) { written = ok; });
    ASSERT_TRUE(waitUntil([&] { return written.has_value(); }, 10000));
    EXPECT_TRUE(*written);
    // Read back through secret-tool, so the check does not depend on the store's own read.
    EXPECT_EQ(storedList(), QStringLiteral("[{\"ip\":\"1.2.3.4\",\"pin\":\"9\"}]"));

    // A text stored by another tool reads back the same.
    storeList("stored by hand");
    // Without the reset the wait below would end at once on the old NotFound.
    status.reset();
    store.read([&](SecretStore::ReadStatus s, const QString &t) { status = s, text = t; });
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }, 10000));
    EXPECT_EQ(*status, SecretStore::ReadStatus::Found);
    EXPECT_EQ(text, QStringLiteral("stored by hand"));
}

TEST_F(KeyringTest, AnOldPreferenceListMovesIntoTheKeychainAtLoad)
{
    const QString conf = testHome() + QStringLiteral("/legacy.conf");
    {
        // The block ends the life of this QSettings, which flushes the value to the file before
        // the controller looks for it.
        QSettings s(conf, QSettings::NativeFormat);
        s.setValue(QStringLiteral("pin_list"), QStringLiteral("[{\"ip\":\"10.1.1.1\",\"pin\":\"5555\"}]"));
    }
    auto pins = keychainPins(conf);
    // The vanished key is the sign that the move is done. The keychain is checked right after with
    // no further wait, so the list has to be stored there before the old copy is removed.
    ASSERT_TRUE(waitUntil([&] { return !QSettings(conf, QSettings::NativeFormat).contains(QStringLiteral("pin_list")); },
                          10000));
    EXPECT_EQ(storedList(), QStringLiteral("[{\"ip\":\"10.1.1.1\",\"pin\":\"5555\"}]"));
}

TEST_F(KeyringTest, ADamagedListStillLetsTheLinkOpen)
{
    // A text that cannot be parsed must count as having no PIN for the address: the link opens,
    // and its request carries no pin parameter.
    storeList("not json");
    FakeDevice device(FakeDeviceOptions{});
    ASSERT_TRUE(device.start());
    auto pins = keychainPins();
    LiveSong song;
    HomePageLink link(song, *pins, nullptr);
    link.startPage(QStringLiteral("127.0.0.1"), QString::number(device.wsPort()), QStringLiteral("OX1"));
    link.restartLink();
    ASSERT_TRUE(waitUntil([&] { return link.connected; }, 10000));
    EXPECT_EQ(device.eventsOf(QStringLiteral("request")).first().value(QLatin1String("target")).toString(),
              QStringLiteral("/?type=remote-control"));
}

TEST_F(KeyringTest, VerdictsAndTheKeychain)
{
    FakeDeviceOptions o;
    o.pin = QStringLiteral("4321");
    FakeDevice device(o);
    ASSERT_TRUE(device.start());
    const QString port = QString::number(device.wsPort());
    LiveSong song;
    {
        // The block is the first run of the program. At its end the link is destroyed before the
        // controller it was given, as locals go in reverse order.
        auto pins = keychainPins();
        HomePageLink link(song, *pins, nullptr);
        link.startPage(QStringLiteral("127.0.0.1"), port, QStringLiteral("OX1"));
        link.restartLink();
        // With no PIN stored the device still accepts the link and then refuses authorization, so
        // both flags have to be checked.
        ASSERT_TRUE(waitUntil([&] { return link.connected && !link.authorized; }, 10000));
        // A write that must not happen cannot be waited for, so this leaves it some time to show
        // up.
        spin(100);
        EXPECT_TRUE(storedList().isEmpty());

        link._pinSocketConnection(QStringLiteral("4321"));
        ASSERT_TRUE(waitUntil([&] { return link.connected && link.authorized; }, 10000));
        // The save runs on its own after the verdict, so it needs a separate wait.
        ASSERT_TRUE(waitUntil([&] { return !storedList().isEmpty(); }, 10000));
        EXPECT_EQ(storedList(), QStringLiteral("[{\"ip\":\"127.0.0.1\",\"pin\":\"4321\"}]"));
        // The typed PIN replaces the unauthorized link: the client closes it with 1001, "going
        // away" in the WebSocket standard, and connects again with the PIN in the address.
        const QJsonObject close = device.eventsOf(QStringLiteral("close")).first();
        EXPECT_EQ(close.value(QLatin1String("code")).toInt(), 1001);
        EXPECT_EQ(close.value(QLatin1String("reason")).toString(), QStringLiteral("Leaving, bye"));
        EXPECT_EQ(device.eventsOf(QStringLiteral("request")).last().value(QLatin1String("target")).toString(),
                  QStringLiteral("/?type=remote-control&pin=4321"));
    }
    // The next run opens with the stored PIN; the same verdict writes nothing.
    auto pins = keychainPins();
    HomePageLink link(song, *pins, nullptr);
    link.startPage(QStringLiteral("127.0.0.1"), port, QStringLiteral("OX1"));
    link.restartLink();
    ASSERT_TRUE(waitUntil([&] { return link.connected && link.authorized; }, 10000));
    EXPECT_EQ(device.eventsOf(QStringLiteral("request")).last().value(QLatin1String("target")).toString(),
              QStringLiteral("/?type=remote-control&pin=4321"));
    spin(200);
    // `writes` belongs to the second controller's store, so the save of the first run is not in
    // this count.
    EXPECT_EQ(writes->writeCount, 0);
}

TEST_F(KeyringTest, ThePinInTheAddressOfTheProgram)
{
    // The PIN holds characters with a meaning in a URL. Encoded, & becomes %26, the space %20, #
    // %23 and + %2B, so "12&4 #+" travels as 12%264%20%23%2B.
    storeList("[{\"ip\":\"127.0.0.1\",\"pin\":\"12&4 #+\"}]");
    // Both serials use the address that has a stored PIN, but only OX1 may send it; TK1 must
    // connect without.
    for (const char *serial : {"OX1", "TK1"}) {
        SCOPED_TRACE(serial);
        BlackBoxHome home;
        const QString port = QString::number(freePort());
        const QString log = home.path() + QStringLiteral("/dev.jsonl");
        Program fake;
        ASSERT_TRUE(startFake(fake, home, {QStringLiteral("--ws"), QStringLiteral("127.0.0.1:") + port, QStringLiteral("--log"), log,
                                           QStringLiteral("--no-panel")}));
        Program p;
        p.start(QStringLiteral(PROMPTER_EXE),
                {QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), port, QStringLiteral("--serial"),
                 QLatin1String(serial)},
                home.env());
        // The request is logged before the open, so once the open is there both can be read.
        ASSERT_TRUE(waitUntil([&] { return !ofType(readEvents(log), "open").isEmpty(); }, 15000));
        const QJsonObject request = ofType(readEvents(log), "request").first();
        const QJsonObject open = ofType(readEvents(log), "open").first();
        if (QLatin1String(serial) == QLatin1String("OX1")) {
            EXPECT_EQ(request.value(QLatin1String("target")).toString(),
                      QStringLiteral("/?type=remote-control&pin=12%264%20%23%2B"));
            EXPECT_EQ(open.value(QLatin1String("pin")).toString(), QStringLiteral("12&4 #+"));
        } else {
            EXPECT_EQ(request.value(QLatin1String("target")).toString(), QStringLiteral("/?type=remote-control"));
        }
        // Stopped before its log and output are read, so that they hold all it wrote.
        p.stop();
        QFile appLog(home.logPath());
        ASSERT_TRUE(appLog.open(QIODevice::ReadOnly));
        const QByteArray everything = appLog.readAll() + p.out + p.err;
        // The PIN as typed, the PIN as encoded, and the parameter name, which would betray a
        // logged address with any PIN.
        for (const char *secret : {"12&4", "12%26", "pin="})
            EXPECT_FALSE(everything.contains(secret)) << secret;
    }
}

TEST(NoBusTest, TheProgramLinksAtOnceWithoutAKeychain)
{
    BlackBoxHome home;
    FakeDevice device(FakeDeviceOptions{});
    ASSERT_TRUE(device.start());
    Program p;
    QElapsedTimer started;
    // Started before the process, so the time includes the program's startup. The wait below
    // allows 15 s, which lets a slow lookup fail on the measured time instead of on the wait.
    started.start();
    p.start(QStringLiteral(PROMPTER_EXE),
            {QStringLiteral("--ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(device.wsPort()),
             QStringLiteral("--serial"), QStringLiteral("OX1")},
            home.env(false));
    ASSERT_TRUE(waitUntil([&] { return !device.eventsOf(QStringLiteral("request")).isEmpty(); }, 15000));
    // The PIN lookup answered at once, not after the store's 5 s timeout.
    EXPECT_LT(started.elapsed(), 4500);
    EXPECT_EQ(device.eventsOf(QStringLiteral("request")).first().value(QLatin1String("target")).toString(),
              QStringLiteral("/?type=remote-control"));

    // A save without a keychain fails and writes the list nowhere.
    QProcess child;
    child.setProcessEnvironment(home.env(false));
    // Runs this same binary again; main() handles the argument before gtest starts. A child
    // process can have its own environment while the tests here keep their bus.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-without-bus")});
    ASSERT_TRUE(child.waitForFinished(20000));
    // Only the last line counts, so earlier output of the child does no harm.
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last(),
              QStringLiteral("saved=false"));
    // 4321 is the PIN the child tried to save and pin_list the key of the old preference list, so
    // a fallback to a plain file would be found by either.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains("4321")) << it.filePath().toStdString();
        EXPECT_FALSE(content.contains("pin_list")) << it.filePath().toStdString();
    }
}

TEST(WakeLockTest, OneInhibitionAtATime)
{
    FakeScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name, so whoever sees the service also finds its object.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    {
        WakeLock lock;
        lock.enable();
        // Called before the first reply can have arrived. It must not send a second Inhibit, which
        // the exact list of calls below would show.
        lock.enable();
        ASSERT_TRUE(waitUntil([&] { return lock.cookie().has_value(); }));
        lock.disable();
        ASSERT_TRUE(waitUntil([&] { return saver.calls.size() == 2; }));
        EXPECT_EQ(saver.calls, QStringList({QStringLiteral("Inhibit prompter Showing lyrics on stage"),
                                            QStringLiteral("UnInhibit 42")}));
        // The lock goes out of scope with no wait for the cookie, so the release has to follow
        // even if the reply comes after the destructor. That makes four calls: two from before,
        // one Inhibit and one UnInhibit.
        lock.enable();
    }
    // Destroyed while enabled: released.
    ASSERT_TRUE(waitUntil([&] { return saver.calls.size() == 4; }));
    EXPECT_EQ(saver.calls.last(), QStringLiteral("UnInhibit 42"));
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));

    // No such service: said once, nothing else.
    ConsoleCapture console;
    WakeLock lock;
    lock.enable();
    ASSERT_TRUE(waitUntil([&] { return !console.lines().isEmpty(); }));
    lock.disable();
    // A second try after the failure must stay silent; the spin gives a repeated message time to
    // appear.
    lock.enable();
    spin(200);
    EXPECT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().first().startsWith(QStringLiteral("Wake lock unavailable")));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--save-without-bus") == 0) {
        QCoreApplication app(argc, argv);
        setupApplicationIdentity();
        std::optional<bool> saved;
        // Uses the program's shared instance instead of a controller built over a test store, so
        // the save takes the real path.
        PinController::instance().updateRemotePin({QStringLiteral("127.0.0.1"), QStringLiteral("4321")},
                                                  [&](bool ok) { saved = ok; });
        waitUntil([&] { return saved.has_value(); }, 10000);
        // No answer within 10 s is printed as true, so the parent test, which expects false, fails
        // on a missing answer too.
        std::printf("saved=%s\n", saved.value_or(true) ? "true" : "false");
        return 0;
    }
    return prompterTestMain(argc, argv);
}

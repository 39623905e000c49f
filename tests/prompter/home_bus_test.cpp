// The home page on a private session bus (run inside dbus-run-session): the screen stays awake
// from the first link attempt, and a find-device restart releases the inhibition and takes it
// again, never holding two at once.
#include "fake_screensaver.h"
#include "home_page.h"
#include "model/event.h"
#include "my_app.h"
#include "remote_controller/pin_controller.h"
#include "test_support.h"
#include "wake_lock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(HomeWakeLockTest, HeldFromTheFirstAttemptAndRenewedByARestart)
{
    FakeScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    // Nobody listens on this port: the link is lost at once and offers the find-device button.
    quint16 port = 0;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
    }
    LiveSong song;
    auto pins = PinController::_internal(std::make_unique<MemorySecretStore>(), testHome() + QStringLiteral("/pins.conf"));
    PrompterOptions o;
    o.ip = QStringLiteral("127.0.0.1");
    o.port = QString::number(port);
    o.serial = QStringLiteral("TK1");
    auto window = startPrompter(o, QStringLiteral(":/translations"), QStringLiteral("en"), &song, pins.get());
    MyHomePage &home = window->app()->homePage();
    home.link().setRetryDelayMs(60000);
    ASSERT_TRUE(waitUntil([&] { return home.link().connectionLost && home.wakeLock().cookie().has_value(); }));
    EXPECT_EQ(saver.calls, QStringList{QStringLiteral("Inhibit prompter Showing lyrics on stage")});
    QTest::mouseClick(home.findDeviceButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saver.calls.size() >= 3 && home.wakeLock().cookie().has_value(); }));
    EXPECT_EQ(saver.calls, QStringList({QStringLiteral("Inhibit prompter Showing lyrics on stage"), QStringLiteral("UnInhibit 42"),
                                        QStringLiteral("Inhibit prompter Showing lyrics on stage")}));
    // Never two at once.
    int held = 0;
    for (const QString &call : saver.calls) {
        held += call.startsWith(QStringLiteral("Inhibit")) ? 1 : -1;
        EXPECT_LE(held, 1);
        EXPECT_GE(held, 0);
    }
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return saver.calls.size() == 4; }));
    EXPECT_EQ(saver.calls.last(), QStringLiteral("UnInhibit 42"));
}

} // namespace

int main(int argc, char **argv)
{
    return prompterTestMain(argc, argv, [](int &c, char **v) { return std::make_unique<QApplication>(c, v); });
}

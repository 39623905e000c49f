/*
 * Exercises a virtual device from creation through loading and running to unloading, on folders in
 * a temporary directory. The creation test makes its own obstacles on disk, while the others write
 * a descriptor with prepared and load or probe the result. Tests that start a device give it ports
 * before start, and watch statusChanged to tell what happens inside a call from what needs the
 * event loop.
 */
#include "VirtualDevice.h"
#include "WebServer.h"
#include "simulator_test_support.h"

#include "Specs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Port 0 lets the system pick a free one. The probe closes at the end of each pass, which releases
// the number for the caller.
int freePort()
{
    // Never one of the program's fixed ports: checks that use those hold a lock of their own.
    for (;;) {
        QTcpServer probe;
        probe.listen(QHostAddress::AnyIPv6, 0);
        const int port = probe.serverPort();
        if (port != 58080 && port != 58888 && port != 58889)
            return port;
    }
}

// Writes the descriptor bytes as given, so a test can supply broken JSON. The file is flushed and
// closed on return, before the caller loads the folder.
QString prepared(const QTemporaryDir &tmp, const QString &name, const QByteArray &descriptor)
{
    const QString root = tmp.path() + QLatin1Char('/') + name;
    QDir().mkpath(root + QStringLiteral("/orvex-data"));
    QFile file(root + QStringLiteral("/orvex-data/orvex.json"));
    file.open(QIODevice::WriteOnly);
    file.write(descriptor);
    return root;
}

} // namespace

// Each failure answers false and logs the step that failed with the system's reason.
TEST(VirtualDeviceCreate, FailuresAreReported)
{
    QTemporaryDir tmp;
    LogCapture log;
    // Returns the reason after " failed: " when exactly one line names this root, otherwise the
    // number of lines, so a mismatch shows "0" or "2". The closing quote in the pattern keeps the
    // temporary folder itself from matching the roots inside it.
    auto failure = [&log](const QString &root) {
        const QStringList lines = log.matching(QStringLiteral("Device creation on \"%1\" failed: ").arg(root));
        return lines.size() == 1 ? lines.first().section(QStringLiteral(" failed: "), 1) : QString::number(lines.size());
    };
    // A refused file system touches nothing.
    EXPECT_FALSE(VirtualDevice::createVirtualDevice(tmp.path(), QStringLiteral("apfs"), QStringLiteral("Orvex"), 32, QStringLiteral("x")));
    EXPECT_FALSE(QDir(tmp.path() + QStringLiteral("/orvex-data")).exists());
    EXPECT_EQ(failure(tmp.path()), QStringLiteral("the file system \"apfs\" is not supported"));
    // A root that is a file: no folder can be made there.
    const QString file = tmp.path() + QStringLiteral("/plain-file");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(VirtualDevice::createVirtualDevice(file, QStringLiteral("exfat"), QStringLiteral("Orvex"), 32, QStringLiteral("x")));
    // The expected reason is built from the errno, so it matches whatever wording the system uses.
    EXPECT_EQ(failure(file), QStringLiteral("device folder: cannot create %1/orvex-data: %2").arg(file, qt_error_string(ENOTDIR)));
    // A subfolder name taken by a file.
    const QString root = tmp.path() + QStringLiteral("/blocked");
    QDir().mkpath(root + QStringLiteral("/orvex-data"));
    // The orvex-data folder already exists here and is accepted; the failure comes from midi,
    // where a file stands in the way.
    QFile(root + QStringLiteral("/orvex-data/midi")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(VirtualDevice::createVirtualDevice(root, QStringLiteral("exfat"), QStringLiteral("Orvex"), 32, QStringLiteral("x")));
    EXPECT_EQ(failure(root), QStringLiteral("device folder: cannot create %1/orvex-data/midi: %2").arg(root, qt_error_string(EEXIST)));
    // The descriptor's name taken by a folder: everything else is made, the descriptor is not.
    const QString noDescriptor = tmp.path() + QStringLiteral("/no-descriptor");
    QDir().mkpath(noDescriptor + QStringLiteral("/orvex-data/orvex.json"));
    EXPECT_FALSE(VirtualDevice::createVirtualDevice(noDescriptor, QStringLiteral("exfat"), QStringLiteral("Orvex"), 32, QStringLiteral("x")));
    EXPECT_EQ(failure(noDescriptor),
              QStringLiteral("cannot write the descriptor %1/orvex-data/orvex.json: %2").arg(noDescriptor, qt_error_string(EISDIR)));
    // And the good case.
    const QString good = tmp.path() + QStringLiteral("/good");
    QDir().mkpath(good);
    // The mixed case "ExFAT" is accepted as well as "exfat".
    EXPECT_TRUE(VirtualDevice::createVirtualDevice(good, QStringLiteral("ExFAT"), QStringLiteral("Orvex Mini"), 64, QStringLiteral("Mini")));
    EXPECT_TRUE(VirtualDevice::isVirtualDeviceMemory(good));
}

// Which device folders hold data that cannot be used: a descriptor that is there but cannot
// be read, parsed or used for its model. No descriptor is no device data at all, and one
// without a model loads.
TEST(VirtualDeviceLoad, UnreadableDeviceData)
{
    QTemporaryDir tmp;
    const struct
    {
        const char *name;
        QByteArray descriptor;
        bool unreadable;
    } table[] = {
        {"empty", "", true},
        {"truncated", R"({"device":"Orvex Stage16","mem)", true},
        {"binary", QByteArray("\x00\xff\xfe{", 4), true},
        {"array", R"(["Orvex Stage16", 128])", true},
        {"huge", QByteArray(R"({"device":"Orvex","pad":")") + QByteArray(70 * 1024, 'x') + QByteArray(R"("})"), true},
        {"unknown model", R"({"device":"orvex","memory":32})", true},
        {"good", R"({"device":"Orvex Mini","memory":64})", false},
        {"no model", R"({"memory":64})", false},
    };
    for (const auto &c : table) {
        const QString root = prepared(tmp, QString::fromLatin1(c.name).replace(' ', '-'), c.descriptor);
        EXPECT_EQ(VirtualDevice::hasUnreadableDevice(root), c.unreadable) << c.name;
    }
    // Neither a data folder without a descriptor nor a missing root counts as unreadable.
    const QString bare = tmp.path() + QStringLiteral("/bare");
    QDir().mkpath(bare + QStringLiteral("/orvex-data"));
    EXPECT_FALSE(VirtualDevice::hasUnreadableDevice(bare));
    EXPECT_FALSE(VirtualDevice::hasUnreadableDevice(tmp.path() + QStringLiteral("/missing")));
}

TEST(VirtualDeviceLoad, ModelTableAndStatusTiming)
{
    QTemporaryDir tmp;
    VirtualDevice device;
    device.setPorts(freePort(), freePort());
    struct Case { const char *model; int outputs, inputs, extras; };
    const Case cases[] = {{"Orvex", 6, 0, 0}, {"Orvex Stage16", 16, 12, 8}, {"Orvex Mini", 8, 0, 0}};
    // One device and the shared Specs serve all the cases, so each load must replace the previous
    // counts: inputs go from 0 to 12 for the Stage16 and back to 0 for the Mini.
    for (const Case &c : cases) {
        const QString root = prepared(tmp, QString::fromLatin1(c.model).remove(' '),
                                      QStringLiteral(R"({"device": "%1", "memory": 128})").arg(QLatin1String(c.model)).toUtf8());
        ASSERT_TRUE(device.loadVirtualDevice(root, QStringLiteral("exfat"))) << c.model;
        EXPECT_EQ(Specs::instance()->outputsCount(), c.outputs);
        EXPECT_EQ(Specs::instance()->inputsCount(), c.inputs);
        EXPECT_EQ(Specs::instance()->extrasCount(), c.extras);
        EXPECT_EQ(device.memory(), 128);
        EXPECT_EQ(device.status(), QStringLiteral("Stopped"));
        // Unloading a stopped device signals 50 ms later.
        QSignalSpy changed(&device, &VirtualDevice::statusChanged);
        QElapsedTimer timer;
        timer.start();
        device.unloadDevice();
        // Still 0 right after the call: the signal needs the event loop, which runs in the wait
        // below.
        EXPECT_EQ(changed.count(), 0);
        ASSERT_TRUE(changed.wait(2000));
        // The bound is 40 rather than 50 because a coarse Qt timer may fire slightly early.
        EXPECT_GE(timer.elapsed(), 40);
        EXPECT_EQ(device.status(), QStringLiteral("Unloaded"));
    }
    // Model names are case-sensitive, so "orvex" is refused; the next load has a good model and
    // fails on its file system.
    EXPECT_FALSE(device.loadVirtualDevice(prepared(tmp, "lower", R"({"device": "orvex"})"), QStringLiteral("exfat")));
    EXPECT_FALSE(device.loadVirtualDevice(prepared(tmp, "vfat", R"({"device": "Orvex"})"), QStringLiteral("vfat")));
}

TEST(VirtualDeviceRun, UnloadWhileRunningSignalsAtDone)
{
    QTemporaryDir tmp;
    VirtualDevice device;
    device.setPorts(freePort(), freePort());
    ASSERT_TRUE(device.loadVirtualDevice(prepared(tmp, "run", R"({"device": "Orvex", "memory": 32})"), QStringLiteral("exfat")));
    device.start();
    ASSERT_TRUE(device.isRunning());
    QSignalSpy changed(&device, &VirtualDevice::statusChanged);
    device.unloadDevice();
    EXPECT_EQ(changed.count(), 0);
    // The player is detached within unloadDevice itself, before the event loop runs again; the
    // status change follows later, and by then the server is no longer active.
    EXPECT_EQ(WebServer::instance().getPlayer(), nullptr);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(device.status(), QStringLiteral("Unloaded"));
    EXPECT_FALSE(WebServer::instance().isActive());
}

TEST(VirtualDeviceRun, HttpPortTakenStaysStopped)
{
    QTemporaryDir tmp;
    // Declared before the device so that it is destroyed after it and holds the port for the
    // device's whole life.
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv6, 0));
    VirtualDevice device;
    device.setPorts(blocker.serverPort(), freePort());
    ASSERT_TRUE(device.loadVirtualDevice(prepared(tmp, "taken", R"({"device": "Orvex", "memory": 32})"), QStringLiteral("exfat")));
    QSignalSpy changed(&device, &VirtualDevice::statusChanged);
    device.start();
    EXPECT_EQ(device.status(), QStringLiteral("Stopped"));
    // The failed start still signals once, although the status remains "Stopped".
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(WebServer::instance().isActive());
    device.unloadDevice();
    // Lets the delayed signal of the unload arrive before the device is destroyed; the result does
    // not matter here.
    changed.wait(500);
}

// Checks on real mounts, run as root inside a private mount namespace (in_mount_namespace.sh):
// the system's own volume list, a read-only and a full stick. Skipped, saying so, elsewhere.
#include "DiskItemDelegate.h"
#include "MainWindow.h"
#include "SimulatorForm.h"
#include "Translator.h"
#include "WebServer.h"
#include "shell_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWebSocket>

#include <cerrno>
#include <memory>

namespace {

// True only when the program started, ended by itself within 30 seconds and returned 0. A program
// that is not installed gives false too, which the exFAT test uses to skip.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Fixture for tests that mount file systems themselves. Every mount point goes into m_mounts, so
// TearDown can release what a test left mounted, even when an assertion ended it early.
class MountTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        // The base part is set up before the skip, because TearDown runs for a skipped test as
        // well.
        ShellFixture::SetUp();
        if (qEnvironmentVariableIsEmpty("ORVEX_IN_MOUNT_NAMESPACE"))
            GTEST_SKIP() << "needs root in a private mount namespace (run through in_mount_namespace.sh)";
        // The tests compare the page's texts in Italian.
        Translator::instance()->setLanguage(QStringLiteral("it"));
    }
    void TearDown() override
    {
        // Newest first, so a mount lying inside an earlier one would be released before it. The
        // result is not checked here; tests that care about unmounting call unmount().
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
            run(QStringLiteral("umount"), {*it});
        ShellFixture::TearDown();
    }

    // A tmpfs of the size at a new folder; read-only when asked.
    QString mountTmpfs(const QString &name, const QString &size, bool readOnly = false)
    {
        const QString root = stick(name);
        // For the name "readOnly", size "4m" and readOnly set, this runs mount -t tmpfs -o
        // size=4m,ro stick-readOnly followed by the folder. EXPECT is used because ASSERT cannot
        // return from a function that has a result.
        EXPECT_TRUE(run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=") + size + (readOnly ? QStringLiteral(",ro") : QString()),
                                                  QStringLiteral("stick-") + name, root}));
        m_mounts.append(root);
        return root;
    }
    void unmount(const QString &root)
    {
        EXPECT_TRUE(run(QStringLiteral("umount"), {root}));
        // Forgotten here so that TearDown does not unmount it a second time.
        m_mounts.removeAll(root);
    }
    static QWidget *wizardChild(SimulatorForm &page, const char *name)
    {
        return page.wizard()->findChild<QWidget *>(QString::fromLatin1(name));
    }
    // The name must be that of a button inside the wizard; the click runs its handlers before
    // returning.
    static void clickWizard(SimulatorForm &page, const char *name)
    {
        qobject_cast<QAbstractButton *>(wizardChild(page, name))->click();
    }

    // Mount points still to be released, in the order they were mounted.
    QStringList m_mounts;
};

// The system's list (no test file): a tmpfs mounted after start-up is selected by the next
// pass and offered for creation; the wizard lists it as unsupported; unmounting it and
// removing its folder clears the selection.
TEST_F(MountTest, RealVolumesAreFollowed)
{
    qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES");
    SimulatorForm page;
    page.detectDevice();
    // The first pass must have finished without a stick before one is mounted: an empty stick
    // already present at start-up is not offered, only one that appears later.
    ASSERT_TRUE(waitFor([&] { return childText(&page, "statusLabel") == QStringLiteral("Nessuna memoria USB rilevata"); }));

    const QString root = mountTmpfs(QStringLiteral("realStick"), QStringLiteral("4m"));
    ASSERT_TRUE(waitFor([&] { return childText(&page, "statusLabel") == QStringLiteral("La memoria USB non contiene dati Orvex"); }));
    EXPECT_EQ(childText(&page, "genericButton"), QStringLiteral("Crea"));
    EXPECT_TRUE(childText(&page, "simulatorLabel").contains(QStringLiteral("(%1)").arg(root)));

    page.findChild<QAbstractButton *>(QStringLiteral("genericButton"))->click();
    ASSERT_TRUE(page.wizard()->isVisible());
    auto *list = qobject_cast<QListWidget *>(wizardChild(page, "listWidget"));
    const QModelIndex row = list->model()->index(0, 0);
    EXPECT_EQ(row.data(DiskItemDelegate::FileSystemRole).toString(), QStringLiteral("tmpfs"));
    EXPECT_EQ(DiskItemDelegate::titleText(row), QStringLiteral("USB Drive (%1) tmpfs non supportato").arg(root));
    clickWizard(page, "cancelButton");
    EXPECT_FALSE(page.wizard()->isVisible());

    unmount(root);
    // A folder cannot be removed while something is mounted on it, so this comes after the
    // unmount.
    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(waitFor([&] { return childText(&page, "statusLabel") == QStringLiteral("Nessuna memoria USB rilevata"); }));
    page.stop(true);
}

// A real exFAT image needs a kernel that mounts exFAT.
TEST_F(MountTest, ExfatImage)
{
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    ASSERT_TRUE(filesystems.open(QIODevice::ReadOnly));
    // Each line of this list ends with a tab and the file system's name, so the tab and newline in
    // the pattern match the whole name only. The list holds what the kernel has registered at the
    // moment; exFAT in a module not yet loaded leads to the skip as well.
    if (!filesystems.readAll().contains("\texfat\n"))
        GTEST_SKIP() << "this kernel does not mount exFAT";
    const QString image = path(QStringLiteral("stick.img"));
    ASSERT_TRUE(run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image}));
    if (!run(QStringLiteral("mkfs.exfat"), {QStringLiteral("-L"), QStringLiteral("STICK"), image}))
        GTEST_SKIP() << "mkfs.exfat is not installed (exfatprogs)";
    qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES");
    SimulatorForm page;
    page.detectDevice();
    ASSERT_TRUE(waitFor([&] { return childText(&page, "statusLabel") == QStringLiteral("Nessuna memoria USB rilevata"); }));
    const QString root = stick(QStringLiteral("exfatStick"));
    ASSERT_TRUE(run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, root}));
    // This mount does not go through mountTmpfs, so it is recorded by hand. TearDown unmounts it
    // after the page, a local of the test, is gone.
    m_mounts.append(root);
    ASSERT_TRUE(waitFor([&] { return childText(&page, "statusLabel") == QStringLiteral("La memoria USB non contiene dati Orvex"); }));
    page.findChild<QAbstractButton *>(QStringLiteral("genericButton"))->click();
    clickWizard(page, "nextButton");
    clickWizard(page, "createButton");
    EXPECT_TRUE(waitFor([&] { return page.device().isRunning(); }));
    EXPECT_EQ(httpStatus(), 200);
    page.stop(true);
}

// Creating on a read-only stick, and on a full one while a companion is connected: the
// failure box, closed(false), and no hand-off.
TEST_F(MountTest, CreationFailsOnReadOnlyAndFullSticks)
{
    const QString readOnly = mountTmpfs(QStringLiteral("readOnly"), QStringLiteral("4m"), true);
    const QString full = mountTmpfs(QStringLiteral("full"), QStringLiteral("1m"));
    {
        // Fill it to the last byte.
        QFile filler(full + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers writes, so a full file system may only be noticed at the flush; the loop
        // ends at the first short write or failed flush. The enclosing block then closes the file
        // before the creation is tried.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QSettings settings(path(QStringLiteral("Talvo.conf")), QSettings::IniFormat);
    // The log says which step failed and the system's reason.
    const struct
    {
        QString root;
        // The two sticks are expected to fail at different steps: on the read-only one the data
        // folder itself cannot be made, while on the full one folders can still be made and the
        // first write fails. qt_error_string supplies the system's wording, so the comparison does
        // not depend on its language.
        QString reason;
    } table[] = {{readOnly, QStringLiteral("device folder: cannot create %1/orvex-data: %2").arg(readOnly, qt_error_string(EROFS))},
                 {full, QStringLiteral("writing in %1/orvex-data/conf fails: %2").arg(full, qt_error_string(ENOSPC))}};
    for (const auto &[root, reason] : table) {
        SCOPED_TRACE(root.toStdString());
        LogCapture log;
        // The window starts with no volumes and the stick is listed only after startDelayedFunc,
        // so that it counts as newly inserted and "Crea" is offered.
        setVolumes({});
        auto window = std::make_unique<MainWindow>(&settings);
        // The page belongs to the window, so this reference is valid only until window.reset() at
        // the end of the round.
        SimulatorForm &page = *window->simulatorForm();
        QWebSocket client;
        QStringList received;
        QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString &m) { received.append(m); });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:58889")));
        // The companion has to be connected before the creation is tried, or an empty list of
        // messages at the end would prove nothing.
        ASSERT_TRUE(waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        window->startDelayedFunc();
        setVolumes({line(root)});
        ASSERT_TRUE(waitFor([&] { return childText(&page, "genericButton") == QStringLiteral("Crea"); }));
        page.findChild<QAbstractButton *>(QStringLiteral("genericButton"))->click();
        QSignalSpy closed(page.wizard(), &NewDeviceWizard::closed);
        clickWizard(page, "nextButton");
        BoxSeen box;
        // The answer is arranged before the click, because the box opens during click() and must
        // be closed for that call to return.
        answerNextMessageBox(QMessageBox::Ok, &box);
        clickWizard(page, "createButton");
        EXPECT_EQ(box.text, QStringLiteral("Non è stato possibile creare Talvo, controlla che la memoria USB sia formattata correttamente"));
        EXPECT_EQ(qobject_cast<QStackedWidget *>(wizardChild(page, "stackedWidget"))->currentWidget()->objectName(),
                  QStringLiteral("pageFailed"));
        // The capture is made anew in each round, so exactly one failure line is expected and the
        // first stick's line is not counted for the second.
        const QStringList failed = log.matching(QStringLiteral("Device creation on \"%1\" failed: ").arg(root));
        ASSERT_EQ(failed.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(failed.first().contains(reason)) << failed.first().toStdString();
        page.wizard()->close();
        ASSERT_EQ(closed.size(), 1);
        EXPECT_FALSE(closed.at(0).at(0).toBool());
        // A hand-off would reach the client through the event loop, so the test keeps that running
        // for two seconds before concluding that nothing was sent.
        QTest::qWait(2000);
        EXPECT_TRUE(received.isEmpty());
        EXPECT_FALSE(page.device().isLoaded());
        page.stop(true);
        // The window goes before the next round builds its own, which the next client reaches at
        // the same port.
        window.reset();
    }
}

} // namespace

// The simulator page in-process with a real virtual device and server: detection through the
// test volume file, the status shown, the button's roles, removal, stops.
#include "NewDeviceWizard.h"
#include "SimulatorForm.h"
#include "Translator.h"
#include "WebServer.h"
#include "shell_fixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <iostream>
#include <memory>

namespace {

const QString kRunningMessage = QStringLiteral(
    "Adesso puoi utilizzare il tuo Talvo con il Orvex Manager.\n"
    "Terminate le modifiche premi STOP prima di rimuovere la memoria USB");
const QString kStoppedMessage =
    QStringLiteral("Ora puoi rimuovere la memoria USB oppure premi AVVIA per continuare ad utilizzare Talvo");
const QString kDefaultMessage = QStringLiteral(
    "Inserisci una memoria USB e crea il tuo Talvo\n\n"
    "Se la memoria USB non viene rilevata rimuovila e inseriscila nuovamente");
const QString kNoStick = QStringLiteral("Nessuna memoria USB rilevata");
const QString kStageTitle = QStringLiteral("Emulatore Orvex Stage16 \"Stage\" 128GB");

class PageTest : public ShellFixture
{
protected:
    void TearDown() override
    {
        if (HasFailure())
            for (const QString &l : m_log.lines())
                std::cerr << "log: " << l.toStdString() << '\n';
        if (m_page) {
            m_page->stop(true);
            m_page.reset();
        }
        // The next check starts from a stopped server.
        EXPECT_TRUE(waitFor([] { return !WebServer::instance().isActive(); }));
        ShellFixture::TearDown();
    }

    SimulatorForm &page()
    {
        if (!m_page)
            m_page = std::make_unique<SimulatorForm>();
        return *m_page;
    }
    QString text(const char *name) { return childText(m_page.get(), name); }
    QAbstractButton *button() { return m_page->findChild<QAbstractButton *>(QStringLiteral("genericButton")); }
    QString light() { return m_page->findChild<QLabel *>(QStringLiteral("statusLed"))->property("status").toString(); }
    QTimer *detectionTimer() { return m_page->findChild<QTimer *>(); }
    // Runs passes until the status line reads the text.
    ::testing::AssertionResult statusBecomes(const QString &status, int timeoutMs = 10000)
    {
        if (waitFor([&] { return text("statusLabel") == status; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status reads \"" << text("statusLabel").toStdString() << '"';
    }

    LogCapture m_log;
    std::unique_ptr<SimulatorForm> m_page;
};

// A device stick listed at start-up: the first pass loads and starts it.
TEST_F(PageTest, StickWithDeviceAtStartRuns)
{
    setVolumes({line(deviceStick(QStringLiteral("stickA")))});
    page().detectDevice();

    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));
    EXPECT_EQ(httpStatus(), 200);
    const QStringList statuses = m_log.matching(QStringLiteral("Virtual Device status"));
    ASSERT_GE(statuses.size(), 3);
    EXPECT_TRUE(statuses[0].endsWith(QStringLiteral("\"Unloaded\"")));
    EXPECT_TRUE(statuses[1].endsWith(QStringLiteral("\"Stopped\"")));
    EXPECT_TRUE(statuses[2].endsWith(QStringLiteral("\"Running\"")));
    EXPECT_EQ(light(), QStringLiteral("run"));
    EXPECT_EQ(text("genericButton"), QStringLiteral("Stop"));
    EXPECT_FALSE(button()->isHidden());
    EXPECT_EQ(text("simulatorLabel"), kRunningMessage);
}

// An empty stick present at start-up is never offered; the same stick inserted later is.
TEST_F(PageTest, EmptyStickOfferedOnlyWhenInsertedLater)
{
    const QString root = stick(QStringLiteral("empty"));
    setVolumes({line(root)});
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(kNoStick));
    EXPECT_TRUE(button()->isHidden());
    EXPECT_EQ(light(), QStringLiteral("0"));
    EXPECT_EQ(text("simulatorLabel"), kDefaultMessage);
    // Further passes keep it unselected.
    QTest::qWait(1500);
    EXPECT_EQ(text("statusLabel"), kNoStick);

    m_page.reset();
    setVolumes({});
    page().detectDevice();
    setVolumes({line(root)});
    ASSERT_TRUE(statusBecomes(QStringLiteral("La memoria USB non contiene dati Orvex")));
    EXPECT_EQ(text("simulatorLabel"),
              QStringLiteral("Rilevata la memoria\nUSB Drive (%1)\npremi il tasto CREA per iniziare ad usarla come Talvo")
                  .arg(root));
    EXPECT_EQ(text("genericButton"), QStringLiteral("Crea"));
    EXPECT_FALSE(button()->isHidden());
    EXPECT_EQ(light(), QStringLiteral("unload"));
}

// A stick whose device descriptor is there but cannot be used (a cut JSON text, a model the
// program does not know) is not called empty: the page says its data cannot be read, in
// either language, and still offers "Crea"; the wizard asks before erasing, and No leaves
// the stick as it was.
TEST_F(PageTest, UnreadableDeviceIsNotCalledEmpty)
{
    const QString unreadable = QStringLiteral("La memoria USB contiene dati Orvex che non possono essere letti");
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(kNoStick));
    for (const QByteArray &descriptor : {QByteArray(R"({"device":"Orvex Stage16","mem)"),
                                         QByteArray(R"({"device":"orvex","memory":32})")}) {
        SCOPED_TRACE(descriptor.toStdString());
        const QString root = stick(QStringLiteral("bad-") + QString::number(qHash(descriptor)));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/orvex-data/projects")));
        QFile file(root + QStringLiteral("/orvex-data/orvex.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(descriptor);
        file.close();
        QFile track(root + QStringLiteral("/orvex-data/projects/song.wav"));
        ASSERT_TRUE(track.open(QIODevice::WriteOnly));
        track.write("a track");
        track.close();

        setVolumes({line(root)});
        ASSERT_TRUE(statusBecomes(unreadable));
        EXPECT_EQ(text("simulatorLabel"),
                  QStringLiteral("Rilevata la memoria\nUSB Drive (%1)\nI dati del Talvo su questa memoria non possono "
                                 "essere letti. Premi il tasto CREA per crearne uno nuovo: i dati presenti andranno persi")
                      .arg(root));
        EXPECT_EQ(text("genericButton"), QStringLiteral("Crea"));
        EXPECT_FALSE(button()->isHidden());
        EXPECT_EQ(light(), QStringLiteral("unload"));
        EXPECT_FALSE(page().device().isLoaded());

        Translator::instance()->setLanguage(QStringLiteral("en"));
        QCoreApplication::processEvents();
        EXPECT_EQ(text("statusLabel"), QStringLiteral("The USB drive holds Orvex data that cannot be read"));
        EXPECT_TRUE(text("simulatorLabel").endsWith(QStringLiteral(
            "The Talvo data on this drive cannot be read. Press CREATE to make a new one: the data on it will be lost")));
        Translator::instance()->setLanguage(QStringLiteral("it"));
        QCoreApplication::processEvents();

        button()->click();
        NewDeviceWizard *wizard = page().wizard();
        ASSERT_TRUE(wizard->isVisible());
        wizard->findChild<QAbstractButton *>(QStringLiteral("nextButton"))->click();
        BoxSeen box;
        answerNextMessageBox(QMessageBox::No, &box);
        wizard->findChild<QAbstractButton *>(QStringLiteral("createButton"))->click();
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, QStringLiteral("Un Talvo è già presente nella memoria USB, vuoi sovrascriverlo?\n"
                                           "Tutti i dati precedenti andranno persi"));
        wizard->close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), descriptor);
        file.close();
        EXPECT_TRUE(QFile::exists(track.fileName()));

        // The stick goes: the next one is a new insertion.
        ASSERT_TRUE(QDir(root).removeRecursively());
        ASSERT_TRUE(statusBecomes(kNoStick));
    }
}

// "Stop" stops the server and leaves the device loaded while detection goes on; "Avvia"
// starts it again.
TEST_F(PageTest, StopAndStartAgain)
{
    setVolumes({line(deviceStick(QStringLiteral("stickA")))});
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));

    button()->click();
    EXPECT_FALSE(button()->isEnabled());
    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" non avviato")));
    EXPECT_EQ(text("genericButton"), QStringLiteral("Avvia"));
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(light(), QStringLiteral("stop"));
    EXPECT_EQ(text("simulatorLabel"), kStoppedMessage);
    EXPECT_EQ(httpStatus(), 0);
    EXPECT_TRUE(detectionTimer()->isActive());
    EXPECT_TRUE(page().device().isLoaded());

    button()->click();
    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));
    EXPECT_EQ(light(), QStringLiteral("run"));
    EXPECT_EQ(httpStatus(), 200);
}

// The stick's data folder vanishes: the next pass unloads the device and stops its server.
TEST_F(PageTest, RemovedStickUnloads)
{
    const QString root = deviceStick(QStringLiteral("stickA"));
    setVolumes({line(root)});
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));

    ASSERT_TRUE(QDir(root + QStringLiteral("/orvex-data")).removeRecursively());
    ASSERT_TRUE(statusBecomes(kNoStick));
    EXPECT_TRUE(waitFor([] { return !WebServer::instance().isActive(); }));
    EXPECT_EQ(httpStatus(), 0);
    EXPECT_FALSE(page().device().isLoaded());
    EXPECT_EQ(light(), QStringLiteral("0"));
}

// Two device sticks: the first listed loads. Swapping a line for another keeps the count,
// and nothing changes.
TEST_F(PageTest, FirstOfTwoLoadsAndASwapGoesUnnoticed)
{
    const QString a = deviceStick(QStringLiteral("stickA"));
    const QString b = deviceStick(QStringLiteral("stickB"), QStringLiteral("Orvex Mini"), 64, QStringLiteral("Mini"));
    setVolumes({line(b), line(a)});
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(QStringLiteral("Emulatore Orvex Mini \"Mini\" 64GB avviato")));
    EXPECT_EQ(page().device().rootPath(), b + QStringLiteral("/orvex-data"));

    // The loaded stick's line gives way to another stick's: still two volumes, and the
    // loaded device's folder is still there.
    const QString c = stick(QStringLiteral("stickC"));
    const qsizetype shown = m_log.matching(QStringLiteral("Virtual Device status")).size();
    setVolumes({line(c), line(a)});
    QTest::qWait(2500);
    EXPECT_EQ(page().device().rootPath(), b + QStringLiteral("/orvex-data"));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Emulatore Orvex Mini \"Mini\" 64GB avviato"));
    EXPECT_EQ(m_log.matching(QStringLiteral("Virtual Device status")).size(), shown);
}

// The file-system name decides: a device stick listed as "vfat" loads, as "ext4" it does not.
TEST_F(PageTest, ListedTypeDecidesTheLoad)
{
    const struct
    {
        const char *type;
        bool loads;
    } table[] = {{"vfat", true}, {"VFAT", true}, {"fuseblk", true}, {"ntfs3", true}, {"ext4", false}, {"tmpfs", false}};
    const QString root = deviceStick(QStringLiteral("stickA"));
    for (const auto &c : table) {
        SCOPED_TRACE(c.type);
        setVolumes({line(root, QString::fromLatin1(c.type))});
        page().detectDevice();
        if (c.loads) {
            EXPECT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));
        } else {
            QTest::qWait(1500);
            EXPECT_FALSE(page().device().isLoaded());
        }
        m_page->stop(true);
        m_page.reset();
        ASSERT_TRUE(waitFor([] { return !WebServer::instance().isActive(); }));
    }
}

// stop(true) returns within its 3 s bound whatever the state: unloaded, stopped, running.
TEST_F(PageTest, StopReturnsWithinItsBoundInEveryState)
{
    const QString root = deviceStick(QStringLiteral("stickA"));
    const struct
    {
        const char *state;
        const char *status;
    } table[] = {{"unloaded", "Nessuna memoria USB rilevata"},
                 {"stopped", "Emulatore Orvex Stage16 \"Stage\" 128GB non avviato"},
                 {"running", "Emulatore Orvex Stage16 \"Stage\" 128GB avviato"}};
    for (const auto &c : table) {
        SCOPED_TRACE(c.state);
        setVolumes(qstrcmp(c.state, "unloaded") == 0 ? QStringList() : QStringList{line(root)});
        page().detectDevice();
        if (qstrcmp(c.state, "stopped") == 0) {
            ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" avviato")));
            button()->click();
        }
        ASSERT_TRUE(statusBecomes(QString::fromUtf8(c.status)));
        QElapsedTimer timer;
        timer.start();
        m_page->stop(true);
        EXPECT_LT(timer.elapsed(), 3000 + 1000);
        EXPECT_FALSE(m_page->device().isLoaded());
        EXPECT_FALSE(detectionTimer()->isActive());
        EXPECT_TRUE(waitFor([] { return !WebServer::instance().isActive(); }));
        m_page.reset();
    }
}

// Port 58080 held by another listener: the device never reads "avviato", it stays stopped,
// and stop(true) returns at the unload's own signal rather than after its full 3 s.
TEST_F(PageTest, HeldHttpPortNeverShowsRunning)
{
    QTcpServer holder;
    ASSERT_TRUE(holdPort(holder, 58080));
    setVolumes({line(deviceStick(QStringLiteral("stickA")))});
    page().detectDevice();
    ASSERT_TRUE(statusBecomes(kStageTitle + QStringLiteral(" non avviato")));
    QTest::qWait(1500);
    for (const QString &l : m_log.matching(QStringLiteral("Virtual Device status")))
        EXPECT_FALSE(l.endsWith(QStringLiteral("\"Running\""))) << l.toStdString();
    EXPECT_EQ(text("genericButton"), QStringLiteral("Avvia"));
    EXPECT_TRUE(button()->isEnabled());

    QElapsedTimer timer;
    timer.start();
    m_page->stop(true);
    EXPECT_LT(timer.elapsed(), 1500);
    m_page.reset();
}

} // namespace

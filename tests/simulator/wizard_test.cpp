/*
 * Drives the new-device wizard by clicking its real buttons while a hook takes the place of the
 * device's creation, then checks the painting of a drive's row and the embedded resources. The
 * hook is used by two threads, the GUI thread that runs the test and the one that runs the
 * creation, so its state sits behind a mutex, atomics and a semaphore. A click on "createButton"
 * returns only once the wizard is done waiting and any message box is answered, so whatever must
 * happen meanwhile is scheduled before the click. A test that holds the hook must also release it,
 * or the creation never ends.
 */
#include "DiskItemDelegate.h"
#include "NewDeviceWizard.h"
#include "OVirtual.h"
#include "Translator.h"
#include "simulator_test_support.h"
#include "wizard_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

// Stands in for the device's creation: records its calls, answers a set result, and can
// be held open until released.
class CreationHook
{
public:
    // One creation as the hook saw it. The list in calls() fills it by position, so the order of
    // the members matters.
    struct Call
    {
        QString rootPath, fileSystemType, model, name;
        int memoryGB = 0;
        // Whether the creation ran on the application's own thread. FullCreation expects false: a
        // creation there would block the events that keep the busy page alive.
        bool onGuiThread = true;
    };

    // The create callback captures this hook's address, so the hook must outlive the wizard that
    // holds the callback.
    NewDeviceWizard::DeviceCalls calls()
    {
        NewDeviceWizard::DeviceCalls c;
        c.create = [this](const QString &root, const QString &fs, const QString &model, int memory,
                          const QString &name) {
            {
                // Locked for the append alone. If the lock were still held at the gate, calls_()
                // on the GUI thread would block until the release.
                std::lock_guard lock(m_mutex);
                // The struct declares name before memoryGB while the callback receives memory
                // before name, so this list follows the struct and not the parameters.
                m_calls.append({root, fs, model, name, memory,
                                QThread::currentThread() == qApp->thread()});
            }
            // Set after the call is recorded, so a test that sees entered() also finds the call in
            // calls_().
            m_entered = true;
            // Each held creation takes one permit, so two creations under hold() need two calls of
            // release().
            if (m_hold)
                m_gate.acquire();
            // Read after the gate, so a result set while the creation is held still counts.
            return m_result.load();
        };
        // The device's accepted file systems.
        c.checkFilesystem = [](const QString &fs) {
            // Compared without regard to case: "exfat" passes as "ExFAT", while "ext4" is refused,
            // which FailedCreationOffersRetryOrClose relies on.
            static const QStringList accepted{QStringLiteral("FAT32"), QStringLiteral("ExFAT"),
                                              QStringLiteral("NTFS"), QStringLiteral("msdos")};
            return accepted.contains(fs, Qt::CaseInsensitive);
        };
        // This check is the real one and looks at the folder on disk, so a test makes a stick
        // count as occupied by writing files into it.
        c.isVirtualDeviceMemory = [](const QString &root) {
            // A local copy, so the caller's root stays as it is whatever the check does with its
            // argument.
            QString folder = root;
            return OVirtual::isVirtualOrvex(folder);
        };
        return c;
    }

    // To be called before the creation starts, since one that is past the gate is no longer
    // stopped. Nothing clears the flag, so it also holds later creations.
    void hold() { m_hold = true; }
    // Adds one permit. It is not lost if it comes before the creation reaches the gate.
    void release() { m_gate.release(); }
    void setResult(bool result) { m_result = result; }
    // Stays true after the first creation, so it can mark the start of that one only.
    bool entered() const { return m_entered; }
    // Hands out a copy made under the lock, so the test can go through it while another thread
    // appends.
    QList<Call> calls_() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Mutable because the const calls_() has to lock it.
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    // The three flags are atomic because the test sets or reads them on the GUI thread while the
    // creation uses them on its own.
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_result{true};
    // Starts without permits, so a held creation blocks until release() is called.
    QSemaphore m_gate;
};

// The wizard's fixture with the hook plugged in. Each test gets a new hook: nothing held, no calls
// recorded, and creations that succeed.
class WizardTest : public WizardFixture
{
protected:
    // SetUp calls this, when m_hook is already built. A call from the base class's constructor
    // would come before the hook exists.
    NewDeviceWizard::DeviceCalls calls() override { return m_hook.calls(); }

    // Destroyed before the base class's m_wizard, whose callbacks point here. TearDown resets the
    // wizard earlier, so no callback outlives the hook.
    CreationHook m_hook;
};

// Model page, summary, name, creation on a pool thread behind the busy page, then the
// wizard hides with closed(true).
TEST_F(WizardTest, FullCreation)
{
    m_wizard->show(volume(QStringLiteral("ExFAT")));
    EXPECT_TRUE(m_wizard->isVisible());
    // The expected texts are Italian, so they hold only while no earlier test leaves another
    // language set. LanguageChangeWhileOpen returns to "it" at its end.
    EXPECT_EQ(m_wizard->windowTitle(), QStringLiteral("Crea Talvo"));
    EXPECT_EQ(pageName(), QStringLiteral("pageModel"));
    EXPECT_TRUE(child<QAbstractButton>("orvex32Button")->isChecked());
    EXPECT_TRUE(m_wizard->isWindow());
    EXPECT_EQ(m_wizard->windowModality(), Qt::ApplicationModal);

    click("orvexstage1TButton");
    click("nextButton");
    EXPECT_EQ(pageName(), QStringLiteral("pageSummary"));
    // Capacities are kept in GB, so the button for 1T reads 1024GB here. The creation below gets
    // the same choice split in two: the model "Orvex Stage16" and the number 1024.
    EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QStringLiteral("Orvex Stage16 1024GB"));
    EXPECT_EQ(child<QLabel>("imageSummaryDevice")->styleSheet(), QStringLiteral("image: url(:/images/orvex_stage.png);"));
    QTest::keyClicks(child<QLineEdit>("lineEdit"), QStringLiteral("Stage"));

    // Without the hold the creation could end before anyone looks at the busy page.
    m_hook.hold();
    bool sawWaiting = false;
    // Scheduled before the click, because click() does not return until the creation is over. The
    // action runs from the events the wizard processes while it waits, and releases the gate last,
    // so the page is read while the creation is surely still running.
    whenReady([this] { return m_hook.entered(); },
              [this, &sawWaiting] {
                  sawWaiting = m_wizard->isVisible() && pageName() == QStringLiteral("pageWaiting");
                  m_hook.release();
              });
    // Has to exist before the click to catch the "selected" line checked at the end.
    LogCapture log;
    click("createButton");

    EXPECT_TRUE(sawWaiting);
    EXPECT_FALSE(m_wizard->isVisible());
    // ASSERT rather than EXPECT, because at(0) on an empty spy is out of range.
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_EQ(m_closed->at(0).at(0).toBool(), true);
    const auto calls = m_hook.calls_();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].rootPath, m_root);
    EXPECT_EQ(calls[0].fileSystemType, QStringLiteral("ExFAT"));
    EXPECT_EQ(calls[0].model, QStringLiteral("Orvex Stage16"));
    EXPECT_EQ(calls[0].memoryGB, 1024);
    EXPECT_EQ(calls[0].name, QStringLiteral("Stage"));
    EXPECT_FALSE(calls[0].onGuiThread);
    EXPECT_TRUE(log.contains(QStringLiteral("selected \"%1\" \"Orvex Stage16\" 1024").arg(m_root)));
}

// Every capacity button sets its model and capacity; "Indietro" keeps the choice; reopening
// resets to "Orvex" 32 GB; "Annulla" closes with false and creates nothing.
TEST_F(WizardTest, ChoicesNavigationAndReset)
{
    // The picture follows the model and not the capacity: both Stage16 rows expect orvex_stage.
    const struct
    {
        const char *button;
        const char *summary;
        const char *image;
    } table[] = {
        {"orvex32Button", "Orvex 32GB", "orvex"},
        {"orvex64Button", "Orvex 64GB", "orvex"},
        {"orvex128Button", "Orvex 128GB", "orvex"},
        {"orvexstage128Button", "Orvex Stage16 128GB", "orvex_stage"},
        {"orvexstage1TButton", "Orvex Stage16 1024GB", "orvex_stage"},
        {"orvexmini64Button", "Orvex Mini 64GB", "orvex_mini"},
        {"orvexmini128Button", "Orvex Mini 128GB", "orvex_mini"},
    };
    // Shown once for the whole table, so each row starts from the choice the row before left and
    // proves that a new button replaces it.
    m_wizard->show(volume(QStringLiteral("FAT32")));
    for (const auto &c : table) {
        click(c.button);
        click("nextButton");
        EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QString::fromLatin1(c.summary));
        EXPECT_EQ(child<QLabel>("imageSummaryDevice")->styleSheet(),
                  QStringLiteral("image: url(:/images/%1.png);").arg(QLatin1String(c.image)));
        click("backButton");
        EXPECT_EQ(pageName(), QStringLiteral("pageModel"));
        EXPECT_TRUE(child<QAbstractButton>(c.button)->isChecked()) << c.button;
    }

    click("cancelButton");
    EXPECT_FALSE(m_wizard->isVisible());
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_FALSE(m_closed->at(0).at(0).toBool());

    // The loop left "Orvex Mini 128GB" chosen, so the 32 GB default below can only come from the
    // reset made on reopening.
    m_wizard->show(volume(QStringLiteral("FAT32")));
    EXPECT_EQ(pageName(), QStringLiteral("pageModel"));
    EXPECT_TRUE(child<QAbstractButton>("orvex32Button")->isChecked());
    click("nextButton");
    EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QStringLiteral("Orvex 32GB"));
    // The same wizard has been shown twice. A count of 1 means the second showing replaced the row
    // instead of adding another.
    EXPECT_EQ(child<QListWidget>("listWidget")->count(), 1);
    EXPECT_TRUE(m_hook.calls_().isEmpty());
}

// A stick that already holds a device asks first: No returns to the summary without
// creating; Yes creates.
TEST_F(WizardTest, OverwriteAsksFirst)
{
    // The presence of orvex-data/orvex.json is enough for the stick to count as holding a device;
    // the file stays empty.
    ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/orvex-data")));
    QFile descriptor(m_root + QStringLiteral("/orvex-data/orvex.json"));
    ASSERT_TRUE(descriptor.open(QIODevice::WriteOnly));
    descriptor.close();

    m_wizard->show(volume(QStringLiteral("ExFAT")));
    click("nextButton");
    EXPECT_EQ(createAnswering(QMessageBox::No).text, QStringLiteral("Un Talvo è già presente nella memoria USB, vuoi sovrascriverlo?\n"
                                       "Tutti i dati precedenti andranno persi"));
    EXPECT_EQ(pageName(), QStringLiteral("pageSummary"));
    EXPECT_TRUE(m_wizard->isVisible());
    EXPECT_TRUE(m_hook.calls_().isEmpty());
    EXPECT_EQ(m_closed->size(), 0);

    // The refusal is not remembered: this click must ask again, and createAnswering fails if no
    // box appears.
    createAnswering(QMessageBox::Yes);
    EXPECT_EQ(m_hook.calls_().size(), 1);
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());
}

// An unsupported volume is listed greyed out; "Crea" still runs and the failure box follows.
// The page then says the creation failed, with the busy bar gone, and offers the summary
// again (a retry that succeeds closes with true) or the close (closed(false)).
TEST_F(WizardTest, FailedCreationOffersRetryOrClose)
{
    // The failure comes from this setting and not from the "ext4" volume, since the hook's create
    // ignores the file system it is given.
    m_hook.setResult(false);
    m_wizard->show(volume(QStringLiteral("ext4")));
    const QModelIndex index = row();
    // The volume has no name, so "USB Drive" takes its place in the title. SupportedRowData covers
    // a volume that has one.
    EXPECT_EQ(DiskItemDelegate::titleText(index), QStringLiteral("USB Drive (%1) ext4 non supportato").arg(m_root));
    const Qt::ItemFlags flags = child<QListWidget>("listWidget")->model()->flags(index);
    EXPECT_FALSE(flags & Qt::ItemIsEnabled);
    EXPECT_FALSE(flags & Qt::ItemIsSelectable);

    click("orvexmini64Button");
    click("nextButton");
    // A row that can't be selected does not block the way: the creation may still be tried.
    EXPECT_TRUE(child<QAbstractButton>("createButton")->isEnabled());
    LogCapture log;
    // While the box is up the page behind it already shows the failure.
    QString pageBehindBox;
    QString boxText;
    // createAnswering would not do here, as the page must be read while the box is open. The
    // action runs inside the box's own event loop and has to press Ok itself, or the click below
    // would never return.
    whenReady([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
              [this, &pageBehindBox, &boxText] {
                  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                  pageBehindBox = pageName();
                  boxText = box->text();
                  box->button(QMessageBox::Ok)->click();
              });
    click("createButton");
    EXPECT_EQ(boxText, QStringLiteral("Non è stato possibile creare Talvo, controlla che la memoria USB sia "
                                      "formattata correttamente"));
    // One call only: the wizard does not retry by itself after a failure.
    EXPECT_EQ(m_hook.calls_().size(), 1);
    EXPECT_TRUE(m_wizard->isVisible());
    EXPECT_EQ(pageBehindBox, QStringLiteral("pageFailed"));
    EXPECT_EQ(pageName(), QStringLiteral("pageFailed"));
    // isVisible() takes the parents into account, so a bar on a page that is not showing counts as
    // gone. For the same reason the two buttons below are proven to be on the page in view.
    EXPECT_FALSE(child<QProgressBar>("progressBar")->isVisible());
    EXPECT_EQ(child<QLabel>("labelFailed")->text(),
              QStringLiteral("Non è stato possibile creare Talvo su questa memoria USB.\n\n"
                             "Il motivo è scritto nel log del programma.\n\n"
                             "Torna al riepilogo per riprovare, oppure chiudi."));
    EXPECT_TRUE(child<QAbstractButton>("failedBackButton")->isVisible());
    EXPECT_TRUE(child<QAbstractButton>("closeButton")->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("Creation failed on \"%1\"").arg(m_root)));
    // The failure alone does not emit closed. The signal waits until the user leaves the failed
    // page.
    EXPECT_EQ(m_closed->size(), 0);

    // Back to the summary with the choice kept; the retry succeeds.
    click("failedBackButton");
    EXPECT_EQ(pageName(), QStringLiteral("pageSummary"));
    EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QStringLiteral("Orvex Mini 64GB"));
    // The volume is still the ext4 one, so the retry succeeds through the hook's answer alone.
    m_hook.setResult(true);
    click("createButton");
    // The hook keeps the calls of the whole test: the failed one and the retry make 2.
    EXPECT_EQ(m_hook.calls_().size(), 2);
    EXPECT_EQ(m_hook.calls_().last().model, QStringLiteral("Orvex Mini"));
    EXPECT_FALSE(m_wizard->isVisible());
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());

    // A failure closed from its page reports false.
    m_hook.setResult(false);
    // Reopening must bring back the model page, or "nextButton" would not lead to the summary.
    m_wizard->show(volume(QStringLiteral("ext4")));
    click("nextButton");
    createAnswering(QMessageBox::Ok);
    EXPECT_EQ(pageName(), QStringLiteral("pageFailed"));
    click("closeButton");
    EXPECT_FALSE(m_wizard->isVisible());
    // The spy counts from the start of the test: entry 0 is the true of the retry, entry 1 the
    // false of this close.
    ASSERT_EQ(m_closed->size(), 2);
    EXPECT_FALSE(m_closed->at(1).at(0).toBool());
}

// A supported volume's row: its texts, the name when it has one, and the data roles.
TEST_F(WizardTest, SupportedRowData)
{
    m_wizard->show(volume(QStringLiteral("NTFS"), QStringLiteral("MUSIC")));
    const QModelIndex index = row();
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("MUSIC"));
    // The roles are written as numbers, Qt::UserRole (256) plus 1 to 5, so the test fails if their
    // values shift, whatever their names.
    EXPECT_EQ(index.data(257).toString(), m_root);
    // The row holds megabytes of 1,000,000 bytes: 59000000000 bytes free give 59000, and the total
    // of 63000000000 gives 63000.
    EXPECT_EQ(index.data(258).toLongLong(), 59000);
    EXPECT_EQ(index.data(259).toLongLong(), 63000);
    EXPECT_EQ(index.data(260).toString(), QStringLiteral("NTFS"));
    EXPECT_EQ(index.data(261).toString(), QString());
    EXPECT_TRUE(child<QListWidget>("listWidget")->model()->flags(index) & Qt::ItemIsEnabled);
    // The title ends in a space because the note after the file system, "non supportato" for an
    // ext4 stick, is empty here.
    EXPECT_EQ(DiskItemDelegate::titleText(index), QStringLiteral("MUSIC (%1) NTFS ").arg(m_root));
    // Gigabytes are decimal too: 59000 MB / 1000 = 59.0.
    EXPECT_EQ(DiskItemDelegate::capacityText(index), QStringLiteral("59.0 GB disponibili su 63.0 GB"));
}

// While a creation runs the window refuses to close; releasing it completes the creation.
TEST_F(WizardTest, BusyWizardRefusesToClose)
{
    m_wizard->show(volume(QStringLiteral("ExFAT")));
    click("nextButton");
    m_hook.hold();
    bool stayedOpen = false;
    whenReady([this] { return m_hook.entered(); },
              [this, &stayedOpen] {
                  // Runs inside the wait started by the click, so close() meets a busy wizard.
                  // Processing events lets a queued hide or signal take effect before the state is
                  // read.
                  m_wizard->close();
                  QCoreApplication::processEvents();
                  stayedOpen = m_wizard->isVisible() && m_closed->isEmpty();
                  // Released only after the reading. A finished creation hides the wizard as well,
                  // which would look like a close that went through.
                  m_hook.release();
              });
    click("createButton");
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(m_wizard->isVisible());
    // A single signal: the refused close emitted none, and the creation's own end reports true.
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());
}

// An application exit while the creation runs ends the wizard's wait early; it still reads
// the result only once the creation has finished.
TEST_F(WizardTest, ApplicationExitDuringCreation)
{
    m_wizard->show(volume(QStringLiteral("ExFAT")));
    click("nextButton");
    m_hook.hold();
    // Declared out here because the thread starts in a callback but must be joined in the test's
    // body. Destroying a std::thread that is still joinable ends the program.
    std::unique_ptr<std::thread> releaser;
    whenReady([this] { return m_hook.entered(); },
              [this, &releaser] {
                  // Ends every event loop running on this thread, both the one the wizard waits in
                  // and the exec() below, while the creation is still held at the gate.
                  QCoreApplication::exit(0);
                  // The GUI thread now waits for the creation itself: release it from elsewhere.
                  releaser = std::make_unique<std::thread>([this] {
                      // Gives the GUI thread time to leave its loops and reach the wait. With no
                      // delay the creation might end before the case under test arises.
                      QThread::msleep(200);
                      m_hook.release();
                  });
              });
    // exit() has no effect on an exec() that has not started, so the click is queued and runs once
    // the loop is up.
    QTimer::singleShot(0, [this] { click("createButton"); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The thread uses m_hook, so it has to end before the fixture does.
    releaser->join();
    EXPECT_FALSE(m_wizard->isVisible());
    ASSERT_EQ(m_closed->size(), 1);
    EXPECT_TRUE(m_closed->at(0).at(0).toBool());
}

// A language change rewrites every text of the open wizard, and back again.
TEST_F(WizardTest, LanguageChangeWhileOpen)
{
    // Set outright, so the result doesn't depend on the language left by earlier tests. Processing
    // events delivers whatever the change has queued for the widgets.
    Translator::instance()->setLanguage(QStringLiteral("it"));
    QCoreApplication::processEvents();
    m_wizard->show(volume(QStringLiteral("ExFAT")));
    click("nextButton");

    // Holds a function rather than a text, because the same list is read three times: in Italian,
    // in English and in Italian again.
    struct Text
    {
        std::function<QString()> read;
        QString italian;
        QString english;
    };
    // Both helpers return a closure that looks the widget up at each read. It keeps only the
    // pointer to the name, which is enough because the names are string literals.
    auto label = [this](const char *name) { return [this, name] { return child<QLabel>(name)->text(); }; };
    auto button = [this](const char *name) {
        return [this, name] { return child<QAbstractButton>(name)->text(); };
    };
    // Labels of pages not in view, such as the busy and the failed one, are covered too, since
    // findChild also finds hidden widgets. The last entry is put together by the delegate at each
    // read: its figures stay and its words change.
    const QList<Text> texts{
        {[this] { return m_wizard->windowTitle(); }, QStringLiteral("Crea Talvo"), QStringLiteral("Create Talvo")},
        {label("labelSelectType"), QStringLiteral("Seleziona il modello e la capacità che vuoi simulare"),
         QStringLiteral("Select the model and the capacity you want to simulate")},
        {label("labelSelectName"), QStringLiteral("Se vuoi, inserisci un nome per identificare questo Talvo"),
         QStringLiteral("If you like, enter a name to identify this Talvo")},
        {[this] { return child<QLineEdit>("lineEdit")->placeholderText(); },
         QStringLiteral("Scrivi qui il nome del tuo Talvo"), QStringLiteral("Type the name of your Talvo here")},
        {label("labelSummary"), QStringLiteral("Riepilogo del tuo Talvo"), QStringLiteral("Summary of your Talvo")},
        {label("labelSummaryDrive"), QStringLiteral("Verrà creato nella memoria:"),
         QStringLiteral("It will be created on the drive:")},
        {label("labelWaiting"), QStringLiteral("Creazione Talvo in corso..."), QStringLiteral("Creating Talvo...")},
        {label("labelFailed"),
         QStringLiteral("Non è stato possibile creare Talvo su questa memoria USB.\n\nIl motivo è scritto nel log del "
                        "programma.\n\nTorna al riepilogo per riprovare, oppure chiudi."),
         QStringLiteral("Talvo could not be created on this USB drive.\n\nThe reason is written in the program's "
                        "log.\n\nGo back to the summary to try again, or close.")},
        {button("cancelButton"), QStringLiteral("Annulla"), QStringLiteral("Cancel")},
        {button("nextButton"), QStringLiteral("Avanti"), QStringLiteral("Next")},
        {button("backButton"), QStringLiteral("Indietro"), QStringLiteral("Back")},
        {button("createButton"), QStringLiteral("Crea"), QStringLiteral("Create")},
        {button("failedBackButton"), QStringLiteral("Indietro"), QStringLiteral("Back")},
        {button("closeButton"), QStringLiteral("Chiudi"), QStringLiteral("Close")},
        {[this] { return DiskItemDelegate::capacityText(row()); },
         QStringLiteral("59.0 GB disponibili su 63.0 GB"), QStringLiteral("59.0 GB available of 63.0 GB")},
    };
    for (const Text &t : texts)
        EXPECT_EQ(t.read(), t.italian);

    Translator::instance()->setLanguage(QStringLiteral("en"));
    QCoreApplication::processEvents();
    for (const Text &t : texts)
        EXPECT_EQ(t.read(), t.english);
    // The model and capacity read the same in both languages, and neither the choice nor the page
    // may be lost in the change.
    EXPECT_EQ(child<QLabel>("labelSummaryModel")->text(), QStringLiteral("Orvex 32GB"));
    EXPECT_EQ(pageName(), QStringLiteral("pageSummary"));

    // Shows that the texts change in both directions, and leaves Italian set for later tests,
    // which expect it.
    Translator::instance()->setLanguage(QStringLiteral("it"));
    QCoreApplication::processEvents();
    for (const Text &t : texts)
        EXPECT_EQ(t.read(), t.italian);
}

// Painting a row: the state's background, and the bar filled over the used share.
class DriveRowPaint : public ::testing::Test
{
protected:
    // Paints a single row off screen, without a view, and returns the picture for its pixels to be
    // examined.
    QImage paint(QStyle::State state, qint64 availableMB, qint64 totalMB)
    {
        QStandardItemModel model;
        // The model takes ownership of the item in appendRow, so it is not deleted here.
        auto *item = new QStandardItem(QStringLiteral("USB Drive"));
        item->setData(QStringLiteral("/media/stick"), DiskItemDelegate::RootPathRole);
        item->setData(availableMB, DiskItemDelegate::AvailableMBRole);
        item->setData(totalMB, DiskItemDelegate::TotalMBRole);
        item->setData(QStringLiteral("ExFAT"), DiskItemDelegate::FileSystemRole);
        model.appendRow(item);

        DiskItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 480, 75);
        option.state = state;
        option.font = QApplication::font();
        // The hinted width of 200 differs from the 480 of the option's rectangle, so the hint is
        // not taken from that rectangle.
        EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), QSize(200, 75));
        QImage image(480, 75, QImage::Format_ARGB32);
        // A new QImage has undefined contents. Without the fill, any pixel the delegate leaves
        // alone could match a colour counted later.
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
        // Ended before the return, so no painter is still active on the image handed back.
        painter.end();
        return image;
    }

    // The row of the image with the most pixels of the colour, and that count.
    static std::pair<int, int> busiestRow(const QImage &image, QRgb color)
    {
        // A colour found nowhere gives {-1, 0}. On a tie the upper row wins, as only a higher
        // count replaces the best.
        int best = -1, bestCount = 0;
        for (int y = 0; y < image.height(); ++y) {
            int count = 0;
            // The mask drops the alpha byte, so only red, green and blue are compared; each match
            // adds 1.
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xffffff) == (color & 0xffffff);
            if (count > bestCount) {
                best = y;
                bestCount = count;
            }
        }
        return {best, bestCount};
    }
};

TEST_F(DriveRowPaint, BarShowsTheUsedShare)
{
    const QImage image = paint(QStyle::State_Enabled, 59000, 63000);
    const auto [y, filled] = busiestRow(image, qRgb(0xff, 0xe6, 0x5b));
    // A y of -1 would mean no fill was painted, and the pixel reads below would be out of range.
    ASSERT_GE(y, 0);
    // The bar's extent: from the outline's ink just left of the fill to its last ink
    // pixel on that line (the drive icon further left is ink too).
    int firstFill = -1;
    for (int x = 0; x < image.width() && firstFill < 0; ++x)
        if ((image.pixel(x, y) & 0xffffff) == 0xffe65b)
            firstFill = x;
    // Greater than 0 and not just found, because the outline is read one pixel further left.
    ASSERT_GT(firstFill, 0);
    const int left = firstFill - 1;
    EXPECT_EQ(image.pixel(left, y) & 0xffffff, 0x111111u);
    int right = -1;
    for (int x = firstFill; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xffffff) == 0x111111)
            right = x;
    ASSERT_GT(right, left);
    // Adding 1 counts both end pixels of the bar.
    const double share = double(filled) / double(right - left + 1);
    // 63000 - 59000 = 4000 MB used, so the fill should take 4/63 of the bar, about 0.063. The
    // tolerance allows for whole pixels and the outline.
    EXPECT_NEAR(share, 4.0 / 63.0, 0.01);

    // Nothing used, or no total: no fill.
    EXPECT_EQ(busiestRow(paint(QStyle::State_Enabled, 63000, 63000), qRgb(0xff, 0xe6, 0x5b)).second, 0);
    // With a total of 0 there is no share to compute, and the bar must stay empty.
    EXPECT_EQ(busiestRow(paint(QStyle::State_Enabled, 0, 0), qRgb(0xff, 0xe6, 0x5b)).second, 0);
}

TEST_F(DriveRowPaint, BackgroundFollowsTheState)
{
    // State_None lacks State_Enabled, as for the row of an unsupported volume, which the list
    // disables. Its bar must lose the fill's colour.
    const struct
    {
        QStyle::State state;
        QRgb background;
        bool barColoured;
    } table[] = {
        {QStyle::State_Selected | QStyle::State_Enabled, qRgb(0x00, 0xa8, 0xf1), true},
        {QStyle::State_Enabled, qRgb(0x77, 0x77, 0x77), true},
        {QStyle::State_None, qRgb(0x28, 0x28, 0x28), false},
    };
    for (const auto &c : table) {
        // Half the drive is used, so a missing fill can only be due to the state and not to an
        // empty bar.
        const QImage image = paint(c.state, 30000, 60000);
        // A point near the corner, where the background has to show with nothing drawn over it.
        EXPECT_EQ(image.pixel(2, 2) & 0xffffff, c.background & 0xffffff);
        EXPECT_EQ(busiestRow(image, qRgb(0xff, 0xe6, 0x5b)).second > 0, c.barColoured);
    }
}

TEST(DriveIcon, ColorizeKeepsTheShape)
{
    const QImage original(QStringLiteral(":/images/usbdrive_icon.png"));
    ASSERT_FALSE(original.isNull());
    const QImage coloured = DiskItemDelegate::colorizeImage(QStringLiteral(":/images/usbdrive_icon.png"),
                                                            QColor(0x11, 0x22, 0x33))
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    // The loops read both images at the same coordinates, so a smaller result would be read out of
    // range.
    ASSERT_EQ(coloured.size(), original.size());
    int opaque = 0;
    for (int y = 0; y < original.height(); ++y) {
        for (int x = 0; x < original.width(); ++x) {
            const QRgb src = original.pixel(x, y);
            const QRgb dst = coloured.pixel(x, y);
            EXPECT_EQ(qAlpha(dst), qAlpha(src));
            // Colour is compared on fully opaque pixels only, since rounding can shift the
            // channels of translucent ones in premultiplied formats.
            if (qAlpha(src) == 255) {
                ++opaque;
                EXPECT_EQ(dst & 0xffffff, 0x112233u);
            }
        }
    }
    // Without this, a picture with no opaque pixels would pass with its colour never compared.
    EXPECT_GT(opaque, 100);
}

// Every picture and style sheet the shell names is in the resources.
TEST(ShellResources, AllPresent)
{
    for (const char *name : {"splash.gif", "virtual_logo.png", "icon.png", "orvex.png", "orvex_stage.png",
                             "orvex_mini.png", "usbdrive_icon.png", "info_icon.png", "light_icon.png"}) {
        // Loading proves that the picture can be decoded and not just that it exists. The style
        // sheets below are only looked up.
        const QImage image(QStringLiteral(":/images/") + QLatin1String(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
    for (const char *name : {"global.qss", "simulatorform.qss"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/stylesheets/") + QLatin1String(name))) << name;
}

} // namespace

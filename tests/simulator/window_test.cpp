// The main window in-process with a real virtual device and server: title, tray, the
// window without a tray, the hand-off after a creation and a disconnect during one, and
// the IPC socket's origin rule.
#include "MainWindow.h"
#include "SimulatorForm.h"
#include "Translator.h"
#include "VirtualDevice.h"
#include "WebServer.h"
#include "shell_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

const QString kConnectRequest = QStringLiteral("ipc-orvex-virtual-connect-request");

// An IPC client in this process, recording what the program sends it.
class IpcClient
{
public:
    IpcClient()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &message) {
            messages.append(message);
            if (!received.isValid())
                received.start();
        });
    }
    bool open()
    {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:58889")));
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    QWebSocket socket;
    QStringList messages;
    QElapsedTimer received;
};

// WCAG contrast of two colours: 1 (the same) to 21 (black on white).
double contrastRatio(QRgb a, QRgb b)
{
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a widget's text stands out from what lies under it. The widget's area of its window is
// grabbed with its text and without (the window, so that what the window paints under a
// transparent widget is there too): the pixels that differ are the text's, and the strongest
// of them (a glyph's core rather than its smoothed edge) gives the text's colour against its
// background.
struct TextInk
{
    int pixels = 0;
    double contrast = 1.0;
};
TextInk textInk(QWidget *widget, const std::function<void(bool shown)> &showText)
{
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    showText(true);
    const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    showText(false);
    const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    showText(true);
    TextInk ink;
    if (with.size() != without.size())
        return ink;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (a == b)
                continue;
            ++ink.pixels;
            ink.contrast = std::max(ink.contrast, contrastRatio(a, b));
        }
    }
    return ink;
}

// Every text of a message box: its message and each button's caption.
QMap<QString, TextInk> boxInk(QMessageBox *box)
{
    QMap<QString, TextInk> inks;
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    EXPECT_NE(label, nullptr);
    if (label) {
        const QString text = label->text();
        inks.insert(QStringLiteral("message"), textInk(label, [&](bool shown) { label->setText(shown ? text : QString()); }));
    }
    for (QAbstractButton *button : box->buttons()) {
        const QString text = button->text();
        inks.insert(QStringLiteral("button ") + text,
                    textInk(button, [&](bool shown) { button->setText(shown ? text : QString()); }));
    }
    return inks;
}

// Every entry of a menu, shown as it pops up; its size is held while the texts go.
QMap<QString, TextInk> menuInk(QMenu *menu)
{
    menu->popup(QPoint(20, 20));
    EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
    menu->setFixedSize(menu->size());
    QMap<QString, TextInk> inks;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        inks.insert(QStringLiteral("entry ") + text,
                    textInk(menu, [&](bool shown) { action->setText(shown ? text : QString()); }));
    }
    menu->hide();
    return inks;
}

// Inspects the next message box that opens, then answers it with the button.
void inspectNextMessageBox(QMessageBox::StandardButton button, const std::function<void(QMessageBox *)> &inspect)
{
    whenReady(
        [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox *>(w) && w->isVisible())
                    return true;
            return false;
        },
        [button, inspect] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                inspect(box);
                box->button(button)->click();
                return;
            }
        });
}

class WindowTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        Translator::instance()->setLanguage(QStringLiteral("it"));
        m_settings = std::make_unique<QSettings>(path(QStringLiteral("Talvo.conf")), QSettings::IniFormat);
    }
    void TearDown() override
    {
        if (m_window) {
            m_window->simulatorForm()->stop(true);
            m_window.reset();
        }
        EXPECT_TRUE(waitFor([] { return !WebServer::instance().isActive(); }));
        ShellFixture::TearDown();
    }

    MainWindow &window(NewDeviceWizard::DeviceCalls calls = {})
    {
        if (!m_window)
            m_window = std::make_unique<MainWindow>(m_settings.get(), nullptr, std::move(calls));
        return *m_window;
    }
    SimulatorForm &page() { return *m_window->simulatorForm(); }
    QString status() { return childText(&page(), "statusLabel"); }
    QWidget *wizardChild(const char *name)
    {
        return page().wizard()->findChild<QWidget *>(QString::fromLatin1(name));
    }
    void clickWizard(const char *name) { qobject_cast<QAbstractButton *>(wizardChild(name))->click(); }

    // The splash is over, the window shows (no tray here), and a stick is inserted: the page
    // offers "Crea". Pressing it opens the wizard.
    QString openWizardOnNewStick()
    {
        window().startDelayedFunc();
        EXPECT_TRUE(m_window->isVisible());
        const QString root = stick(QStringLiteral("newStick"));
        setVolumes({line(root)});
        EXPECT_TRUE(waitFor([&] { return status() == QStringLiteral("La memoria USB non contiene dati Orvex"); }));
        page().findChild<QAbstractButton *>(QStringLiteral("genericButton"))->click();
        EXPECT_TRUE(page().wizard()->isVisible());
        return root;
    }

    LogCapture m_log;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MainWindow> m_window;
};

// The title; the tray's tool tip and its menu in the language it was made in; only a plain
// click on the tray icon shows the window.
TEST_F(WindowTest, TitleTrayMenuAndActivation)
{
    const struct
    {
        const char *language;
        const char *open;
        const char *quit;
    } table[] = {{"en", "Open", "Quit"}, {"it", "Apri", "Esci"}};
    for (const auto &c : table) {
        SCOPED_TRACE(c.language);
        Translator::instance()->setLanguage(QString::fromLatin1(c.language));
        window();
        EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Talvo 1.1.0"));
        auto *tray = m_window->findChild<QSystemTrayIcon *>();
        ASSERT_NE(tray, nullptr);
        EXPECT_EQ(tray->toolTip(), QStringLiteral("Talvo"));
        ASSERT_NE(tray->contextMenu(), nullptr);
        const QList<QAction *> actions = tray->contextMenu()->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), QString::fromLatin1(c.open));
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), QString::fromLatin1(c.quit));

        // The entries keep their language when it changes later.
        Translator::instance()->setLanguage(qstrcmp(c.language, "it") == 0 ? QStringLiteral("en") : QStringLiteral("it"));
        QCoreApplication::processEvents();
        EXPECT_EQ(actions[0]->text(), QString::fromLatin1(c.open));

        for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
            m_window->onSystemTrayActivated(reason);
            EXPECT_FALSE(m_window->isVisible()) << reason;
        }
        m_window->onSystemTrayActivated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(m_window->isVisible());
        m_window->simulatorForm()->stop(true);
        m_window.reset();
    }
}

// Without a tray (offscreen) the window shows when the splash ends; closing it asks first:
// No keeps it, Yes stops the device and ends the event loop with 0. The companion still
// connected then goes with the window.
TEST_F(WindowTest, WithoutTrayTheWindowShowsAndClosingQuits)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    setVolumes({line(deviceStick(QStringLiteral("stickA")))});
    IpcClient client;
    window().init();
    // The splash comes first: no detection pass until it ends.
    EXPECT_EQ(m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName(),
              QStringLiteral("pageSplashscreen"));
    ASSERT_TRUE(client.open());
    EXPECT_FALSE(m_log.contains(QStringLiteral("Virtual Device status")));
    EXPECT_FALSE(m_window->isVisible());
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }, 3000));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Virtual Device status")));
    EXPECT_EQ(m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget(), &page());
    ASSERT_TRUE(waitFor([&] { return page().device().isRunning(); }));

    BoxSeen no;
    answerNextMessageBox(QMessageBox::No, &no);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(no.shown);
    EXPECT_EQ(no.title, QStringLiteral("Talvo"));
    EXPECT_EQ(no.text, QStringLiteral("Sei sicuro di voler chiudere l'applicazione?"));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(page().device().isRunning());

    BoxSeen yes;
    QTimer::singleShot(0, [&] {
        answerNextMessageBox(QMessageBox::Yes, &yes);
        m_window->close();
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(yes.shown);
    EXPECT_FALSE(page().device().isLoaded());
    EXPECT_FALSE(WebServer::instance().isActive());
    EXPECT_EQ(httpStatus(), 0);
    m_window.reset();
    EXPECT_FALSE(m_log.contains(QStringLiteral("ipc socket disconnected:")));
}

// A creation in the wizard while a companion is connected: one second after the new device
// runs, the companion is asked to connect and the window hides. The companion's leaving
// then ends the program with 0.
TEST_F(WindowTest, HandOffAfterCreation)
{
    IpcClient client;
    window();
    ASSERT_TRUE(client.open());
    const QString root = openWizardOnNewStick();

    QElapsedTimer running;
    QObject::connect(&page().device(), &VirtualDevice::statusChanged, [&] {
        if (page().device().isRunning() && !running.isValid())
            running.start();
    });
    clickWizard("nextButton");
    clickWizard("createButton");
    EXPECT_FALSE(page().wizard()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !client.messages.isEmpty() && !m_window->isVisible(); }, 5000));
    ASSERT_TRUE(running.isValid());
    EXPECT_GE(running.nsecsElapsed() - client.received.nsecsElapsed(), 995LL * 1000 * 1000);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/orvex-data/orvex.json")));
    QTest::qWait(1500);
    EXPECT_EQ(client.messages, QStringList{kConnectRequest});
    EXPECT_EQ(httpStatus(), 200);
    // Hidden after having been shown: detection pauses, the device keeps running.
    EXPECT_FALSE(page().findChild<QTimer *>()->isActive());
    EXPECT_TRUE(page().device().isRunning());

    QTimer::singleShot(0, [&] { client.socket.close(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(WebServer::instance().isActive());
}

// Without a companion nothing is sent and the window stays.
TEST_F(WindowTest, NoHandOffWithoutClient)
{
    window();
    openWizardOnNewStick();
    clickWizard("nextButton");
    clickWizard("createButton");
    ASSERT_TRUE(waitFor([&] { return page().device().isRunning(); }));
    QTest::qWait(1500);
    EXPECT_TRUE(m_window->isVisible());
}

// A creation whose device does not load leaves the created flag set: the hand-off comes with
// the next device that a pass loads.
TEST_F(WindowTest, HandOffWaitsForTheNextDeviceThatLoads)
{
    NewDeviceWizard::DeviceCalls calls;
    calls.create = [](const QString &, const QString &, const QString &, int, const QString &) { return true; };
    IpcClient client;
    window(calls);
    ASSERT_TRUE(client.open());
    const QString empty = openWizardOnNewStick();
    clickWizard("nextButton");
    clickWizard("createButton");
    EXPECT_FALSE(page().wizard()->isVisible());
    QTest::qWait(2500);
    EXPECT_TRUE(client.messages.isEmpty());
    EXPECT_FALSE(page().device().isLoaded());

    setVolumes({line(empty), line(deviceStick(QStringLiteral("stickB")))});
    ASSERT_TRUE(waitFor([&] { return !client.messages.isEmpty(); }));
    EXPECT_EQ(client.messages, QStringList{kConnectRequest});
    EXPECT_TRUE(page().device().isRunning());
}

// The companion leaves while a creation runs: the program's exit with 0 ends every event
// loop, the wizard's wait too. The creation still completes once released, the wizard reads
// its result only then, and no device is loaded any more.
TEST_F(WindowTest, DisconnectDuringCreation)
{
    QSemaphore gate;
    std::atomic<bool> entered{false};
    NewDeviceWizard::DeviceCalls calls;
    calls.create = [&](const QString &root, const QString &fs, const QString &model, int memory, const QString &name) {
        entered = true;
        gate.acquire();
        return VirtualDevice::createVirtualDevice(root, fs, model, memory, name);
    };
    IpcClient client;
    window(calls);
    ASSERT_TRUE(client.open());
    const QString root = openWizardOnNewStick();
    QSignalSpy closed(page().wizard(), &NewDeviceWizard::closed);

    // The disconnect stops the page: its unload signals 50 ms later, and the exit follows at
    // once. The creation is released well after that, while the GUI thread waits for it.
    std::unique_ptr<std::thread> releaser;
    QObject::connect(&page().device(), &VirtualDevice::statusChanged, [&] {
        if (releaser || !m_log.contains(QStringLiteral("ipc socket disconnected:")))
            return;
        releaser = std::make_unique<std::thread>([&] {
            QThread::msleep(500);
            gate.release();
        });
    });
    whenReady([&] { return entered.load(); }, [&] { client.socket.close(); });
    QTimer::singleShot(0, [&] {
        clickWizard("nextButton");
        clickWizard("createButton");
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_NE(releaser, nullptr);
    releaser->join();

    EXPECT_TRUE(m_log.contains(QStringLiteral("ipc socket disconnected:")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/orvex-data/orvex.json")));
    EXPECT_FALSE(page().wizard()->isVisible());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed.at(0).at(0).toBool());
    QTest::qWait(1500);
    EXPECT_FALSE(page().device().isLoaded());
    EXPECT_FALSE(WebServer::instance().isActive());
}

// The quit question, the wizard's overwrite warning and its failure box, the tray menu and
// the name field's context menu: every text reads against its own background (WCAG AA,
// a contrast of at least 4.5:1).
TEST_F(WindowTest, BoxesAndMenusAreReadable)
{
    NewDeviceWizard::DeviceCalls calls;
    calls.create = [](const QString &, const QString &, const QString &, int, const QString &) { return false; };
    window(calls);
    QMap<QString, QMap<QString, TextInk>> seen;

    auto *tray = m_window->findChild<QSystemTrayIcon *>();
    ASSERT_NE(tray, nullptr);
    seen.insert(QStringLiteral("tray menu"), menuInk(tray->contextMenu()));

    inspectNextMessageBox(QMessageBox::No, [&](QMessageBox *box) { seen.insert(QStringLiteral("quit question"), boxInk(box)); });
    m_window->onQuit();

    const QString root = openWizardOnNewStick();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/orvex-data")));
    QFile descriptor(root + QStringLiteral("/orvex-data/orvex.json"));
    ASSERT_TRUE(descriptor.open(QIODevice::WriteOnly));
    descriptor.close();
    clickWizard("nextButton");
    auto *name = qobject_cast<QLineEdit *>(wizardChild("lineEdit"));
    ASSERT_NE(name, nullptr);
    QMenu *context = name->createStandardContextMenu();
    seen.insert(QStringLiteral("name field menu"), menuInk(context));
    delete context;

    inspectNextMessageBox(QMessageBox::Yes, [&](QMessageBox *box) {
        seen.insert(QStringLiteral("overwrite warning"), boxInk(box));
        inspectNextMessageBox(QMessageBox::Ok, [&](QMessageBox *failure) {
            seen.insert(QStringLiteral("creation failure"), boxInk(failure));
        });
    });
    clickWizard("createButton");

    EXPECT_EQ(seen.keys(), (QStringList{QStringLiteral("creation failure"), QStringLiteral("name field menu"),
                                        QStringLiteral("overwrite warning"), QStringLiteral("quit question"),
                                        QStringLiteral("tray menu")}));
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        EXPECT_GE(it.value().size(), 2) << it.key().toStdString();
        for (auto text = it.value().cbegin(); text != it.value().cend(); ++text) {
            SCOPED_TRACE(it.key().toStdString() + ": " + text.key().toStdString());
            EXPECT_GT(text.value().pixels, 20);
            EXPECT_GE(text.value().contrast, 4.5);
        }
    }
}

// The IPC socket's origin rule: clients without an origin and pages of this host are
// served; other pages, "null", file:, data: and extension origins are refused.
TEST(IpcOrigin, OnlyLocalOrigins)
{
    const struct
    {
        const char *origin;
        bool allowed;
    } table[] = {
        {"", true},
        {"null", false},
        {"file://", false},
        {"file:///home/user/page.html", false},
        {"data:", false},
        {"chrome-extension://abcdef", false},
        {"moz-extension://x", false},
        {"app://companion", false},
        {"http://", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost", true},
        {"http://localhost:3000", true},
        {"https://LOCALHOST", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:5173", true},
        {"https://example.org", false},
        {"http://192.168.1.20", false},
        {"http://localhost.example.org", false},
        {"http://127.0.0.2", false},
        {"https://[::2]", false},
    };
    for (const auto &c : table)
        EXPECT_EQ(MainWindow::isOriginAllowed(QString::fromLatin1(c.origin)), c.allowed) << c.origin;
}

} // namespace

// The home page with the fake device on 127.0.0.1: the link's views, the bars and full screen,
// the drawers, the remote panel and its PIN, song changes, and the settings written on the way out.
#include "fake_device.h"
#include "globals.h"
#include "home_page.h"
#include "karaoke_widgets/karaoke_text.h"
#include "keyboard_help.h"
#include "lyrics_page.h"
#include "my_app.h"
#include "pdf_viewer.h"
#include "remote_controller/device_page.h"
#include "remote_controller/overlay_page.h"
#include "remote_controller/pin_controller.h"
#include "settings_page.h"
#include "views_support.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace views;

namespace {

// Runs `action` inside the application's own event loop and gives the status the program ends
// that loop with (99 when it does not within 5 s). A nested loop would not do: once the program
// has been ended, every nested loop of the run returns at once.
int exitStatusOf(const std::function<void()> &action)
{
    // Both timers are local, so they are gone on return and a leftover limit cannot end a later
    // loop with 99.
    QTimer start, limit;
    start.setSingleShot(true);
    limit.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, action);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // A zero timer fires once exec() is running. Calling the action directly would be too early,
    // because an exit requested before the loop starts has no effect on it.
    start.start(0);
    limit.start(5000);
    return QCoreApplication::exec();
}

// Drives the real window against a fake device in the same process. A test normally calls
// startDevice(), then startApp(), waits for connected() and sends songs with play(); the tests of
// a missing or lost device leave out the first step.
class HomeTest : public ::testing::Test
{
protected:
    // Call this before startApp(), which takes the port from the running device. With a PIN given,
    // a link still opens, but it stays unauthorized until its query carries that PIN.
    void startDevice(const QString &serial, bool panel = false, std::optional<QString> pin = std::nullopt)
    {
        FakeDeviceOptions o;
        o.serial = serial;
        o.sendPanel = panel;
        o.pin = pin;
        o.syncEveryMs = 0;
        device = std::make_unique<FakeDevice>(o);
        ASSERT_TRUE(device->start());
    }
    // Starts the program with an in-memory store for the PINs, so no real key store is touched. It
    // waits until the window is exposed, since the tests click and read visibility right
    // afterwards.
    void startApp(const QString &serial, const QString &ip = QStringLiteral("127.0.0.1"), const QString &port = {})
    {
        pins = PinController::_internal(std::make_unique<MemorySecretStore>(), testHome() + QStringLiteral("/pins.conf"));
        PrompterOptions o;
        o.ip = ip;
        // An explicit port wins, then the fake device's own; with neither, the port stays empty.
        o.port = !port.isEmpty() ? port : device ? QString::number(device->wsPort()) : QString();
        o.serial = serial;
        window = startPrompter(o, QStringLiteral(":/translations"), QStringLiteral("en"), &song, pins.get());
        window->resize(1600, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // One minute between retries keeps the automatic reconnect out of the way, so a new link
        // seen within a test's short wait comes from what the test did.
        home().link().setRetryDelayMs(60000);
    }
    // Valid only after startApp(), as it goes through the window.
    MyHomePage &home() const { return window->app()->homePage(); }
    bool connected() { return waitUntil([&] { return home().link().connected; }); }
    // The frame goes to the links open at that moment, so a test must be connected first or the
    // song is lost.
    void play(const SongParts &p) { device->sendFrame(playSongFrame(p)); }
    // Two rows and one chord, without sheets; tests change the title, device id or sheets on their
    // own copy.
    static SongParts song1()
    {
        SongParts p;
        p.rows = {row(QStringLiteral("prima riga del canto"), 1000), row(QStringLiteral("seconda riga"), 2000)};
        p.chords = {chord(QStringLiteral("Am"), 0)};
        return p;
    }
    static QString conf() { return testHome() + QStringLiteral("/.config/prompter/prompter.conf"); }

    // The window is handed pointers to the song and the PIN controller. Members are destroyed in
    // reverse order, so the window declared last goes first and does not outlive them.
    LiveSong song;
    std::unique_ptr<PinController> pins;
    std::unique_ptr<FakeDevice> device;
    std::unique_ptr<PrompterWindow> window;
};

TEST_F(HomeTest, WithoutAnAddressItStaysConnecting)
{
    // No device has been started and no port is given, so both the address and the port are empty.
    startApp(QStringLiteral("00000000"), QString());
    ASSERT_TRUE(waitUntil([&] { return home().remotePanelOpen; }));
    EXPECT_EQ(home().body()->currentWidget(), home().connectingView());
    EXPECT_TRUE(home().bodyTexts().contains(QStringLiteral("Connecting…")));
    EXPECT_FALSE(home().findDeviceButton()->isVisible());
    EXPECT_FALSE(home().warningIcon()->isVisible());
    EXPECT_EQ(home().title()->text(), QStringLiteral("No song on device"));
    // The panel is open from the start, whatever the model.
    ASSERT_NE(home().devicePanel(), nullptr);
    EXPECT_EQ(home().devicePanel()->width(), 400);
}

TEST_F(HomeTest, ALostLinkOffersTheFindDeviceButton)
{
    // The system picks a free port, and the server closes when the lambda returns. The number is
    // then known but unused, so the first attempt fails.
    const quint16 port = [] {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }();
    startApp(QStringLiteral("OX77"), QStringLiteral("127.0.0.1"), QString::number(port));
    ASSERT_TRUE(waitUntil([&] { return home().link().connectionLost; }));
    EXPECT_TRUE(home().warningIcon()->isVisible());
    EXPECT_TRUE(home().findDeviceButton()->isVisible());
    // Just the first two texts are compared in order; the serial may stand anywhere among the
    // rest.
    EXPECT_EQ(home().bodyTexts().mid(0, 2), QStringList({QStringLiteral("Connection lost"), QStringLiteral("Trying again…")}));
    EXPECT_TRUE(home().bodyTexts().contains(QStringLiteral("OX77")));
    // The device comes up; the button finds it at once.
    FakeDeviceOptions o;
    // The device must take the very port the program was started with, as the button tries that
    // address again.
    o.wsPort = port;
    o.serial = QStringLiteral("OX77");
    device = std::make_unique<FakeDevice>(o);
    ASSERT_TRUE(device->start());
    QTest::mouseClick(home().findDeviceButton(), Qt::LeftButton);
    // The 2 s limit is far below the 60 s retry delay, so an open link here is the button's doing.
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("open")).isEmpty(); }, 2000));
    ASSERT_TRUE(connected());
    EXPECT_FALSE(home().warningIcon()->isVisible());
    // Connected without a song: "connected", the picture and the serial.
    EXPECT_EQ(home().body()->currentWidget(), home().connectedView());
    EXPECT_EQ(home().bodyTexts(), QStringList({QStringLiteral("Connected"), QStringLiteral("OX77")}));
}

TEST_F(HomeTest, OtherModelsHaveNoBottomBar)
{
    startDevice(QStringLiteral("TK5"));
    startApp(QStringLiteral("TK5"));
    ASSERT_TRUE(connected());
    play(song1());
    ASSERT_TRUE(waitUntil([&] { return home()._isSongLoaded(); }));
    EXPECT_FALSE(home().bottomBar()->isVisible());
    // With the bar hidden, a tap on the scores item must change nothing: page 0 and the lyrics
    // stay.
    home()._onItemTapped(1);
    EXPECT_EQ(home().selectedPage, 0);
    EXPECT_EQ(home().body()->currentWidget(), home().lyricsPage());
    EXPECT_EQ(home().title()->text(), QStringLiteral("Lanterns of Brass - Oddly Named Band"));

    // A song that names a stage model makes the bar appear and the panel show its record key.
    SongParts p = song1();
    // The program was started with TK5 and that does not change; the id inside the song alone must
    // be enough to bring the bar.
    p.deviceId = QStringLiteral("OXS9");
    play(p);
    ASSERT_TRUE(waitUntil([&] { return home().bottomBar()->isVisible(); }));
    ASSERT_NE(home().devicePanel()->overlay(), nullptr);
    EXPECT_NE(home().devicePanel()->overlay()->element(QStringLiteral("rec")), nullptr);
    // The same call that had no effect above now leads to the score, which shows that the bar's
    // state decides.
    home()._onItemTapped(1);
    EXPECT_EQ(home().body()->currentWidget(), home().pdfViewer());
}

TEST_F(HomeTest, TheRemoteItemNeedsPanelData)
{
    // Panel data is off by default in startDevice(), so the link is up but no LED state has come.
    startDevice(QStringLiteral("OX1"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(connected());
    EXPECT_TRUE(home().bottomBar()->isVisible());
    QStringList labels;
    for (QAbstractButton *b : home().bottomItems())
        labels << b->text();
    EXPECT_EQ(labels, QStringList({"Lyrics", "Scores", "Remote"}));
    // Without panel data the third item must show the notice instead of closing the panel.
    QTest::mouseClick(home().bottomItems().at(2), Qt::LeftButton);
    ASSERT_NE(home().unavailableDialog(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return home().unavailableDialog()->isVisible(); }));
    const auto buttons = home().unavailableDialog()->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(home().unavailableDialog()->styleSheet().contains(QStringLiteral("#B5B5B5")));
    buttons.first()->click();
    // The panel was open before the notice and must still be open after it.
    EXPECT_TRUE(home().remotePanelOpen);
    // Once the device sent its LEDs the item closes and opens the panel.
    device->sendPanel();
    ASSERT_TRUE(waitUntil([&] { return home().link().remoteDataReceived; }));
    // The panel is open at this point, so the first tap removes it and the second builds it again.
    home()._onItemTapped(2);
    EXPECT_EQ(home().devicePanel(), nullptr);
    home()._onItemTapped(2);
    ASSERT_NE(home().devicePanel(), nullptr);
    EXPECT_EQ(home().devicePanel()->width(), 400);
}

TEST_F(HomeTest, FullScreenFollowsTapsAndSongs)
{
    startDevice(QStringLiteral("OX1"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(connected());
    play(song1());
    ASSERT_TRUE(waitUntil([&] { return home().body()->currentWidget() == home().lyricsPage(); }));
    // A scroll area receives its mouse events on the viewport, so the click goes there and not to
    // the text view itself.
    QTest::mouseClick(home().lyricsPage()->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_TRUE(home().fullScreen);
    EXPECT_FALSE(home().titleBar()->isVisible());
    EXPECT_FALSE(home().bottomBar()->isVisible());
    // Full screen hides the bars only: the window stays as it was.
    EXPECT_FALSE(window->isFullScreen());
    // The "data" member is sent as the text "{}", not as an object, in the form the protocol uses.
    device->sendFrame(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop-song")}, {QStringLiteral("data"), QStringLiteral("{}")}});
    ASSERT_TRUE(waitUntil([&] { return !home().fullScreen; }));
    EXPECT_TRUE(home().titleBar()->isVisible());
    play(song1());
    // No tap comes between: the choice of full screen outlives the end of the song and is applied
    // again when the next one starts.
    ASSERT_TRUE(waitUntil([&] { return home().fullScreen; }));
    EXPECT_FALSE(home().titleBar()->isVisible());
}

TEST_F(HomeTest, DrawersAndTheirWidths)
{
    // The expected widths are 1200 / 2.3 = 521.7 and 800 / 1.8 = 444.4, while 500 is taken whole.
    // Page 1 takes the full width even at 1200.
    EXPECT_NEAR(MyHomePage::drawerWidth(1200, 0), 521.7, 0.05);
    EXPECT_NEAR(MyHomePage::drawerWidth(800, 0), 444.4, 0.05);
    EXPECT_EQ(MyHomePage::drawerWidth(500, 0), 500);
    EXPECT_EQ(MyHomePage::drawerWidth(1200, 1), 1200);
    // At widget level, below the window's smallest size too.
    pins = PinController::_internal(std::make_unique<MemorySecretStore>(), testHome() + QStringLiteral("/pins.conf"));
    {
        // This page stands alone, so the main window's minimum size does not limit it. It holds a
        // reference to the PIN controller, and the enclosing block destroys it before startApp()
        // replaces that controller.
        MyHomePage page(QString(), QString(), QStringLiteral("OX1"), song, *pins);
        page.show();
        for (const int w : {1200, 800, 500}) {
            page.resize(w, 700);
            page.openDrawer(0);
            // Widget widths are whole pixels, so 521.7 can match only within a tolerance of 1.
            EXPECT_NEAR(page.drawerSheet()->width(), MyHomePage::drawerWidth(w, 0), 1) << w;
            ASSERT_NE(page.settingsPage(), nullptr);
            page.closeDrawer();
            page.openDrawer(1);
            EXPECT_EQ(page.drawerSheet()->width(), w);
            // Closing after each page makes every opening start from a closed drawer at the
            // current width.
            page.closeDrawer();
        }
    }
    startApp(QStringLiteral("OX1"), QString());
    window->resize(1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(home().keyboardButton(), Qt::LeftButton);
    ASSERT_NE(home().keyboardHelp(), nullptr);
    EXPECT_EQ(home().drawerSheet()->width(), 1200);
    EXPECT_EQ(home().drawerPage, 1);
    // The back key closes it; so does the close icon.
    QTest::keyPress(window->windowHandle(), Qt::Key_Back);
    EXPECT_FALSE(home().drawerOpen());
    QTest::mouseClick(home().settingsButton(), Qt::LeftButton);
    EXPECT_TRUE(home().drawerOpen());
    EXPECT_EQ(home().drawerPage, 0);
    home().openDrawer(1);
    QTest::mouseClick(home().keyboardHelp()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(home().drawerOpen());
    // The keyboard picture sits inside a 2 % margin.
    home().openDrawer(1);
    // Two percent of 1200 is 24, so the picture may start at 23, one pixel being left for
    // rounding, and must end by 1176.
    const QRect picture = home().keyboardHelp()->pictureRect();
    EXPECT_GE(picture.left(), int(1200 * 0.02) - 1);
    EXPECT_LE(picture.right(), 1200 - int(1200 * 0.02));
}

TEST_F(HomeTest, TheDrawerClosesOnlyByItsOwnMeans)
{
    startDevice(QStringLiteral("OX1"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(connected());
    play(song1());
    ASSERT_TRUE(waitUntil([&] { return home().body()->currentWidget() == home().lyricsPage(); }));
    QWindow *win = window->windowHandle();
    // Clicks (and a double click) through the window, as a user's reach the widget under them.
    auto clickAt = [&](QWidget *w, QPoint at) { QTest::mouseClick(win, Qt::LeftButton, {}, w->mapTo(window.get(), at)); };
    // A real double click begins with an ordinary click, so both are sent, at the same spot.
    auto doubleClickAt = [&](QWidget *w, QPoint at) {
        const QPoint p = w->mapTo(window.get(), at);
        QTest::mouseClick(win, Qt::LeftButton, {}, p);
        QTest::mouseDClick(win, Qt::LeftButton, {}, p);
    };
    home().openDrawer(0);
    ASSERT_NE(home().settingsPage(), nullptr);
    // Once it has slid in.
    ASSERT_TRUE(waitUntil([&] { return home().drawerSheet()->geometry().right() == home().width() - 1; }));
    // Blank spots of the sheet: every section title, the gap under the last control.
    QList<QLabel *> titles;
    // A label scrolled partly out of view has a visible region lower than its height. Such labels
    // are skipped, since a click on the hidden part would land on another widget.
    for (QLabel *l : home().settingsPage()->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty() && l->visibleRegion().boundingRect().height() >= l->height())
            titles << l;
    // Guards the loop below, which would pass without checking anything if no label were found.
    ASSERT_GE(titles.size(), 3);
    for (QLabel *l : titles) {
        // The click goes 2 pixels inside the left edge and the double click 2 pixels inside the
        // right one, so both ends of each title are covered.
        clickAt(l, QPoint(2, l->height() / 2));
        doubleClickAt(l, QPoint(l->width() - 2, l->height() / 2));
        ASSERT_TRUE(home().drawerOpen()) << l->text().toStdString();
    }
    // Three pixels above the lower edge, in the middle: below the last control but still on the
    // sheet.
    clickAt(home().drawerSheet(), QPoint(home().drawerSheet()->width() / 2, home().drawerSheet()->height() - 3));
    EXPECT_TRUE(home().drawerOpen());
    EXPECT_FALSE(home().fullScreen);
    // A tap beside the sheet closes it, and only that: the lyrics below do not go full screen.
    clickAt(home().lyricsPage(), QPoint(100, 100));
    EXPECT_FALSE(home().drawerOpen());
    // Lets queued events run first, so that a full-screen change arriving late would still be
    // caught.
    QCoreApplication::processEvents();
    EXPECT_FALSE(home().fullScreen);
    // Escape closes the settings and the keyboard help; then it does nothing more.
    for (const int page : {0, 1}) {
        home().openDrawer(page);
        QTest::keyClick(win, Qt::Key_Escape);
        EXPECT_FALSE(home().drawerOpen()) << page;
    }
    // Nothing is open any more, so this Escape must neither leave the lyrics page nor change full
    // screen.
    QTest::keyClick(win, Qt::Key_Escape);
    EXPECT_FALSE(home().fullScreen);
    EXPECT_EQ(home().body()->currentWidget(), home().lyricsPage());
}

TEST_F(HomeTest, SettingsAreWrittenOnEveryWayOut)
{
    startApp(QStringLiteral("OX1"), QString());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Closing the drawer writes all ten keys.
    home().openDrawer(0);
    // Chooses the first entry of the second row, which the file must show as TextAlign 0.
    home().settingsPage()->row(1).at(0)->click();
    home().closeDrawer();
    {
        // A separate QSettings object on the same path reads what has been stored, not the page's
        // values in memory.
        QSettings stored(conf(), QSettings::NativeFormat);
        EXPECT_EQ(stored.allKeys().size(), 10);
        EXPECT_EQ(stored.value(QStringLiteral("TextAlign")).toInt(), 0);
    }
    // A colour chosen, then "disconnect": the program ends with status 0 and the colour is kept.
    home().openDrawer(0);
    // The dialog takes effect through its done button, so the swatch is clicked first and the
    // button after it.
    ColorDialog *d = home().settingsPage()->openColorDialog(SettingsPage::Color::background);
    for (ColorSwatch *s : d->swatches())
        if (s->color == 0xFF4CAF50)
            s->click();
    d->doneButton()->click();
    // The green reaches the lyrics page behind the drawer.
    EXPECT_EQ(home().lyricsPage()->grab().toImage().pixel(5, 5), 0xFF4CAF50);
    // The button ends the event loop, which needs a loop started by exec(); status 99 would mean
    // that it did not.
    EXPECT_EQ(exitStatusOf([&] { home().settingsPage()->disconnectButton()->click(); }), 0);
    // The colour is stored as text: lower-case hex with alpha first, in parentheses.
    EXPECT_EQ(QSettings(conf(), QSettings::NativeFormat).value(QStringLiteral("BgColor")).toString(),
              QStringLiteral("(0xff4caf50)"));
    // Closing the window with the drawer open keeps a change too.
    home().settingsPage()->row(0).at(0)->click();
    window->close();
    EXPECT_EQ(QSettings(conf(), QSettings::NativeFormat).value(QStringLiteral("TextSize")).toInt(), 0);
}

TEST_F(HomeTest, ANewSongWithTheSameStatusReplacesEverything)
{
    QTemporaryDir served;
    startDevice(QStringLiteral("OX1"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(connected());
    song.deviceId = QStringLiteral("OX1");
    const QString dir = song.getScoresDirPath();
    // The painter is declared after the writer and is therefore destroyed first, which finishes
    // the page before the writer goes. The file is complete when the lambda returns.
    auto writePdf = [&](const QString &name) {
        QPdfWriter pdf(dir + QLatin1Char('/') + name);
        QPainter p(&pdf);
        p.fillRect(QRect(0, 0, 100, 100), Qt::black);
    };
    writePdf(QStringLiteral("a.pdf"));
    writePdf(QStringLiteral("b.pdf"));
    // The fake device runs without an HTTP service here, so the scores are put in place by hand
    // and declared ready.
    song.scoresReady.setValue(true);
    SongParts a = song1();
    a.title = QStringLiteral("Song A");
    a.sheets = {sheet(QStringLiteral("/a.pdf"), QStringLiteral("A"), QString(), 1, {page(0, 1)})};
    // Song B differs in title, rows and sheet, and has no chords, so anything left over from song
    // A would show.
    SongParts b;
    b.title = QStringLiteral("Song B");
    b.rows = {row(QStringLiteral("un'altra storia"), 1000)};
    b.sheets = {sheet(QStringLiteral("/b.pdf"), QStringLiteral("B"), QString(), 2, {page(0, 1)})};
    play(a);
    ASSERT_TRUE(waitUntil([&] { return home().songTitle == QStringLiteral("Song A"); }));
    EXPECT_TRUE(home().pdfViewer()->loadedUrl.endsWith(QStringLiteral("/a.pdf")));
    play(b);
    ASSERT_TRUE(waitUntil([&] { return home().songTitle == QStringLiteral("Song B"); }));
    EXPECT_TRUE(home().title()->text().startsWith(QStringLiteral("Song B")));
    const auto &rows = home().lyricsPage()->textView()->displayedRows;
    // Song A had two rows; a count of one shows that they were replaced and not added to.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text, QStringLiteral("un'altra storia"));
    EXPECT_TRUE(home().pdfViewer()->loadedUrl.endsWith(QStringLiteral("/b.pdf")));
}

TEST_F(HomeTest, TheVeilAsksForThePinAndTheLinkOpensWithIt)
{
    startDevice(QStringLiteral("OX1"), false, QStringLiteral("4321"));
    startApp(QStringLiteral("OX1"));
    // A missing PIN does not prevent the connection: the link opens first, and the verdict follows
    // as a message.
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitUntil([&] { return !home().link().authorized; }));
    DevicePage *panel = home().devicePanel();
    ASSERT_TRUE(waitUntil([&] { return panel->veil() && panel->veil()->isVisible(); }));
    // Keys do nothing while the device has not authorized the link.
    device->clearEvents();
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    // That nothing is sent cannot be waited for as a condition, so the event loop runs for 100 ms
    // to give a wrongly sent key time to arrive.
    spin(100);
    for (const QJsonObject &e : device->eventsOf(QStringLiteral("recv_text")))
        EXPECT_FALSE(e.value(QLatin1String("text")).toString().contains(QStringLiteral("\"event\""))) << e.value(QLatin1String("text")).toString().toStdString();

    QTest::mouseClick(panel->veil(), Qt::LeftButton, {}, panel->veilBand().center());
    ASSERT_NE(panel->pinDialog(), nullptr);
    QTest::keyClicks(panel->pinField(), QStringLiteral("4321"));
    QTest::keyClick(panel->pinField(), Qt::Key_Return);
    // The PIN travels in the query of a new connection, so entering it must produce another "open"
    // event.
    ASSERT_TRUE(waitUntil([&] { return !device->eventsOf(QStringLiteral("open")).isEmpty(); }));
    EXPECT_EQ(device->eventsOf(QStringLiteral("open")).last().value(QLatin1String("pin")).toString(), QStringLiteral("4321"));
    // The typed PIN must not stay in the field once it has been used.
    EXPECT_TRUE(panel->pinField()->text().isEmpty());
    EXPECT_FALSE(panel->pinDialog()->isVisible());
    // The verdict comes after the link opens, so both the authorization and the hiding of the veil
    // are waited for before the next key.
    ASSERT_TRUE(waitUntil([&] { return home().link().authorized && !panel->veil()->isVisible(); }));
    // Authorized: Space plays.
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    // Other texts may be in the log as well, so it is searched for the exact play message instead
    // of reading the first or last entry.
    EXPECT_TRUE(waitUntil([&] {
        for (const QJsonObject &e : device->eventsOf(QStringLiteral("recv_text")))
            if (e.value(QLatin1String("text")).toString() == QStringLiteral("{\"event\":\"key\",\"id\":\"play\",\"value\":\"0\"}"))
                return true;
        return false;
    }));
}

TEST_F(HomeTest, AnEmptyPinIsSentAsAnEmptyParameter)
{
    startDevice(QStringLiteral("OX1"), false, QStringLiteral("4321"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(waitUntil([&] { return !home().link().authorized; }));
    DevicePage *panel = home().devicePanel();
    ASSERT_TRUE(waitUntil([&] { return panel->veil() && panel->veil()->isVisible(); }));
    // Opens the dialog directly; clicking the veil is covered by the test before this one.
    panel->_alertPin();
    QTest::keyClick(panel->pinField(), Qt::Key_Return);
    // The first connection has already logged one request, so the second is the one made with the
    // empty PIN.
    ASSERT_TRUE(waitUntil([&] { return device->eventsOf(QStringLiteral("request")).size() >= 2; }));
    // The parameter must be present without a value; leaving it out would make a different
    // request.
    EXPECT_TRUE(device->eventsOf(QStringLiteral("request")).last().value(QLatin1String("target")).toString().endsWith(
        QStringLiteral("&pin=")));
}

TEST_F(HomeTest, NothingOnThePageTakesTheFocus)
{
    startDevice(QStringLiteral("OXS1"), true);
    startApp(QStringLiteral("OXS1"));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitUntil([&] { return home().devicePanel() && home().devicePanel()->overlay(); }));
    // Both drawers are opened so that their widgets exist and are visited by the search below.
    home().openDrawer(0);
    home().devicePanel()->_openEndDrawer();
    // Keys go to the window, where the panel's shortcuts see them: nothing on the page may keep
    // them (dialogs, with their own windows, are the exception).
    QStringList focusable;
    // Dialogs are children of the window too, but window() returns the dialog itself for their
    // widgets, which leaves them out.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->window() == window.get() && w->focusPolicy() != Qt::NoFocus)
            focusable << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    // The list is printed on failure, so the class and object name of the offending widget can be
    // read from the test output.
    EXPECT_TRUE(focusable.isEmpty()) << focusable.join(QStringLiteral(", ")).toStdString();
}

TEST_F(HomeTest, TheLevelsDrawerDisconnectEndsTheProgram)
{
    startDevice(QStringLiteral("OX1"));
    startApp(QStringLiteral("OX1"));
    ASSERT_TRUE(waitUntil([&] { return home().devicePanel() && home().devicePanel()->overlay(); }));
    // The value is changed in memory and the settings drawer is not opened, so nothing here has
    // saved it yet.
    home().settings().textAlign = KarTextAlign::left;
    QTest::keyClick(window->windowHandle(), Qt::Key_P);
    ASSERT_TRUE(home().devicePanel()->drawer()->isOpen());
    EXPECT_EQ(exitStatusOf([&] { home().devicePanel()->drawer()->disconnect->click(); }), 0);
    // Leaving through the levels drawer must write the settings as well: the alignment set above
    // is in the file as 0.
    EXPECT_EQ(QSettings(conf(), QSettings::NativeFormat).value(QStringLiteral("TextAlign")).toInt(), 0);
}

} // namespace

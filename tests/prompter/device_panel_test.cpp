// The remote panel: the face's layout, keys and keyboard shortcuts, the encoder, the LEDs, the
// display, the veil with the PIN dialog, and the levels drawer.
#include "remote_controller/device_controller.h"
#include "remote_controller/device_page.h"
#include "remote_controller/display_painter.h"
#include "remote_controller/overlay_page.h"
#include "views_support.h"

#include <QBuffer>
#include <QDialog>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace views;

namespace {

QJsonObject panelFrame(const char *command, const QJsonValue &payload)
{
    return wire(QJsonObject{{QStringLiteral("command"), QLatin1String(command)},
                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), payload}}}});
}

// Puts the same raw position, 0 to 1023 for a real control, into all the levels, so a test can
// compare sliders and sent values with one number.
QJsonObject levelsFrame(int each)
{
    QJsonObject levels;
    for (const QString &name : DeviceController::levelNames())
        levels.insert(name, each);
    return panelFrame("pot", levels);
}

// The controller refuses an LED message with a member missing, so the five LEDs a test doesn't
// care about are sent as 0.
QJsonObject ledsFrame(int play, int rec)
{
    return panelFrame("led", QJsonObject{{QStringLiteral("play"), play},    {QStringLiteral("lock"), 0},
                                         {QStringLiteral("library"), 0},    {QStringLiteral("playlists"), 0},
                                         {QStringLiteral("shows"), 0},      {QStringLiteral("metronome"), 0},
                                         {QStringLiteral("rec"), rec}});
}

// Returns one shared buffer. Being static, it outlives the QImageReader that reads from it, but a
// second call replaces the bytes under the reference from the first, so use one at a time.
QBuffer &buffer(const QByteArray &bytes)
{
    static QBuffer b;
    // QBuffer ignores setData while it is open, so without this close a second call would still
    // read the old bytes.
    b.close();
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return b;
}

// PNG loses nothing and the format has no alpha, so a pixel of the decoded picture can be compared
// exactly with the colour given here.
QString pngBase64(QColor color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Text that is no JSON object gives an empty object, so the lookups in steps() and ids() then find
// an empty string and don't fail.
QJsonObject sent(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A panel as the home page shows it: 400 wide, in its own window.
class PanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fonts come before the panel, because the size of the round keys' labels is fitted to
        // the measured width of their text.
        loadAppFonts();
        makePanel(QStringLiteral("OXS1"));
    }
    void makePanel(const QString &serial)
    {
        // Destroys the old page before making the new one, so that two pages never share the
        // controller.
        page.reset();
        this->serial = serial;
        // The callbacks read the fixture's fields when they are called. A test can therefore
        // change authorized or serial on a living page; what is drawn follows at page->refresh().
        page = std::make_unique<DevicePage>([this](const QString &t) { frames << t; },
                                            [this](const QString &pin) { pins << pin; }, [this] { ++quits; }, controller,
                                            [this] { return authorized; },
                                            [this] { return this->serial.startsWith(QLatin1String("OXS")); });
        page->resize(400, 860);
        page->show();
        // The overlay is not there as soon as show() returns, so this waits for it; overlay()
        // below dereferences the pointer without a check. The frames are cleared after that, so a
        // test starts with an empty list.
        ASSERT_TRUE(waitUntil([&] { return page->overlay() != nullptr; }));
        frames.clear();
    }
    OverlayClass &overlay() { return *page->overlay(); }
    QWindow *window() { return page->windowHandle(); }
    // Keys go to the window and not to a widget, so they take the way of real keys, whichever
    // widget has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyPress(window(), key, mods); }
    void release(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyRelease(window(), key, mods); }
    void tap(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        press(key, mods);
        release(key, mods);
    }
    // The total of the encoder steps sent in one direction.
    int steps(const char *direction) const
    {
        // Adds up the values and not the messages, because one report can carry several steps. Pot
        // messages drop out, as their id is the name of a level.
        int total = 0;
        for (const QString &f : frames)
            if (sent(f).value(QLatin1String("id")).toString() == QLatin1String(direction))
                total += sent(f).value(QLatin1String("value")).toString().toInt();
        return total;
    }
    QStringList ids() const
    {
        // Keeps the order of sending, so a comparison with a list also shows that nothing else was
        // sent.
        QStringList out;
        for (const QString &f : frames)
            out << sent(f).value(QLatin1String("id")).toString();
        return out;
    }
    // Sends a mouse move on the knob with the left button held.
    void drag(QWidget *knob, QPointF from, QPointF to)
    {
        // The event is built by hand so that it carries the held left button. The start point is
        // not used: the knob measures from where the last press or move left it.
        QMouseEvent move(QEvent::MouseMove, to, knob->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(knob, &move);
        Q_UNUSED(from);
    }

    // Declared before page and so destroyed after it, which keeps the page's reference to the
    // controller valid to the end.
    DeviceController controller;
    std::unique_ptr<DevicePage> page;
    QString serial;
    bool authorized = true;
    QStringList frames;
    QStringList pins;
    int quits = 0;
};

TEST(PanelLayoutTest, ElementsInFaceUnits)
{
    loadAppFonts();
    DeviceController controller;
    bool stage = false;
    // The last function is asked for the edition at each layout and reads stage by reference, so
    // changing stage does nothing until relayout() is called. The three empty functions are for
    // actions that this test doesn't trigger.
    OverlayClass layer(controller, {}, {}, {}, [] { return true; }, [&] { return stage; });
    layer.resize(700, 1100);
    layer.show();
    // At this size one face unit is half a pixel: the lock's 1330 and 264 units below become 665
    // and 132 pixels. The fractional rectangles are rounded as a whole by toRect, to compare with
    // the whole pixels of a widget.
    EXPECT_EQ(layer.element(QStringLiteral("enter"))->geometry(), QRectF(175, 157.5, 347.5, 347.5).toRect());
    // Other serials: the live decoration and the lock at 1330, 264 high.
    EXPECT_EQ(layer.items.size(), 19);
    // The index is checked on purpose: it pins the place of the decoration in the list, not just
    // its presence.
    EXPECT_EQ(layer.items.at(17).type, UIItemType::decoration);
    EXPECT_EQ(layer.items.at(17).image, QStringLiteral("resources/decoration-live.png"));
    EXPECT_EQ(layer.element(QStringLiteral("lock"))->geometry(), QRectF(567.5, 665, 122, 132).toRect());
    EXPECT_EQ(layer.element(QStringLiteral("rec")), nullptr);
    // A stage model: the record key at 1086 and the lock at 1350.
    stage = true;
    layer.relayout();
    ASSERT_NE(layer.element(QStringLiteral("rec")), nullptr);
    // The record key fills 543 to 665 and the lock starts at 675, so the two leave a gap of 10
    // pixels. To make room the lock is now 122 high instead of 132, and the decoration's place is
    // taken.
    EXPECT_EQ(layer.element(QStringLiteral("rec"))->geometry(), QRectF(567.5, 543, 122, 122).toRect());
    EXPECT_EQ(layer.element(QStringLiteral("lock"))->geometry(), QRectF(567.5, 675, 122, 122).toRect());
    EXPECT_EQ(toString(UIItemType::roundButton), QStringLiteral("UIItemType.roundButton"));
    // The round keys' labels: one size for all, on one line in their boxes.
    const int px = layer.roundLabelPixelSize();
    // The font must be built as the labels build theirs, bold included, or the measured widths say
    // nothing about the drawn text.
    QFont f = ThemeManager::font(ThemeManager::Text::mediumBody);
    f.setBold(true);
    f.setPixelSize(px);
    const QWidget *metro = layer.label(QStringLiteral("metro"));
    // METRONOME decides the common size: it fits at px and no longer at px + 1, so px is the
    // largest size that works. A longer label text would need this test to measure that one
    // instead.
    EXPECT_LE(QFontMetricsF(f).horizontalAdvance(QStringLiteral("METRONOME")), metro->width());
    f.setPixelSize(px + 1);
    EXPECT_GT(QFontMetricsF(f).horizontalAdvance(QStringLiteral("METRONOME")), metro->width());
    // The label's box starts 7 pixels to the left of its key, so the text may be wider than the
    // key.
    EXPECT_EQ(metro->geometry().left(), layer.element(QStringLiteral("metro"))->geometry().left() - 7);
}

TEST_F(PanelTest, FaceProportionsAndAreas)
{
    const QRectF face = page->faceRect();
    // The areas are kept as real numbers, which is why the tolerance is so small. Rounding to
    // pixels happens when the overlay is placed, two lines below, and must not leak back into the
    // proportions.
    EXPECT_NEAR(face.width() / face.height(), DevicePage::kFaceRatio, 1e-9);
    // The buttons are three times as high as the display, so a change to either height has to move
    // the other.
    EXPECT_NEAR(page->buttonRect().height(), 3 * page->displayRect().height(), 1e-9);
    EXPECT_EQ(page->overlay()->geometry(), page->buttonRect().toRect());
    EXPECT_TRUE(page->backgroundRendered);
}

TEST_F(PanelTest, RoundLabelsFollowTheEdition)
{
    // The labels of the round keys are drawn whatever the device turns out to be, after a switch
    // of edition, a switch back and a resize.
    auto labelsDrawn = [&] {
        // The whole page is grabbed, so a label hidden behind something else fails too, which
        // isVisible() alone would not show.
        const QImage shot = page->grab().toImage();
        for (const char *id : {"library", "playlists", "shows", "metro"}) {
            const QWidget *label = overlay().label(QLatin1String(id));
            if (!label || !label->isVisible())
                return false;
            // The label's position is turned into page coordinates to match the grab. Using it
            // directly as pixel positions needs a screen with one image pixel to each widget
            // pixel.
            const QRect box(label->mapTo(page.get(), QPoint(0, 0)), label->size());
            int white = 0;
            // The bounds are inclusive: bottom() and right() of a QRect are the last row and
            // column inside it.
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    white += shot.pixel(x, y) == qRgb(255, 255, 255);
            // Ten pure white pixels are enough to tell drawn text from an empty box. The blended
            // pixels at the edges of letters are not counted, so the threshold is kept low.
            if (white < 10)
                return false;
        }
        return true;
    };
    // The first serial lacks the stage prefix, so the panel starts without a record key, and the
    // change to a stage model then happens on the living page.
    makePanel(QStringLiteral("OX1"));
    EXPECT_TRUE(labelsDrawn());
    serial = QStringLiteral("OXS1");
    // The page doesn't notice the new serial by itself; refresh() makes it ask again and lay out
    // the other edition.
    page->refresh();
    ASSERT_NE(overlay().element(QStringLiteral("rec")), nullptr);
    EXPECT_TRUE(labelsDrawn());
    serial = QStringLiteral("OX2");
    page->refresh();
    EXPECT_EQ(overlay().element(QStringLiteral("rec")), nullptr);
    EXPECT_TRUE(labelsDrawn());
    page->resize(400, 700);
    // Lets the layout work that is waiting in the event loop finish before the next grab.
    QCoreApplication::processEvents();
    EXPECT_TRUE(labelsDrawn());
}

TEST_F(PanelTest, KeysSendTheirButtons)
{
    const std::pair<Qt::Key, const char *> cases[] = {
        {Qt::Key_Space, "play"},      {Qt::Key_Backspace, "esc"},  {Qt::Key_Return, "enter"}, {Qt::Key_0, "stop"},
        {Qt::Key_F1, "f1"},           {Qt::Key_F2, "f2"},          {Qt::Key_F3, "f3"},        {Qt::Key_F5, "library"},
        {Qt::Key_F6, "playlists"},    {Qt::Key_F7, "shows"},       {Qt::Key_F8, "metro"},     {Qt::Key_L, "lock"},
        {Qt::Key_S, "options"},       {Qt::Key_Up, "up"},          {Qt::Key_Down, "down"},
    };
    // A tap is a press and a release and must give exactly one message. The size is asserted and
    // not just expected, because first() on an empty list is an error.
    for (const auto &[key, id] : cases) {
        frames.clear();
        tap(key);
        ASSERT_EQ(frames.size(), 1) << id;
        EXPECT_EQ(frames.first(), QStringLiteral("{\"event\":\"key\",\"id\":\"%1\",\"value\":\"0\"}").arg(QLatin1String(id)));
    }
    // Keys with no action, and the keypad's 0 and Enter.
    frames.clear();
    // Qt reports the keypad's 0 as Key_0 with a modifier, so the modifier has to be checked to
    // tell it from the main 0. The keypad's Enter has a key code of its own, unlike Key_Return
    // above.
    tap(Qt::Key_0, Qt::KeypadModifier);
    tap(Qt::Key_Enter, Qt::KeypadModifier);
    tap(Qt::Key_F4);
    tap(Qt::Key_X);
    // Tab is free here because the panel is not in level mode, where it selects the next level.
    tap(Qt::Key_Tab);
    EXPECT_TRUE(frames.isEmpty());
    // Automatic repeats are neither presses nor releases.
    QTest::sendKeyEvent(QTest::Press, window(), Qt::Key_Space, QString(), Qt::NoModifier);
    // The last argument marks the event as an automatic repeat. The one frame counted below comes
    // from the press before it, with no release yet, so a button is sent when the key goes down.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QCoreApplication::sendEvent(window(), &repeat);
    EXPECT_EQ(frames.size(), 1);
    // Not authorized: nothing at all.
    authorized = false;
    frames.clear();
    // There is no refresh() here: the permission is asked for at the time of the key, not
    // remembered from the last drawing.
    for (const auto &[key, id] : cases)
        tap(key);
    press(Qt::Key_Right);
    // Long enough for a held arrow to have sent steps if it were allowed to. The second wait
    // leaves time for a delayed report.
    spin(250);
    release(Qt::Key_Right);
    spin(150);
    EXPECT_TRUE(frames.isEmpty());
}

TEST_F(PanelTest, HeldArrowsTurnTheEncoder)
{
    press(Qt::Key_Right);
    // Holding for 350 ms gives about three steps, so roughly one every 100 ms. The tolerance of
    // one step covers timers that fire a little late.
    spin(350);
    release(Qt::Key_Right);
    // Steps are gathered and reported with a delay, so the total is read after the last report has
    // gone out.
    spin(250);
    EXPECT_NEAR(steps("cw"), 3, 1);
    EXPECT_FALSE(overlay().repeating());
    const int total = steps("cw");
    spin(300);
    EXPECT_EQ(steps("cw"), total);
    // A short tap adds nothing.
    frames.clear();
    press(Qt::Key_Left);
    // 50 ms is shorter than the time to the first step, so a tap passes without turning the
    // encoder.
    spin(50);
    release(Qt::Key_Left);
    spin(250);
    EXPECT_EQ(steps("ccw"), 0);
    // The window loses the focus while the key is held: no step after that.
    press(Qt::Key_Right);
    // The key is never released in this part. When another window gets the focus, the release
    // would go there, so the overlay must stop by itself or the encoder would turn for ever.
    spin(150);
    QWidget other;
    other.show();
    other.activateWindow();
    other.windowHandle()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return !overlay().repeating(); }, 1000));
    // Steps counted before the focus was lost may still be reported. They are let through first,
    // so that the comparison sees just what comes later.
    spin(150);
    const int before = steps("cw");
    spin(400);
    EXPECT_EQ(steps("cw"), before);
}

TEST_F(PanelTest, LevelKeysStepFromTheReportedLevel)
{
    ASSERT_TRUE(controller.parseMessage(levelsFrame(512)));
    tap(Qt::Key_P);
    // One key does both things: it opens the drawer and turns the arrows from encoder keys into
    // level keys.
    EXPECT_TRUE(overlay().potMode);
    EXPECT_TRUE(page->drawer()->isOpen());
    // Arrow right does nothing in level mode.
    press(Qt::Key_Right);
    spin(150);
    release(Qt::Key_Right);
    press(Qt::Key_Up);
    // 275 ms gives about five messages, so levels repeat roughly twice as fast as the encoder
    // does.
    spin(275);
    release(Qt::Key_Up);
    spin(100);
    QStringList pots;
    for (const QString &f : frames)
        if (sent(f).value(QLatin1String("event")).toString() == QLatin1String("pot"))
            pots << f;
    EXPECT_NEAR(pots.size(), 5, 1);
    // The messages are all the same because a step starts from the level the device last reported,
    // not from the one last sent. No report comes during this hold, so each is 512 plus about 10,
    // that is 522, and the level doesn't run away from the device.
    for (const QString &f : pots)
        EXPECT_EQ(f, QStringLiteral("{\"event\":\"pot\",\"id\":\"phones_backing\",\"value\":\"522\"}"));
    EXPECT_EQ(steps("cw"), 0);

    // At the top: never above 1023, also when the device reports a level near the top while the
    // key is held (the step is taken from that level).
    ASSERT_TRUE(controller.parseMessage(levelsFrame(1000)));
    frames.clear();
    press(Qt::Key_Up);
    // Makes sure that one step was taken from 1000 before the new report arrives; the sizes
    // checked below need frames from both sides of it.
    ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }));
    ASSERT_TRUE(controller.parseMessage(levelsFrame(1020)));
    spin(200);
    release(Qt::Key_Up);
    ASSERT_GE(frames.size(), 2);
    for (const QString &f : frames)
        EXPECT_LE(sent(f).value(QLatin1String("value")).toString().toInt(), 1023) << f.toStdString();
    // From 1020 a full step would pass 1023, so it is cut to the end of the range. The limit has
    // to sit in the key handling, since potChangedMessage doesn't apply one.
    EXPECT_EQ(sent(frames.last()).value(QLatin1String("value")).toString(), QStringLiteral("1023"));

    // Tab walks the four levels round; Backspace sends esc and leaves level mode.
    for (int i = 1; i <= 4; ++i) {
        tap(Qt::Key_Tab);
        // The selection starts at 0, the level stepped above, and goes 1, 2, 3 and back to 0.
        EXPECT_EQ(overlay().selectedLevel, i % 4);
    }
    frames.clear();
    tap(Qt::Key_Backspace);
    EXPECT_EQ(ids(), QStringList{QStringLiteral("esc")});
    EXPECT_FALSE(overlay().potMode);
}

TEST_F(PanelTest, EncoderDrags)
{
    // In level mode or not, "enter" is the knob: the same element takes drags as encoder steps and
    // taps as a key.
    QWidget *knob = overlay().element(QStringLiteral("enter"));
    const double half = knob->width() / 2.0;
    // The press is to the right of the centre, where moving down is clockwise. The same movement
    // on the left side would mean the other direction, so the position matters as much as the
    // movement.
    QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(int(half + 40), int(half - 20)));
    drag(knob, {}, QPointF(half + 40, half - 5));
    // Waits for the delayed report; the steps are not sent from the mouse event itself.
    spin(250);
    EXPECT_EQ(frames, QStringList{QStringLiteral("{\"event\":\"key\",\"id\":\"cw\",\"value\":\"1\"}")});
    // 30 px in one move is one step.
    frames.clear();
    drag(knob, {}, QPointF(half + 40, half + 25));
    spin(250);
    // A step stands for a move event, not for a distance: the 15 pixels before and the 30 pixels
    // now count the same.
    EXPECT_EQ(steps("cw"), 1);
    // Three steps one way, one the other before the report: only the last direction counts.
    frames.clear();
    overlay().pendingSteps = 0;
    // Calls the handler directly, so that all four moves fall between two reports. The arguments
    // are the position, the movement since the last one and half the knob's width, which gives the
    // centre.
    overlay()._panHandler({half + 40, 10}, {0, 12}, half);
    overlay()._panHandler({half + 40, 22}, {0, 12}, half);
    overlay()._panHandler({half + 40, 34}, {0, 12}, half);
    overlay()._panHandler({half + 40, 22}, {0, -12}, half);
    // A plain sum of the moves would leave 3 - 1 = 2 steps clockwise. The change of direction
    // drops the three and starts again, leaving -1, and the sign picks "ccw" for the report.
    EXPECT_EQ(overlay().pendingSteps, -1);
    spin(250);
    EXPECT_EQ(frames, QStringList{QStringLiteral("{\"event\":\"key\",\"id\":\"ccw\",\"value\":\"1\"}")});
    // Ends the drag, so that the click below starts as a new press without movement.
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(int(half + 40), int(half + 25)));
    // A tap on the knob is "enter".
    frames.clear();
    QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(int(half), int(half)));
    EXPECT_EQ(ids(), QStringList{QStringLiteral("enter")});
    // A click on a key sends it.
    frames.clear();
    QTest::mouseClick(overlay().element(QStringLiteral("library")), Qt::LeftButton);
    EXPECT_EQ(ids(), QStringList{QStringLiteral("library")});
}

TEST_F(PanelTest, LedColours)
{
    // Reads the colour near the middle of a key from a grab of that key. The fixture's serial is a
    // stage model; with another one "rec" would not exist and the pointer would be null.
    auto centre = [&](const char *id) {
        QWidget *w = overlay().element(QLatin1String(id));
        return QColor(w->grab().toImage().pixel(w->width() / 2, w->height() / 2 - 1));
    };
    ASSERT_TRUE(controller.parseMessage(ledsFrame(1, 1)));
    EXPECT_EQ(centre("rec"), OverlayClass::ledRed());
    EXPECT_EQ(centre("play"), OverlayClass::ledBlue());
    // A lit LED is exactly 1. A value of 2 passes the controller but is drawn in the same white as
    // 0.
    ASSERT_TRUE(controller.parseMessage(ledsFrame(2, 0)));
    EXPECT_EQ(centre("play"), QColor(Qt::white));
    EXPECT_EQ(centre("rec"), QColor(Qt::white));
}

TEST_F(PanelTest, TheDisplayShowsTheLastPicture)
{
    const QColor green(0x20, 0xc0, 0x40);
    ASSERT_TRUE(controller.parseMessage(panelFrame("display", pngBase64(green, {120, 40}))));
    ASSERT_TRUE(page->picture.has_value());
    const QImage shown = page->display()->grab().toImage();
    // Asks the painter for the place the picture should have and then looks for it in the real
    // drawing, so the calculation and the painting are checked against each other.
    const QRectF target = DisplayPainter::targetRect({120, 40}, QRectF(page->display()->rect()));
    EXPECT_EQ(target.size(), QSizeF(120, 40));
    EXPECT_NEAR(target.center().x(), page->display()->width() / 2.0, 0.5);
    // The picture is drawn at its own size, so no scaling blends the colours and they can be
    // compared exactly. The pixel three to the left of it must be background.
    EXPECT_EQ(QColor(shown.pixel(target.center().toPoint())), green);
    EXPECT_NE(QColor(shown.pixel(int(target.left()) - 3, int(target.center().y()))), green);
    // Bytes that are no picture, a picture cut short, and Base64 that is not, leave it.
    controller.parseMessage(panelFrame("display", QString::fromLatin1(QByteArray("not a picture").toBase64())));
    // Each frame fails at another stage: the first is valid Base64 but no picture, this one has an
    // intact header but half of its data, and the third is refused by the controller. A decoder
    // that kept the readable part of the half picture would replace the green one.
    const QByteArray whole = QByteArray::fromBase64(pngBase64(Qt::red, {120, 40}).toLatin1());
    controller.parseMessage(panelFrame("display", QString::fromLatin1(whole.left(whole.size() / 2).toBase64())));
    controller.parseMessage(panelFrame("display", QStringLiteral("***")));
    EXPECT_EQ(page->picture->pixel(0, 0), green.rgb());
    // A tiny picture is not enlarged; a huge one is scaled down.
    EXPECT_EQ(DisplayPainter::targetRect({10, 10}, QRectF(0, 0, 300, 100)).size(), QSizeF(10, 10));
    // The factor is never above 1: here it is 300 / 600 = 0.5, which also takes the height from
    // 100 to 50 and keeps the proportions.
    EXPECT_EQ(DisplayPainter::targetRect({600, 100}, QRectF(0, 0, 300, 100)).size(), QSizeF(300, 50));
}

TEST_F(PanelTest, AHugeDeclaredPictureIsRefused)
{
    const QColor blue(0x10, 0x20, 0xe0);
    // A good picture goes first. Its 30 x 30 size then shows that the page kept it and took
    // nothing from the next frame.
    ASSERT_TRUE(controller.parseMessage(panelFrame("display", pngBase64(blue, {30, 30}))));
    // A PNG header that declares 30000 x 30000 pixels.
    QByteArray png = QByteArray::fromBase64(pngBase64(blue, {2, 2}).toLatin1());
    // A PNG starts with 8 bytes of signature and a header chunk of 25: length 4, type 4, data 13
    // and checksum 4, together 33.
    const QByteArray header = png.left(33);
    QByteArray big = header;
    auto put32 = [&](int at, quint32 v) {
        // PNG stores its numbers with the highest byte first, so the shifts run 24, 16, 8, 0.
        for (int i = 0; i < 4; ++i)
            big[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // The width is at 16, after the signature, the chunk's length and its type; the height follows
    // at 20.
    put32(16, 30000);
    put32(20, 30000);
    // The header's checksum over its type and data, so that only the size is wrong.
    quint32 crc = 0xffffffffu;
    // The checksum covers bytes 12 to 28, the type and the 13 bytes of data, but not the length.
    // Both sizes must therefore be written before this loop.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(big[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, crc ^ 0xffffffffu);
    big += png.mid(33);
    // Checks the test's own work: the reader accepts the altered header and reports the size from
    // it without decoding. At four bytes a pixel, such a picture would need 3.6 GB.
    EXPECT_EQ(QImageReader(&buffer(big)).size(), QSize(30000, 30000));
    controller.parseMessage(panelFrame("display", QString::fromLatin1(big.toBase64())));
    ASSERT_TRUE(page->picture.has_value());
    EXPECT_EQ(page->picture->size(), QSize(30, 30));
}

TEST_F(PanelTest, VeilAndPinDialog)
{
    EXPECT_FALSE(page->veil()->isVisible());
    authorized = false;
    // The permission is read by a callback, so the veil changes at the next refresh and not with
    // the field.
    page->refresh();
    ASSERT_TRUE(page->veil()->isVisible());
    // The veil takes taps on the face.
    QTest::mouseClick(page->veil(), Qt::LeftButton, {}, QPoint(200, 100));
    // The tap was outside the band. It opens nothing and also doesn't reach the key or knob below,
    // or a frame would have been sent.
    EXPECT_EQ(page->pinDialog(), nullptr);
    EXPECT_TRUE(frames.isEmpty());
    QTest::mouseClick(page->veil(), Qt::LeftButton, {}, page->veilBand().center());
    ASSERT_NE(page->pinDialog(), nullptr);
    // The dialog exists before it is on the screen, so its pointer and its visibility are checked
    // one after the other.
    ASSERT_TRUE(waitUntil([&] { return page->pinDialog()->isVisible(); }));
    EXPECT_EQ(page->pinDialog()->windowTitle(), QStringLiteral("PIN Controllo Remoto"));
    QLineEdit *field = page->pinField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->width(), 200);
    EXPECT_TRUE(field->styleSheet().contains(QStringLiteral("8226")));
    QTest::keyClicks(field, QStringLiteral("4321"));
    // Return does three things: it hands the PIN to the callback, empties the field and hides the
    // dialog. The emptying matters because the next opening must not show or send the old PIN.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pins, QStringList{QStringLiteral("4321")});
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(page->pinDialog()->isVisible());
    // An empty PIN is sent as it is.
    page->_alertPin();
    QTest::keyClick(page->pinField(), Qt::Key_Return);
    // QString() compares equal to an empty string, so this holds whether the text is null or just
    // empty.
    EXPECT_EQ(pins.last(), QString());
    authorized = true;
    page->refresh();
    EXPECT_FALSE(page->veil()->isVisible());
}

TEST_F(PanelTest, LevelsDrawer)
{
    // Must exist before the slider moves, because it is to catch the line written during the move.
    ConsoleCapture console;
    QTest::mouseClick(overlay().element(QStringLiteral("tune")), Qt::LeftButton);
    ASSERT_TRUE(page->drawer()->isOpen());
    EXPECT_TRUE(overlay().potMode);
    // The sheet leaves a strip of 60 pixels free, which is where the tap that closes the drawer
    // lands further down.
    EXPECT_EQ(page->drawer()->sheet()->width(), 400 - 60);
    QSlider *volume = page->drawer()->sliders.at(3);
    // Presses, moves and lets go as a finger would. The drawer has to tell this from a value set
    // by the program, because just the user's moves may be sent.
    volume->setSliderDown(true);
    volume->setSliderPosition(512);
    volume->setSliderDown(false);
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.last(), QStringLiteral("{\"event\":\"pot\",\"id\":\"master_volume\",\"value\":\"512\"}"));
    bool logged = false;
    for (const QString &line : console.lines())
        logged = logged || line.startsWith(QStringLiteral("Pot master_volume moved: "));
    EXPECT_TRUE(logged);

    // The device's levels move all four sliders and nothing is sent back.
    frames.clear();
    // If setting the sliders sent messages, the device would answer its own report and the two
    // could go round in a loop.
    ASSERT_TRUE(controller.parseMessage(levelsFrame(256)));
    for (QSlider *s : page->drawer()->sliders)
        EXPECT_EQ(s->value(), 256);
    EXPECT_TRUE(frames.isEmpty());

    // An absurd level puts its slider at the nearest end; a level that is no number moves none.
    ASSERT_TRUE(controller.parseMessage(panelFrame(
        "pot", QJsonObject{{QStringLiteral("phones_backing"), 1e308}, {QStringLiteral("phones_click"), -1e308},
                           {QStringLiteral("phones_linein"), 300}, {QStringLiteral("master_volume"), 5000}})));
    // The controller has already limited these levels to 0..1 before the drawer sees them: 5000
    // becomes 1.0 and so 1023.
    const int expected[] = {1023, 0, 300, 1023};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->drawer()->sliders.at(i)->value(), expected[i]) << i;
    // JSON has no way to write this value, so it can't come through parseMessage and is put
    // straight into the levels. It compares false with everything, so a plain check against the
    // limits could let it through.
    controller.pots.insert(QStringLiteral("phones_linein"), std::nan(""));
    controller.potsNotifier.setValue(controller.pots);
    page->_refreshPots();
    EXPECT_EQ(page->drawer()->sliders.at(2)->value(), 300);
    // The page's own copy keeps the last good level too, not just the slider; a bad one stored
    // here could come back at a later refresh.
    EXPECT_EQ(page->sliderLevels.at(2), 300 / 1023.0);
    EXPECT_TRUE(frames.isEmpty());

    // Disconnect runs the quit action; a tap beside the drawer closes it.
    page->drawer()->disconnect->click();
    EXPECT_EQ(quits, 1);
    // x = 20 is inside the free strip to the left of the sheet, which starts at 60.
    QTest::mouseClick(page->drawer(), Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_FALSE(page->drawer()->isOpen());
    // Level mode stays on after the drawer closes.
    EXPECT_TRUE(overlay().potMode);
}

} // namespace

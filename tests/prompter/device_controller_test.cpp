// Remote-control messages: what the device's display, LED and level frames do, and the exact
// events sent back.
#include "remote_controller/device_controller.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Builds a frame with the payload two levels down, under data inside data, and parses it back from
// text. The trip through frameText matters: DisplayMessages shows that a frame whose outer data is
// a plain object is declined.
QJsonObject panelFrame(const char *command, const QJsonValue &payload)
{
    const QString text = frameText({{QStringLiteral("command"), QLatin1String(command)},
                                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("data"), payload}}}});
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Starts from a complete set of seven LED members, all 0, and applies the changes on top. A key
// that is not in the set is added, as LedMessages does with "metro".
QJsonObject leds(std::initializer_list<std::pair<const char *, QJsonValue>> changes)
{
    QJsonObject o{{QStringLiteral("play"), 0}, {QStringLiteral("lock"), 0},  {QStringLiteral("library"), 0},
                  {QStringLiteral("playlists"), 0}, {QStringLiteral("shows"), 0}, {QStringLiteral("metronome"), 0},
                  {QStringLiteral("rec"), 0}};
    for (const auto &[k, v] : changes) {
        // An undefined value stands for "leave this member out", which is how a test sends an
        // incomplete set.
        if (v.isUndefined())
            o.remove(QLatin1String(k));
        else
            o.insert(QLatin1String(k), v);
    }
    return o;
}

// Counts the notifications of each kind. The listeners hold this object's address and are not
// removed here, so it must stay in place for as long as the controller can notify.
struct Counts
{
    explicit Counts(DeviceController &c)
    {
        c.displayNotifier.addListener([this](const QByteArray &) { ++display; });
        c.ledsNotifier.addListener([this](const OrderedMap<int> &) { ++led; });
        c.potsNotifier.addListener([this](const OrderedMap<double> &) { ++pot; });
    }
    int display = 0, led = 0, pot = 0;
};

TEST(DeviceControllerTest, LedMessages)
{
    DeviceController c;
    Counts n(c);
    // The device's "metronome" is what ends up under the key "metro". The frame also carries a
    // "metro" of 0, which must not win: the result below is 1. The 1.0 for "lock" counts as the
    // integer 1.
    ASSERT_TRUE(c.parseMessage(panelFrame("led", leds({{"metronome", 1}, {"metro", 0}, {"play", 2}, {"rec", -1}, {"lock", 1.0}}))));
    const OrderedMap<int> m = c.ledsNotifier.value();
    // QJsonObject keeps its keys sorted, so this order is the controller's own and not that of the
    // frame.
    EXPECT_EQ(m.keys(), QStringList({"play", "lock", "library", "playlists", "shows", "metro", "rec"}));
    EXPECT_EQ(m.value(QStringLiteral("metro")), 1);
    EXPECT_EQ(m.value(QStringLiteral("lock")), 1);
    EXPECT_NE(m.value(QStringLiteral("play")), 1); // 2 and -1 are dark
    EXPECT_NE(m.value(QStringLiteral("rec")), 1);
    // Seven members changed at once give a single notification, not one for each LED.
    EXPECT_EQ(n.led, 1);

    // A missing member or a value that is not an integer changes nothing.
    EXPECT_FALSE(c.parseMessage(panelFrame("led", leds({{"shows", QJsonValue::Undefined}}))));
    // A fraction is refused, not rounded, and the string "1" below is not converted. Since one bad
    // member refuses the message, the map compared at the end is still the first one, complete.
    EXPECT_FALSE(c.parseMessage(panelFrame("led", leds({{"play", 0.5}}))));
    EXPECT_FALSE(c.parseMessage(panelFrame("led", leds({{"play", QStringLiteral("1")}}))));
    // Here the payload is a string where an object of LEDs is expected.
    EXPECT_FALSE(c.parseMessage(panelFrame("led", QStringLiteral("{not json"))));
    EXPECT_EQ(n.led, 1);
    EXPECT_EQ(c.ledsNotifier.value(), m);
}

TEST(DeviceControllerTest, PotMessages)
{
    DeviceController c;
    Counts n(c);
    // Before the first "pot" message there are no levels at all, not four zeros.
    EXPECT_TRUE(c.potsNotifier.value().isEmpty());
    const QJsonObject levels{{QStringLiteral("phones_backing"), 1023}, {QStringLiteral("phones_click"), 0},
                             {QStringLiteral("phones_linein"), 512}, {QStringLiteral("master_volume"), 100.5}};
    ASSERT_TRUE(c.parseMessage(panelFrame("pot", levels)));
    ASSERT_TRUE(c.parseMessage(panelFrame("pot", levels)));
    EXPECT_EQ(n.pot, 2); // every "pot" notifies, changed or not
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_backing")), 1.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_click")), 0.0);
    // A raw position is divided by 1023, so 512 becomes about 0.5005, not 0.5. The exact
    // comparison holds because the test makes the same division.
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_linein")), 512 / 1023.0);
    EXPECT_EQ(c.potsNotifier.value(), c.pots);
    // The frame's own order plays no part here either: the levels are kept in the order of
    // levelNames.
    EXPECT_EQ(c.pots.keys(), DeviceController::levelNames());

    // A bad third member: the first two take their values, the rest keep theirs, nobody hears.
    QJsonObject bad{{QStringLiteral("phones_backing"), 0}, {QStringLiteral("phones_click"), 1023},
                    {QStringLiteral("phones_linein"), QStringLiteral("x")}, {QStringLiteral("master_volume"), 0}};
    EXPECT_FALSE(c.parseMessage(panelFrame("pot", bad)));
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_backing")), 0.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_click")), 1.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_linein")), 512 / 1023.0);
    // There is no rollback and no skipping ahead: master_volume comes after the bad member, so its
    // valid 0 is not taken and it stays at 100.5 / 1023, about 0.098.
    EXPECT_EQ(c.pots.value(QStringLiteral("master_volume")), 100.5 / 1023.0);
    EXPECT_EQ(n.pot, 2);

    // A position outside 0..1023, however absurd, is the nearest end of the control.
    const QJsonObject absurd{{QStringLiteral("phones_backing"), 1e308}, {QStringLiteral("phones_click"), -1e308},
                             {QStringLiteral("phones_linein"), 2000}, {QStringLiteral("master_volume"), -1}};
    // 1e308 is a finite double far beyond the range of an integer type, so the limits have to be
    // applied before any conversion to an integer. 2000 ends as 1023 / 1023 = 1.0, and -1 as 0.
    ASSERT_TRUE(c.parseMessage(panelFrame("pot", absurd)));
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_backing")), 1.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_click")), 0.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("phones_linein")), 1.0);
    EXPECT_EQ(c.pots.value(QStringLiteral("master_volume")), 0.0);
    EXPECT_EQ(n.pot, 3);
}

TEST(DeviceControllerTest, DisplayMessages)
{
    DeviceController c;
    Counts n(c);
    ASSERT_TRUE(c.parseMessage(panelFrame("display", QStringLiteral("AAEC"))));
    // The length is given because the data begins with a zero byte: without it the constructor
    // would stop there and yield an empty array.
    EXPECT_EQ(c.displayNotifier.value(), QByteArray("\x00\x01\x02", 3));
    // Valid Base64 that is no picture is stored and notified all the same.
    ASSERT_TRUE(c.parseMessage(panelFrame("display", QStringLiteral("AAEC"))));
    // The same payload twice counts twice, so listeners can't take a notification as proof of a
    // new picture.
    EXPECT_EQ(n.display, 2);
    // Qt's default decoding skips characters outside the Base64 alphabet, so this refusal depends
    // on strict decoding. The next frame tries the same with a letter that is not ASCII.
    EXPECT_FALSE(c.parseMessage(panelFrame("display", QStringLiteral("not*base64"))));
    EXPECT_FALSE(c.parseMessage(panelFrame("display", QStringLiteral("AAE\u00e9"))));
    EXPECT_EQ(n.display, 2);
    EXPECT_EQ(c.displayNotifier.value(), QByteArray("\x00\x01\x02", 3));

    // An empty object, another command, or a frame of the wrong shape is not handled.
    const QJsonObject declined[] = {
        QJsonDocument::fromJson("{\"command\":\"display\",\"data\":\"{}\"}").object(),
        QJsonDocument::fromJson("{\"command\":\"display\",\"data\":{\"data\":\"AAEC\"}}").object(),
        QJsonDocument::fromJson("{\"command\":\"display\",\"data\":\"{\\\"data\\\":5}\"}").object(),
        QJsonDocument::fromJson("{\"command\":\"foo\",\"data\":\"{\\\"data\\\":\\\"AAEC\\\"}\"}").object(),
        QJsonDocument::fromJson("{\"data\":\"{\\\"data\\\":\\\"AAEC\\\"}\"}").object(),
    };
    // In order: no payload, an outer data that is an object and not a string of JSON, a number as
    // payload, an unknown command, and no command. The false result tells the caller that the
    // frame was not used.
    for (const QJsonObject &f : declined)
        EXPECT_FALSE(c.parseMessage(f));
    EXPECT_EQ(n.display, 2);
}

TEST(DeviceControllerTest, OutgoingEventsAreByteExact)
{
    // The messages are compared as text, so member order, spacing and the quotes around the number
    // all count. A button has the fixed value "0", while the encoder sends its number of steps.
    EXPECT_EQ(DeviceController::buttonPressedMessage(QStringLiteral("play")),
              QStringLiteral("{\"event\":\"key\",\"id\":\"play\",\"value\":\"0\"}"));
    EXPECT_EQ(DeviceController::encoderChangedMessage(QStringLiteral("ccw"), 3),
              QStringLiteral("{\"event\":\"key\",\"id\":\"ccw\",\"value\":\"3\"}"));
    // The level is multiplied by 1023 and rounded, with halves going away from zero: 0.5 gives
    // 511.5 and so 512, and the last case gives -0.5 and so -1. Nothing is limited here: 1.2 gives
    // 1228, so a caller that needs 0..1023 must limit the level first.
    const std::pair<double, const char *> levels[] = {{0.5, "512"}, {1.0, "1023"}, {0.0, "0"}, {1.2, "1228"}, {-0.5 / 1023, "-1"}};
    for (const auto &[level, text] : levels)
        EXPECT_EQ(DeviceController::potChangedMessage(QStringLiteral("master_volume"), level),
                  QStringLiteral("{\"event\":\"pot\",\"id\":\"master_volume\",\"value\":\"%1\"}").arg(QLatin1String(text)));
}

} // namespace

// Display settings in a real preferences file: round trip, the stored text form, and values
// that cannot be used.
#include "model/karaoke_settings.h"
#include "test_support.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    QString file() const { return dir.path() + QStringLiteral("/prompter.conf"); }
    // Adds to what the file already holds: keys not named stay, named ones are replaced. The
    // values are on disk when the function returns, since the local QSettings writes them as it is
    // destroyed.
    void store(std::initializer_list<std::pair<const char *, QVariant>> values)
    {
        QSettings s(file(), QSettings::NativeFormat);
        for (const auto &[k, v] : values)
            s.setValue(QLatin1String(k), v);
    }
    QTemporaryDir dir;
};

TEST_F(SettingsTest, EmptyStoreGivesDefaults)
{
    const auto s = KaraokeSettings::_internal(file());
    EXPECT_EQ(s->textSize(), KarTextSize::large);
    EXPECT_EQ(s->textAlign, KarTextAlign::center);
    EXPECT_EQ(s->chordMode(), KarChordMode::text);
    EXPECT_EQ(s->textHighColor, 0xFFFFE800u);
    EXPECT_EQ(s->textColor, 0xFFFFFFFFu);
    EXPECT_EQ(s->bgColor, 0xFF000000u);
    // Reading the defaults must not create the file.
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(toString(KarTextSize::large), QStringLiteral("KarTextSize.large"));
    EXPECT_EQ(toString(KarChordMode::guitar), QStringLiteral("KarChordMode.guitar"));
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsEveryField)
{
    {
        // Saves untouched defaults, so the text read below is known in full.
        const auto s = KaraokeSettings::_internal(file());
        s->saveSettings();
    }
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A colour is kept as text, eight lower-case hex digits with alpha first, and not as a plain
    // number.
    EXPECT_TRUE(text.contains(QStringLiteral("TextHighColor=(0xffffe800)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TextColor=(0xffffffff)")));
    for (const char *key : {"TextSize", "TextAlign", "TextHighColor", "TextColor", "BgColor", "ChordMode", "TextAdjMs",
                            "ChordsAdjMs", "ItalianChords", "PreferredInstr"})
        EXPECT_TRUE(text.contains(QLatin1String(key) + QLatin1Char('='))) << key;

    {
        // Each value differs from its default. A field left out of saving or loading would come
        // back as the default and be noticed.
        const auto s = KaraokeSettings::_internal(file());
        s->setTextSize(KarTextSize::small);
        s->textAlign = KarTextAlign::left;
        s->setChordMode(KarChordMode::guitar);
        s->textAdjMs = -50;
        s->chordsAdjMs = 12.5;
        s->italianChords = true;
        // The alphas 80 and 00 show that a colour is not forced to be opaque, and that leading
        // zeros do no harm.
        s->textHighColor = 0x80123456;
        s->textColor = 0x00abcdef;
        s->bgColor = 0xFF0000FF;
        s->preferredInstr = 42;
        s->saveSettings();
    }
    // A new object, so the values can only come from the file.
    const auto s = KaraokeSettings::_internal(file());
    EXPECT_EQ(s->textSize(), KarTextSize::small);
    EXPECT_EQ(s->textAlign, KarTextAlign::left);
    EXPECT_EQ(s->chordMode(), KarChordMode::guitar);
    EXPECT_EQ(s->textAdjMs, -50.0);
    EXPECT_EQ(s->chordsAdjMs, 12.5);
    EXPECT_TRUE(s->italianChords);
    EXPECT_EQ(s->textHighColor, 0x80123456u);
    EXPECT_EQ(s->textColor, 0x00abcdefu);
    EXPECT_EQ(s->bgColor, 0xFF0000FFu);
    EXPECT_EQ(s->preferredInstr, 42);
}

TEST_F(SettingsTest, AnUnusableValueKeepsOnlyItsOwnDefault)
{
    struct Case
    {
        const char *key;
        QVariant value;
    };
    // One unusable value per case: enum numbers out of range (3 and -1), text that is no colour,
    // no truth value or not a number, and a fraction where a whole number is needed.
    const Case cases[] = {{"TextSize", 3}, {"BgColor", QStringLiteral("red")}, {"ItalianChords", QStringLiteral("banana")},
                          {"ChordMode", -1}, {"TextAdjMs", QStringLiteral("nan")}, {"PreferredInstr", QStringLiteral("1.5")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        QFile::remove(file());
        // Good values first, none equal to its default, so a field that was wrongly reset would
        // show.
        store({{"TextSize", 1},
               {"TextAlign", 0},
               {"TextHighColor", QStringLiteral("(0x11223344)")},
               {"TextColor", QStringLiteral("(0x55667788)")},
               {"BgColor", QStringLiteral("(0x99aabbcc)")},
               {"ChordMode", 2},
               {"TextAdjMs", 100.0},
               {"ChordsAdjMs", -200.0},
               {"ItalianChords", true},
               {"PreferredInstr", 7}});
        // Must follow the good values, since the later write of a key wins.
        store({{c.key, c.value}});
        const auto s = KaraokeSettings::_internal(file());
        const QString k = QLatin1String(c.key);
        // The default is expected only where this case damaged the key. With BgColor set to "red",
        // the background returns to black while the size stays medium and the other colours keep
        // their stored values.
        EXPECT_EQ(s->textSize(), k == QLatin1String("TextSize") ? KarTextSize::large : KarTextSize::medium);
        EXPECT_EQ(s->textAlign, KarTextAlign::left);
        EXPECT_EQ(s->textHighColor, 0x11223344u);
        EXPECT_EQ(s->textColor, 0x55667788u);
        EXPECT_EQ(s->bgColor, k == QLatin1String("BgColor") ? 0xFF000000u : 0x99aabbccu);
        EXPECT_EQ(s->chordMode(), k == QLatin1String("ChordMode") ? KarChordMode::text : KarChordMode::piano);
        EXPECT_EQ(s->textAdjMs, k == QLatin1String("TextAdjMs") ? 0.0 : 100.0);
        EXPECT_EQ(s->chordsAdjMs, -200.0);
        // True was stored, and "banana" must fall back to the default, false.
        EXPECT_EQ(s->italianChords, k != QLatin1String("ItalianChords"));
        EXPECT_EQ(s->preferredInstr, k == QLatin1String("PreferredInstr") ? 0 : 7);
    }
}

TEST(SettingsColorTest, StoredColourForms)
{
    // The digits after the first "(0x" count and text before it is ignored. A missing closing
    // bracket is accepted, and a second opening ends the number, which gives AB and not CD. No
    // digits, letters outside hex or a minus sign give no colour, so the caller can tell that from
    // black.
    const std::pair<const char *, std::optional<QRgb>> cases[] = {
        {"(0xffffe800)", 0xFFFFE800},
        {"(0xFFFFE800)", 0xFFFFE800},
        {"Color(0xff00ff00)", 0xFF00FF00},
        {"(0x1ffffe800)", 0xFFFFE800}, // nine digits: the low 32 bits
        {"(0x12", 0x12},
        {"(0xab(0xcd)", 0xAB},
        {"red", std::nullopt},
        {"(0x)", std::nullopt},
        {"(0xzz)", std::nullopt},
        {"(0x-1)", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KaraokeSettings::parseColor(QLatin1String(text)), expected) << text;
    // Padded to eight digits, so small values keep the fixed width.
    EXPECT_EQ(KaraokeSettings::colorText(0x00000001), QStringLiteral("(0x00000001)"));
}

TEST(SettingsNotifierTest, ListenersRunOnlyOnChange)
{
    QTemporaryDir dir;
    const auto s = KaraokeSettings::_internal(dir.path() + QStringLiteral("/p.conf"));
    int calls = 0;
    s->textSizeNotifier.addListener([&](KarTextSize) { ++calls; });
    // Large is already the default, so this is no change and nobody is called; small, set next, is
    // one.
    s->setTextSize(KarTextSize::large);
    EXPECT_EQ(calls, 0);
    s->setTextSize(KarTextSize::small);
    EXPECT_EQ(calls, 1);
}

} // namespace

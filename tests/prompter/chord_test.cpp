// The chord parser over the documented examples and the device's own chord names, and the
// keyboard diagram's keys and dots.
#include "chord_parser.h"
#include "karaoke_widgets/chord_diagram.h"
#include "test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// What the chord strip shows: the normalised text, or the text as it came.
QString shown(const QString &text)
{
    ChordComposition c(text);
    c.parseChord(text);
    return c.normalizeChordText() ? c.normalizedText() : text;
}

TEST(ChordParserTest, DocumentedExamples)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Am", "Am"},          {"Cmaj7", "CM7"},     {"G7", "G7"},           {"Dm7b5", "Dm7(b5)"},
        {"Csus4", "Csus4"},    {"C7sus4", "C7sus4"}, {"Csus2", "Csus2"},     {"C2", "C2"},
        {"Cadd9", "Cadd9"},    {"C9", "C9"},         {"Cmaj9", "CM9"},       {"C13", "C13"},
        {"C6/9", "C6/9"},      {"Cm(maj7)", "CmM7"}, {"C5", "C5"},           {"Bbm", "Bbm"},
        {"C/E", "C/E"},        {"Am7/G", "Am7/G"},   {"C7(#9)", "C7(#9)"},   {"C7(b9)", "C7(b9)"},
        {"Cdim", "Cdim"},      {"Cdim7", "Cm7(b5)"}, {"Caug", "Caug"},       {"C+", "C"},
        {"C-", "C"},           {"C-7", "C7"},        {"Cno3", "C"},          {" F#m7 ", "F#m7"},
        // A flat or sharp directly before a number belongs to that number.
        {"C7#9", "C7(#9)"},    {"C7b9", "C7(b9)"},   {"C7b5", "C7(b5)"},     {"C7#5", "C7aug"},
        {"C7#", "CM7"},        {"C7b", "C7"},
        // "Maj" before a number is a major token; otherwise the reading stops at its "a".
        {"CMaj7", "CM7"},      {"CMaj", "C"},        {"CMaj(9)", "C"},
        // No root: shown as it came.
        {"H7", "H7"},          {"", ""},             {"am", "am"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(shown(QLatin1String(in)), QLatin1String(out)) << in;
}

TEST(ChordParserTest, TheDevicesOwnChordNamesOnC)
{
    const std::pair<const char *, const char *> cases[] = {
        {"CMaj", "C"},           {"CMaj6", "C6"},          {"CMaj7", "CM7"},       {"CMaj7(#11)", "CMaj7(#11)"},
        {"CMaj(9)", "C"},        {"CMaj7(9)", "CM9"},      {"CMaj6(9)", "C6/9"},   {"Caug", "Caug"},
        {"Cmin", "Cm"},          {"Cmin6", "Cm6"},         {"Cmin7", "Cm7"},       {"Cmin7b5", "Cm7(b5)"},
        {"Cmin(9)", "Cm9"},      {"Cmin7(9)", "Cm9"},      {"Cmin7(11)", "Cm11"},  {"CminMaj7", "CmM7"},
        {"CminMaj7(9)", "CminMaj7(9)"}, {"Cdim", "Cdim"},  {"Cdim7", "Cm7(b5)"},   {"C7", "C7"},
        {"C7sus4", "C7sus4"},    {"C7b5", "C7(b5)"},       {"C7(9)", "C9"},        {"C7(#11)", "C7(#11)"},
        {"C7(13)", "C13"},       {"C7(b9)", "C7(b9)"},     {"C7(b13)", "C7(b13)"}, {"C7(#9)", "C7(#9)"},
        {"CMaj7aug", "CM7aug"},  {"C7aug", "C7aug"},       {"C8", "C"},            {"C5", "C5"},
        {"Csus4", "Csus4"},      {"Csus2", "Csus2"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(shown(QLatin1String(in)), QLatin1String(out)) << in;
}

TEST(ChordParserTest, RootBassAndPattern)
{
    ChordComposition c(QStringLiteral("x/G"));
    EXPECT_FALSE(c.parseChord(QStringLiteral("x/G")));
    EXPECT_EQ(c.bass(), QStringLiteral("G")); // the bass is taken before the root
    EXPECT_FALSE(c.normalizeChordText());

    ChordComposition am(QStringLiteral("Am"));
    ASSERT_TRUE(am.parseChord(QStringLiteral("Am")));
    EXPECT_EQ(am.root(), QStringLiteral("A"));
    EXPECT_EQ(am.pattern()[2], NOTE_TYPE::FLAT);
    EXPECT_EQ(am.suffixTable().size(), 48);

    // Every table entry is found by its own pattern first: no two entries share a pattern.
    const QList<ChordText> table = chordSuffixTable();
    for (int i = 0; i < table.size(); ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_NE(table[i].pattern, table[j].pattern) << i << " " << j;
}

QList<int> keysOf(const char *chord)
{
    ChordComposition c{QLatin1String(chord)};
    c.parseChord(QLatin1String(chord));
    return PianoChordHelper::chordKeys(c);
}

TEST(ChordDiagramTest, KeysOfAChord)
{
    EXPECT_EQ(keysOf("C"), QList<int>({0, 4, 7}));
    EXPECT_EQ(keysOf("Am"), QList<int>({9, 12, 16}));
    EXPECT_EQ(keysOf("G7"), QList<int>({7, 11, 14, 17}));
    EXPECT_EQ(keysOf("C/E"), QList<int>({4, 12, 16, 19}));
    EXPECT_EQ(keysOf("F#m7(b5)"), QList<int>({6, 9, 12, 16}));
    EXPECT_EQ(keysOf("E#"), QList<int>({0, 4, 7}));
    EXPECT_EQ(PianoChordHelper::getKeyFromRoot(std::nullopt), 0);
    EXPECT_EQ(PianoChordHelper::getKeyFromRoot(QStringLiteral("Bb")), 10);
    EXPECT_EQ(PianoChordHelper::getKeyFromRoot(QStringLiteral("bb")), 0);

    const QSizeF size(1700, 500);
    EXPECT_EQ(PianoChordHelper::getChordOffset(0, size), QPointF(50, 490));
    EXPECT_EQ(PianoChordHelper::getChordOffset(1, size), QPointF(100, 250));
    EXPECT_EQ(PianoChordHelper::getChordOffset(12, size), QPointF(750, 490));
    EXPECT_EQ(PianoChordHelper::getChordOffset(27, size), QPointF(1600, 250));
    EXPECT_EQ(PianoChordHelper::getChordOffset(28, size), QPointF(1650, 490));
}

QImage paint(const char *chord, std::optional<QImage> frame)
{
    QImage canvas(408, 162, QImage::Format_ARGB32);
    canvas.fill(QColor(0x12, 0x34, 0x56));
    ChordComposition c{QLatin1String(chord)};
    c.parseChord(QLatin1String(chord));
    QPainter p(&canvas);
    ImageEditor(std::move(frame), c, QColor(0xff, 0xe8, 0x00)).paint(p, canvas.size());
    p.end();
    return canvas;
}

TEST(ChordDiagramTest, DotsOnTheKeyboardPicture)
{
    const auto frame = ImageEditor::loadFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(408, 162));
    const QImage c = paint("C", frame);
    const QSizeF size(408, 162);
    for (const int key : {0, 4, 7}) {
        const QPointF at = PianoChordHelper::getChordOffset(key, size);
        EXPECT_EQ(c.pixelColor(at.toPoint()), QColor(0xff, 0xe8, 0x00)) << key;
        // The rim: radius 12 in the dot colour, 13 in black (the picture is 408 wide: 24 a key).
        EXPECT_LT(c.pixelColor(int(at.x()), int(at.y() - 12.6)).lightness(), 60) << key;
    }
    const QPointF d = PianoChordHelper::getChordOffset(2, size);
    EXPECT_EQ(c.pixelColor(d.toPoint()), frame->pixelColor(d.toPoint()));

    const QImage untouched = paint("C", std::nullopt);
    QImage blank(408, 162, QImage::Format_ARGB32);
    blank.fill(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(untouched, blank);

    // A13 reaches key 30: beyond the keyboard, no dot for it, the others drawn.
    const QImage a13 = paint("A13", frame);
    EXPECT_EQ(a13.pixelColor(PianoChordHelper::getChordOffset(9, size).toPoint()), QColor(0xff, 0xe8, 0x00));
    EXPECT_EQ(keysOf("A13").last(), 30);
}

} // namespace

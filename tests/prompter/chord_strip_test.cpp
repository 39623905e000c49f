// The chord strip: current chord and its half step, the scroll that keeps the coming chord in
// view, the strip's geometry, Italian names, the cells' colours and the piano diagram.
#include "karaoke_widgets/chord_diagram.h"
#include "karaoke_widgets/karaoke_chords.h"
#include "views_support.h"

#include <QApplication>
#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace views;

namespace {

const QRgb kLit = 0xFFFFE800;
const QRgb kUnlit = 0xFF666666;

class ChordStripTest : public ::testing::Test, public SongFixture
{
protected:
    // A window of this size holding only the strip, W wide.
    KaraokeChordsWidget &makeStrip(QSize windowSize, double width)
    {
        window = std::make_unique<QWidget>();
        window->resize(windowSize);
        strip = new KaraokeChordsWidget(song, *settings, window.get());
        strip->resize(int(width), 10);
        strip->setPageWidth(width);
        return *strip;
    }
    // The colour of a cell's inside, away from its text.
    QRgb fillOf(int index)
    {
        const QRectF fill = strip->cellFill(index);
        return strip->viewport()->grab().toImage().pixel(QPointF(fill.left() + 2, fill.top() + 2).toPoint());
    }

    std::unique_ptr<QWidget> window;
    KaraokeChordsWidget *strip = nullptr;
};

TEST_F(ChordStripTest, CurrentChordAndHalfStepsLightTheCells)
{
    SongParts p;
    p.chords = {chord(QStringLiteral("C"), 1000), chord(QStringLiteral("F"), 3000), chord(QStringLiteral("G"), 5000)};
    ASSERT_TRUE(play(p));
    makeStrip({1600, 900}, 1600);
    window->show();
    struct Case
    {
        qint64 position;
        double value;
        int lit;    // -1: none
        int target; // the chord the strip moves to, -1: no move
    };
    const Case cases[] = {{500, -1, -1, -1}, {800, -0.5, 0, 1}, {2750, 0.5, 0, 1}, {4800, 1.5, 1, 2}, {6000, 2, 2, -1}};
    for (const Case &c : cases) {
        setPosition(c.position);
        EXPECT_DOUBLE_EQ(strip->_getCurrentplayingRowChord(), c.value) << c.position;
        strip->jumpTarget = -1;
        strip->_startScrollChords();
        EXPECT_EQ(strip->currentChord, c.lit) << c.position;
        EXPECT_EQ(strip->jumpTarget, c.target) << c.position;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fillOf(i), i == c.lit ? kLit : kUnlit) << c.position << " cell " << i;
    }
    // Back from the last chord to the first (a seek): the first is lit and shown at once.
    setPosition(2000);
    EXPECT_DOUBLE_EQ(strip->_getCurrentplayingRowChord(), 0);
    strip->_startScrollChords();
    EXPECT_EQ(strip->currentChord, 0);
    EXPECT_EQ(strip->offset(), 0);
    // Staying at an integer 0, the poll changes nothing.
    strip->jumpTarget = -1;
    strip->_startScrollChords();
    EXPECT_EQ(strip->currentChord, 0);
    EXPECT_EQ(strip->jumpTarget, -1);
}

TEST_F(ChordStripTest, TheComingChordLandsOneCellFromTheLeft)
{
    SongParts p;
    for (int i = 0; i < 20; ++i)
        p.chords.append(chord(QStringLiteral("C"), i * 2000));
    p.status = 1;
    ASSERT_TRUE(play(p));
    setPosition(5 * 2000 + 1750);
    makeStrip({1600, 900}, 1600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return strip->offset() == 2000 && !strip->isAnimating(); }, 500));
    EXPECT_EQ(strip->cellWidth, 400);
    EXPECT_NEAR(strip->cellRect(6).left(), 400, 1);
    EXPECT_EQ(strip->currentChord, 5);
    EXPECT_EQ(fillOf(5), kLit);
    EXPECT_EQ(fillOf(6), kUnlit);
    // Between two cells only the dark borders show.
    const QImage image = strip->viewport()->grab().toImage();
    EXPECT_EQ(image.pixel(400, 30), ThemeManager::primaryDark().rgba());
    EXPECT_EQ(image.pixel(406, 30), kUnlit);

    // A stop with the offset back at 0: chord 0, then none lit, the strip at its start.
    ConsoleCapture console;
    ASSERT_TRUE(sync(0, 0));
    EXPECT_EQ(strip->currentChord, -1);
    EXPECT_EQ(strip->offset(), 0);
    EXPECT_TRUE(console.contains(QStringLiteral("song chords stop and rewind")));
    EXPECT_FALSE(strip->playing);
}

TEST_F(ChordStripTest, GeometryFollowsTheWindowAndTheMode)
{
    struct Case
    {
        QSize window;
        double width;
        KarChordMode mode;
        double cell;
        double height;
    };
    const Case cases[] = {
        {{1600, 900}, 1600, KarChordMode::text, 400, 72},
        {{1600, 900}, 1600, KarChordMode::piano, 400, 72 + 400 * 19.0 / 48},
        {{600, 900}, 600, KarChordMode::text, 200, 60},
        {{600, 900}, 600, KarChordMode::piano, 200, 54 + 200 * 19.0 / 48},
        {{1000, 500}, 1000, KarChordMode::text, 250, 50},
        {{1600, 900}, 1600, KarChordMode::none, 400, 0},
        {{1600, 900}, 1600, KarChordMode::guitar, 400, 0},
    };
    for (const Case &c : cases) {
        const double cell = KaraokeChordsWidget::cellWidthFor(c.window, c.width);
        EXPECT_DOUBLE_EQ(cell, c.cell);
        EXPECT_NEAR(KaraokeChordsWidget::stripHeightFor(c.mode, c.window, cell, 3), c.height, 1e-9);
        EXPECT_EQ(KaraokeChordsWidget::stripHeightFor(c.mode, c.window, cell, 0), 0);
    }
    // The widget takes that height and follows the mode and the song's chords.
    SongParts p;
    p.chords = {chord(QStringLiteral("C"), 0)};
    ASSERT_TRUE(play(p));
    makeStrip({1600, 900}, 1600);
    window->show();
    EXPECT_EQ(strip->height(), 72);
    settings->setChordMode(KarChordMode::piano);
    EXPECT_EQ(strip->height(), 230);
    settings->setChordMode(KarChordMode::guitar);
    EXPECT_EQ(strip->height(), 0);
    settings->setChordMode(KarChordMode::text);
    song.clear();
    EXPECT_EQ(strip->height(), 0);
}

TEST(ChordNamesTest, ItalianNotes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"C#m7/G#", "Do#m7/Sol#"}, {"am", "Lam"}, {"C/e", "Do/e"}, {"Bb", "Sib"}, {"", ""},
        {"x/", "x/"},              {"/", "/"},    {"C/", "C/"},     {"H7", "H7"}, {"G7/B", "Sol7/Si"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(italianChordName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(ChordStripTest, CellTextsNamesAndOddChords)
{
    const QString longName(200, QLatin1Char('m'));
    SongParts p;
    for (const char *name : {"Cmaj7", "am7", "", "/", "x/", "H7"})
        p.chords.append(chord(QString::fromUtf8(name), 0));
    p.chords.append(chord(longName, 0));
    ASSERT_TRUE(play(p));
    makeStrip({1600, 900}, 1600);
    window->show();
    EXPECT_EQ(strip->cellText(0), QStringLiteral("CM7"));
    // The parser knows capital roots only: a lower-case name is shown as it came.
    EXPECT_EQ(strip->cellText(1), QStringLiteral("am7"));
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(strip->cellText(i), p.chords.at(i).toObject().value(QLatin1String("chord")).toString());
    settings->italianChords = true;
    EXPECT_EQ(strip->cellText(0), QStringLiteral("DoM7"));
    EXPECT_EQ(strip->cellText(1), QStringLiteral("Lam7"));
    // A name far too long is drawn at 12 px and elided.
    const QSizeF space = strip->cellFill(6).size();
    const KaraokeTextChord shrunk(longName, space);
    EXPECT_EQ(shrunk.pixelSize(), KaraokeTextChord::kSmallest);
    EXPECT_NE(shrunk.shownText(), longName);
    EXPECT_LE(QFontMetricsF(monoFont(12, true)).horizontalAdvance(shrunk.shownText()), space.width());
    const KaraokeTextChord roomy(QStringLiteral("C"), space);
    EXPECT_EQ(roomy.pixelSize(), KaraokeTextChord::kLargest);
    // The strip paints the odd ones without trouble.
    strip->jumpTo(strip->maxOffset());
    EXPECT_FALSE(strip->viewport()->grab().isNull());
}

TEST_F(ChordStripTest, PianoDotsSitOnTheChordsKeys)
{
    settings->setChordMode(KarChordMode::piano);
    SongParts p;
    // The C in the second cell, which is not the current one.
    p.chords = {chord(QStringLiteral("F"), 100000), chord(QStringLiteral("C"), 200000)};
    ASSERT_TRUE(play(p));
    makeStrip({1600, 900}, 1600);
    window->show();
    const QRectF fill = strip->cellFill(1);
    const QRectF box(fill.topLeft(), KaraokePianoChord::boxSize(fill.width()));
    auto keyPixel = [&](int key) {
        const QPointF at = box.topLeft() + PianoChordHelper::getChordOffset(key, box.size());
        return strip->viewport()->grab().toImage().pixel(at.toPoint());
    };
    // Before the keyboard picture has loaded the cell shows its text only.
    EXPECT_EQ(keyPixel(0), kUnlit);
    ASSERT_TRUE(waitUntil([&] { return strip->framePicture.has_value(); }));
    for (int key : {0, 4, 7})
        EXPECT_EQ(keyPixel(key), kLit) << key;
    // A white key without a dot shows the keyboard, not the dot colour.
    EXPECT_NE(keyPixel(2), kLit);
    EXPECT_GT(qGray(keyPixel(2)), 200);
    // The chord text sits under the keyboard.
    const QImage image = strip->viewport()->grab().toImage();
    bool textBelow = false;
    for (int y = int(box.bottom()) + 2; y < int(fill.bottom()) && !textBelow; ++y)
        for (int x = int(fill.left()); x < int(fill.right()) && !textBelow; ++x)
            textBelow = image.pixel(x, y) == kLit;
    EXPECT_TRUE(textBelow);
}

TEST_F(ChordStripTest, TwoThousandChords)
{
    SongParts p;
    for (int i = 0; i < 2000; ++i)
        p.chords.append(chord(QStringLiteral("Am7"), i * 500));
    p.status = 1;
    ASSERT_TRUE(play(p));
    setPosition(1999 * 500 - 100);
    makeStrip({1600, 900}, 1600);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return strip->offset() == strip->maxOffset() && strip->maxOffset() > 0; }));
    EXPECT_EQ(strip->currentChord, 1998);
    EXPECT_LE(strip->getVisibleChords().size(), 6);
}

} // namespace

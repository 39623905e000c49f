// The lyrics view: the font fit, the re-wrap of long rows, the current row and its lit part, the
// painting of a row and the scrolling that follows the song.
#include "karaoke_widgets/karaoke_chords.h"
#include "karaoke_widgets/karaoke_text.h"
#include "lyrics_page.h"
#include "views_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace views;

namespace {

// The right edge of the whole text laid out on one line, as the view measures it.
double measured(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.cursorToX(int(text.size()));
}

QFont face(int px)
{
    loadAppFonts();
    return monoFont(px, true);
}

TEST(LyricsFitTest, FortyCapitalsFitTheSizesLimit)
{
    const QFont base = face(54);
    const QString probe(40, QLatin1Char('O'));
    const std::pair<KarTextSize, double> cases[] = {
        {KarTextSize::small, 1.0}, {KarTextSize::medium, 1.4}, {KarTextSize::large, 1.8}};
    for (const double width : {1000.0, 600.0, 2400.0}) {
        for (const auto &[size, factor] : cases) {
            const int s = KaraokeTextWidget::_compensateFontSize(base, size, width);
            const double limit = factor * width;
            QFont f = base;
            f.setPixelSize(s);
            EXPECT_LE(measured(probe, f), limit + 1e-6) << width << " " << int(size);
            if (s < 54) {
                f.setPixelSize(s + 1);
                EXPECT_GT(measured(probe, f), limit) << width << " " << int(size);
            }
        }
    }
    EXPECT_EQ(KaraokeTextWidget::_compensateFontSize(base, KarTextSize::medium, 1000), 54);
    EXPECT_EQ(KaraokeTextWidget::_compensateFontSize(base, KarTextSize::large, 1000), 54);
    EXPECT_LT(KaraokeTextWidget::_compensateFontSize(base, KarTextSize::small, 1000), 54);
}

TextRow textRow(const QString &text, QList<TextSyl> syllables = {})
{
    return TextRow{text, 9000, syllables};
}

QStringList texts(const QList<TextRow> &rows)
{
    QStringList out;
    for (const TextRow &r : rows)
        out << r.text;
    return out;
}

TEST(LyricsRewrapTest, RowsWiderThanTheViewAreCutOnceOnABlank)
{
    const QFont f = face(40);
    const QString four = QStringLiteral("aaaa bbbb cccc dddd");
    const double w = measured(four, f);
    // One pixel narrower than W − 100 stays whole; exactly W − 100 is cut.
    EXPECT_EQ(texts(KaraokeTextWidget::rewrapRow(textRow(four), f, w + 100 + 1)), QStringList{four});
    EXPECT_EQ(texts(KaraokeTextWidget::rewrapRow(textRow(four), f, w + 100)),
              QStringList({QStringLiteral("aaaa bbbb"), QStringLiteral("cccc dddd")}));

    // The syllables after the cut count in the second row's own (trimmed) text.
    const QList<TextSyl> syllables{{2, 100}, {7, 200}, {11, 300}, {16, 400}};
    const QList<TextRow> cut = KaraokeTextWidget::rewrapRow(textRow(four, syllables), f, w);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[0].syllables, (QList<TextSyl>{{2, 100}, {7, 200}}));
    EXPECT_EQ(cut[1].syllables, (QList<TextSyl>{{1, 300}, {6, 400}}));
    EXPECT_EQ(cut[1].endTick, 9000);

    // Every syllable on one side of the cut: two rows without syllables.
    for (const QList<TextSyl> &side : {QList<TextSyl>{{2, 100}, {8, 200}}, QList<TextSyl>{{12, 100}, {17, 200}}}) {
        const QList<TextRow> rows = KaraokeTextWidget::rewrapRow(textRow(four, side), f, w);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0].syllables.isEmpty());
        EXPECT_TRUE(rows[1].syllables.isEmpty());
    }

    // No blank: cut at the middle character.
    const QString word(20, QLatin1Char('w'));
    EXPECT_EQ(texts(KaraokeTextWidget::rewrapRow(textRow(word), f, measured(word, f))),
              QStringList({word.left(10), word.mid(10)}));
    // Nothing to show, and an empty row from the device.
    EXPECT_TRUE(KaraokeTextWidget::rewrapRow(textRow(QString()), f, 1000).isEmpty());
    EXPECT_EQ(texts(KaraokeTextWidget::rewrapRow(textRow(QStringLiteral("\n")), f, 1000)),
              QStringList{QStringLiteral("\n")});
}

TEST(LyricsRewrapTest, OddRowsNeverSplitACharacter)
{
    const QFont f = face(40);
    // A 5000-character row is cut until every piece fits; only the blanks at the cuts (and the
    // trailing one) are lost, and the pieces begin where the re-wrap says.
    QString huge;
    for (int i = 0; i < 1000; ++i)
        huge += QStringLiteral("abcd ");
    QList<int> starts;
    const QList<TextRow> pieces = KaraokeTextWidget::rewrapRow(textRow(huge), f, 800, &starts);
    ASSERT_GT(pieces.size(), 10);
    ASSERT_EQ(starts.size(), pieces.size());
    qsizetype kept = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        EXPECT_LT(measured(pieces[i].text, f), 800 - 100) << i;
        EXPECT_EQ(huge.mid(starts[i], pieces[i].text.size()), pieces[i].text) << i;
        kept += pieces[i].text.size();
    }
    EXPECT_GE(kept, huge.size() - pieces.size());
    // Blanks only.
    EXPECT_LE(KaraokeTextWidget::rewrapRow(textRow(QString(300, QLatin1Char(' '))), f, 800).size(), 2);
    // Combining marks and emoji: the cut falls between whole characters.
    QString marks;
    for (int i = 0; i < 60; ++i)
        marks += QStringLiteral("e\u0301");
    for (const TextRow &r : KaraokeTextWidget::rewrapRow(textRow(marks), f, 300)) {
        EXPECT_EQ(r.text.size() % 2, 0);
        EXPECT_EQ(r.text.at(0), QLatin1Char('e'));
    }
    QString faces;
    for (int i = 0; i < 60; ++i)
        faces += QString::fromUtf8("\xF0\x9F\x98\x80");
    for (const TextRow &r : KaraokeTextWidget::rewrapRow(textRow(faces), f, 300))
        EXPECT_FALSE(r.text.at(0).isLowSurrogate());
}

TEST(LyricsLitTest, LitCharactersFollowTheSyllables)
{
    const TextRow row{QStringLiteral("sol ma lune"), 9000, {{2, 1000}, {5, 2000}, {9, 3000}}};
    struct Case
    {
        int index;
        int current;
        double position;
        int lit;
    };
    const int n = int(row.text.size());
    const Case cases[] = {
        {0, 0, 500, 0}, {0, 0, 999, 0}, {0, 0, 1000, 2}, {0, 0, 1500, 2}, {0, 0, 2500, 5}, {0, 0, 2999, 5}, {0, 0, 3000, n}, {0, 0, 3500, n},
        {0, 1, 0, n},   {2, 1, 5000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowPainter::litCharacters(row, c.index, c.current, c.position, n), c.lit) << c.position;
    // Positions outside the text are clamped; unsorted ticks are taken as they come.
    const TextRow odd{QStringLiteral("abc"), 0, {{-4, 10}, {99, 20}, {1, 5}}};
    EXPECT_EQ(RowPainter::litCharacters(odd, 0, 0, 15, 3), 0);
    EXPECT_EQ(RowPainter::litCharacters(odd, 0, 0, 25, 3), 3);
    EXPECT_EQ(RowPainter::litCharacters(TextRow{QStringLiteral("abc"), 0, {}}, 0, 0, 25, 3), 0);
}

class LyricsViewTest : public ::testing::Test, public SongFixture
{
protected:
    KaraokeTextWidget &makeView(int width, int height)
    {
        view = std::make_unique<KaraokeTextWidget>(song, *settings);
        view->resize(width, height);
        view->setPageWidth(width);
        return *view;
    }
    std::unique_ptr<KaraokeTextWidget> view;
};

TEST_F(LyricsViewTest, CurrentRowByReferenceTimeAndAdjustment)
{
    SongParts p;
    p.rows = {row(QStringLiteral("sol ma lune"), 9000, {syl(2, 1000), syl(5, 2000), syl(9, 3000)}),
              row(QStringLiteral("ven de ra"), 5000)};
    ASSERT_TRUE(play(p));
    makeView(1000, 560).show();
    ASSERT_EQ(view->displayedRows.size(), 2);
    const std::pair<qint64, int> cases[] = {{0, 0}, {3000, 0}, {3001, 1}, {5000, 1}, {5001, 0}};
    for (const double adj : {0.0, 500.0}) {
        settings->textAdjMs = adj;
        for (const auto &[position, current] : cases) {
            setPosition(position + qint64(adj));
            EXPECT_EQ(view->_getCurrentplayingRow(), current) << position << " adj " << adj;
        }
    }
}

// The first ink column of a row band, and the colours left and right of a column.
struct RowProbe
{
    QImage image;
    int top, bottom;
    int firstInk(QRgb background) const
    {
        for (int x = 0; x < image.width(); ++x)
            for (int y = top; y < bottom; ++y)
                if (image.pixel(x, y) != background)
                    return x;
        return -1;
    }
    bool anyOf(QRgb color, int fromX, int toX) const
    {
        for (int x = std::max(0, fromX); x < std::min(image.width(), toX); ++x)
            for (int y = top; y < bottom; ++y)
                if (image.pixel(x, y) == color)
                    return true;
        return false;
    }
};

TEST_F(LyricsViewTest, TheLitPartEndsOnItsCharacterEdge)
{
    // Full blocks: their ink fills the advance, so edges are exact.
    const QString text = QStringLiteral("\u2588\u2588\u2588\u2588 \u2588\u2588\u2588\u2588");
    SongParts p;
    p.rows = {row(text, 9000, {syl(4, 1000), syl(9, 2000)})};
    ASSERT_TRUE(play(p));
    setPosition(1500);
    for (const KarTextAlign align : {KarTextAlign::center, KarTextAlign::left}) {
        settings->textAlign = align;
        makeView(1000, 400).show();
        view->currentRow = 0;
        const RowLayout &layout = view->rowLayout(0);
        const double origin = KaraokeTextWidget::kInset
                              + (align == KarTextAlign::center ? (1000 - layout.width - 33) / 2 : 0);
        const int litX = int(std::lround(origin + layout.xOf(4)));
        const QPointF at = view->contentOrigin(0);
        RowProbe probe{view->viewport()->grab().toImage(), int(at.y()) + 5, int(at.y() + layout.height) - 10};
        EXPECT_NEAR(probe.firstInk(0xFF000000), origin, 1.5) << int(align);
        EXPECT_TRUE(probe.anyOf(0xFFFFE800, int(origin) + 2, litX - 2));
        EXPECT_FALSE(probe.anyOf(0xFFFFE800, litX + 2, 1000));
        EXPECT_TRUE(probe.anyOf(0xFFFFFFFF, litX + 2, 1000));
        EXPECT_FALSE(probe.anyOf(0xFFFFFFFF, int(origin) + 2, litX - 2));
    }
}

TEST_F(LyricsViewTest, RightToLeftRowsAreLaidOutAndLitInTheirDirection)
{
    // An Arabic row and a mixed one (an Arabic row holding a Latin word and a number), one
    // syllable per word, the position past half of them.
    const QStringList rows = {QStringLiteral("قمر فوق البحر يغني لنا الليلة"),
                              QStringLiteral("نغني Luna 2024 معا حتى الصباح")};
    for (const QString &text : rows) {
        SCOPED_TRACE(text.toStdString());
        QJsonArray syllables;
        const QStringList words = text.split(QLatin1Char(' '));
        int at = 0;
        for (int w = 0; w < words.size(); ++w) {
            at += int(words[w].size()) + (w + 1 < words.size() ? 1 : 0);
            syllables.append(syl(at, 1000 * (w + 1)));
        }
        SongParts p;
        p.rows = {row(text, 9000, syllables)};
        ASSERT_TRUE(play(p));
        setPosition(1000 * (words.size() / 2) + 500);
        // A face small enough for the row to stay one line.
        settings->setTextSize(KarTextSize::small);
        for (const KarTextAlign align : {KarTextAlign::center, KarTextAlign::left}) {
            SCOPED_TRACE(int(align));
            settings->textAlign = align;
            makeView(1000, 300).show();
            view->currentRow = 0;
            ASSERT_EQ(view->displayedRows.size(), 1);
            const RowLayout &layout = view->rowLayout(0);
            ASSERT_TRUE(layout.bidi);
            const double origin = KaraokeTextWidget::kInset
                                  + (align == KarTextAlign::center ? (1000 - layout.width - 33) / 2 : 0);
            const QImage shot = view->viewport()->grab().toImage();
            const QPointF at0 = view->contentOrigin(0);
            int first = shot.width(), last = -1, litFirst = shot.width(), litLast = -1;
            for (int y = std::max(0, int(at0.y()) - 4); y < std::min(shot.height(), int(at0.y() + layout.height) + 4); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb c = shot.pixel(x, y);
                    if (c == 0xFF000000)
                        continue;
                    first = std::min(first, x);
                    last = std::max(last, x);
                    if (c == 0xFFFFE800) {
                        litFirst = std::min(litFirst, x);
                        litLast = std::max(litLast, x);
                    }
                }
            // The whole row is drawn where its alignment puts it: nothing cut at either edge.
            ASSERT_GE(last, first);
            EXPECT_GT(first, 0);
            EXPECT_LT(last, shot.width() - 1);
            EXPECT_GE(first, origin - 2);
            EXPECT_LE(last, origin + layout.width + 2);
            EXPECT_GT(last - first, 0.95 * layout.width);
            // The sung half is lit, on the right half of the row.
            ASSERT_GE(litLast, litFirst);
            const double middle = (first + last) / 2.0;
            EXPECT_GT(litFirst, middle - 0.1 * (last - first));
            EXPECT_GE(litLast, last - 4);
        }
    }
}

// 40 rows whose reference times are 1000, 2000, ... in a 560 px list of 56 px rows.
class LyricsScrollTest : public LyricsViewTest
{
protected:
    void SetUp() override
    {
        SongParts p;
        for (int i = 0; i < 40; ++i)
            p.rows.append(row(QStringLiteral("riga %1").arg(i), (i + 1) * 1000));
        p.status = 1;
        ASSERT_TRUE(play(p));
    }
    // A position inside row r's time.
    void atRow(int r) { setPosition(r * 1000 + 500); }
};

TEST_F(LyricsScrollTest, TheCurrentRowIsBroughtToTheMiddle)
{
    atRow(8);
    makeView(600, 560).show();
    ASSERT_EQ(view->viewport()->height(), 560);
    // The first poll jumps: the row's top at the centre.
    ASSERT_TRUE(waitUntil([&] { return view->offset() == 168; }, 1000));
    EXPECT_EQ(view->currentRow, 8);
    // A later move animates to 100 px above the centre.
    atRow(12);
    ASSERT_TRUE(waitUntil([&] { return view->isAnimating(); }, 1000));
    EXPECT_EQ(view->animationEnd(), 168 + (12 * 56 - 168) - 280 + 100);
    ASSERT_TRUE(waitUntil([&] { return view->offset() == 492 && !view->isAnimating(); }, 1500));
    // Near the end: the end of the list.
    atRow(36);
    ASSERT_TRUE(waitUntil([&] { return view->offset() == view->maxOffset() && !view->isAnimating(); }, 1500));
    EXPECT_EQ(view->maxOffset(), 1680);

    // A stop with the offset back at 0 rewinds.
    ConsoleCapture console;
    ASSERT_TRUE(sync(0, 0));
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(view->currentRow, 0);
    EXPECT_TRUE(console.contains(QStringLiteral("song lyrics stop and rewind")));
}

TEST_F(LyricsScrollTest, ANewMoveIsWorkedOutFromWhereTheListStands)
{
    atRow(8);
    makeView(600, 560).show();
    ASSERT_TRUE(waitUntil([&] { return view->offset() == 168; }, 1000));
    atRow(12);
    ASSERT_TRUE(waitUntil([&] { return view->isAnimating() && view->offset() > 200; }, 1000));
    // A jump decided while that move runs lands the row's top exactly at the centre.
    atRow(20);
    view->_startScroll(true);
    // The running move stops as soon as the new one is decided.
    EXPECT_FALSE(view->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return !view->isAnimating() && view->currentRow == 20; }, 1000));
    spin(50);
    EXPECT_EQ(view->offset(), 20 * 56 - 280);
}

TEST_F(LyricsScrollTest, TheFirstRowsDoNotScroll)
{
    atRow(3);
    makeView(600, 560).show();
    ASSERT_TRUE(waitUntil([&] { return view->currentRow == 3; }, 1000));
    spin(500);
    EXPECT_EQ(view->offset(), 0);
    // Past the last row the position counts as row 0: no change.
    setPosition(50000);
    spin(400);
    EXPECT_EQ(view->currentRow, 3);
}

TEST_F(LyricsScrollTest, AListWithoutHeightDoesNotLoop)
{
    atRow(20);
    makeView(600, 0).show();
    spin(500);
    EXPECT_EQ(view->currentRow, 20);
    EXPECT_TRUE(view->getVisibleText().isEmpty());
}

TEST_F(LyricsViewTest, TextSizeAndWidthBothReWrap)
{
    SongParts p;
    for (int i = 0; i < 6; ++i)
        p.rows.append(row(QStringLiteral("tanto lontano quanto vicino mare %1").arg(i), (i + 1) * 1000));
    ASSERT_TRUE(play(p));
    settings->setTextSize(KarTextSize::small);
    makeView(1200, 600).show();
    const int smallRows = int(view->displayedRows.size());
    EXPECT_EQ(smallRows, 6);
    settings->setTextSize(KarTextSize::large);
    EXPECT_GT(view->displayedRows.size(), smallRows);
    const int largeFont = view->currentFont.pixelSize();
    // A narrower page: a smaller face, and the rows wrapped again for it.
    for (const int width : {700, 400, 1600}) {
        view->setPageWidth(width);
        if (width < 1200)
            EXPECT_LT(view->currentFont.pixelSize(), largeFont);
        for (const TextRow &r : view->displayedRows)
            EXPECT_LT(measured(r.text, view->currentFont), width - 100) << width << " " << r.text.toStdString();
    }
}

// The lyrics page of a 40-row song playing at row 20: the rows' times are 1000 apart, a chord
// starts half-way through each row.
class SongChangeTest : public LyricsViewTest
{
protected:
    static SongParts song40(const QString &word, int status, int offset)
    {
        SongParts p;
        for (int i = 0; i < 40; ++i) {
            p.rows.append(row(QStringLiteral("%1 %2").arg(word).arg(i), (i + 1) * 1000));
            p.chords.append(chord(i % 2 ? QStringLiteral("Am") : QStringLiteral("G"), i * 1000 + 600));
        }
        p.status = status;
        p.offset = offset;
        return p;
    }
    void SetUp() override
    {
        ASSERT_TRUE(play(song40(QStringLiteral("riga"), 1, 20 * 1000 + 100)));
        page = std::make_unique<LyricsPage>(song, *settings);
        page->resize(1000, 700);
        page->show();
        ASSERT_TRUE(settled(20, 19));
    }
    KaraokeTextWidget &text() { return *page->textView(); }
    KaraokeChordsWidget &chords() { return *page->chordsView(); }
    // One poll after a change: the views have taken the row and chord, and stopped moving.
    bool settled(int row, int chord)
    {
        auto still = [&] {
            return text().currentRow == row && chords().currentChord == chord && !text().isScrolling()
                   && !chords().isScrolling();
        };
        if (!waitUntil(still, 2000))
            return false;
        spin(250); // a scroll loop's last step may still be waiting
        return waitUntil(still, 2000);
    }
    bool rowInView(int row)
    {
        const QRectF list = text().listRect(), entry = text().entryRect(row);
        return entry.top() >= list.top() && entry.bottom() <= list.bottom();
    }
    bool chordInView(int chord)
    {
        const QRectF cell = chords().cellRect(chord);
        return cell.left() >= 0 && cell.right() <= chords().viewport()->width();
    }
    // Whether the highlight and the normal colour show in a visible row.
    std::pair<bool, bool> colours(int row)
    {
        const QImage shot = text().viewport()->grab().toImage();
        const QPointF at = text().contentOrigin(row);
        const int top = std::max(0, int(at.y()) + 4);
        const int bottom = std::min(shot.height(), int(at.y() + text().rowLayout(row).height) - 6);
        bool lit = false, plain = false;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < shot.width(); ++x) {
                lit = lit || shot.pixel(x, y) == 0xFFFFE800;
                plain = plain || shot.pixel(x, y) == 0xFFFFFFFF;
            }
        return {lit, plain};
    }

    std::unique_ptr<LyricsPage> page;
};

TEST_F(SongChangeTest, TheViewsFollowASongChangeWithinOnePoll)
{
    ASSERT_GT(text().offset(), 0);
    ASSERT_GT(chords().offset(), 0);
    struct Case
    {
        const char *name;
        std::function<void()> change;
        int row;
        int chord;
    };
    const Case cases[] = {
        {"the same song from 0", [&] { play(song40(QStringLiteral("riga"), 1, 100)); }, 0, -1},
        {"another song", [&] { play(song40(QStringLiteral("verso"), 1, 100)); }, 0, -1},
        {"a seek back", [&] { sync(1, 10 * 1000 + 100); }, 10, 9},
        {"a seek forward", [&] { sync(1, 30 * 1000 + 100); }, 30, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to row 20 first, as a song plays there.
        ASSERT_TRUE(play(song40(QStringLiteral("riga"), 1, 20 * 1000 + 100)));
        ASSERT_TRUE(settled(20, 19));
        c.change();
        ASSERT_TRUE(settled(c.row, c.chord)) << text().currentRow << " " << chords().currentChord;
        // The current row in view, the list at its top for the first row.
        EXPECT_TRUE(rowInView(c.row));
        if (c.row == 0)
            EXPECT_EQ(text().offset(), 0);
        else
            EXPECT_NEAR(text().entryRect(c.row).center().y(), text().listRect().center().y(), 160);
        // Lit: every row before the current one, none after it (the current row's syllables
        // have not started: rows without syllables light at their end).
        for (const int r : text().getVisibleText()) {
            if (!rowInView(r))
                continue;
            const auto [lit, plain] = colours(r);
            EXPECT_EQ(lit, r < c.row) << "row " << r;
            EXPECT_EQ(plain, r >= c.row) << "row " << r;
        }
        // The strip shows the current chord, or its start before the first chord.
        if (c.chord < 0)
            EXPECT_EQ(chords().offset(), 0);
        else
            EXPECT_TRUE(chordInView(c.chord));
    }
}

TEST_F(SongChangeTest, ALoadedSongThatIsNotPlayingStartsAtItsTop)
{
    // The device loads the next song without playing it: the views show its top, nothing lit.
    ASSERT_TRUE(play(song40(QStringLiteral("verso"), 0, 0)));
    EXPECT_EQ(text().currentRow, 0);
    EXPECT_EQ(text().offset(), 0);
    EXPECT_EQ(chords().offset(), 0);
    const auto [lit, plain] = colours(0);
    EXPECT_FALSE(lit);
    EXPECT_TRUE(plain);
}

TEST_F(LyricsViewTest, AResizeKeepsTheSungRowAndItsLitPart)
{
    // Long rows with a syllable per word, playing half-way through row 3.
    SongParts p;
    int tick = 1000;
    for (int r = 0; r < 8; ++r) {
        QString text;
        QJsonArray syllables;
        for (int w = 0; w < 12; ++w) {
            text += QStringLiteral("parola%1 ").arg(w);
            syllables.append(syl(int(text.size()) - 1, tick));
            tick += 100;
        }
        p.rows.append(row(text.trimmed(), tick, syllables));
    }
    p.status = 1;
    ASSERT_TRUE(play(p));
    setPosition(1000 + 3 * 1200 + 650);
    // What is lit, read from the displayed rows, blanks aside (a cut drops the blank it falls on).
    auto litText = [&] {
        QString out;
        for (int i = 0; i <= view->currentRow && i < view->displayedRows.size(); ++i) {
            const TextRow &r = view->displayedRows.at(i);
            out += r.text.left(RowPainter::litCharacters(r, i, view->currentRow, view->positionMs(), int(r.text.size())));
        }
        return out.remove(QLatin1Char(' '));
    };
    makeView(1600, 500).show();
    ASSERT_TRUE(waitUntil([&] { return view->currentRow > 0 && view->getVisibleText().contains(view->currentRow); }, 1000));
    const QString before = litText();
    ASSERT_TRUE(before.endsWith(QStringLiteral("parola6")));
    for (const int width : {700, 420, 1600, 900}) {
        view->resize(width, 500);
        view->setPageWidth(width);
        EXPECT_EQ(litText(), before) << width;
        // The sung row is on screen, and no row is wider than the page.
        const int row = view->currentRow;
        EXPECT_TRUE(view->getVisibleText().contains(row)) << width;
        for (const TextRow &r : view->displayedRows)
            EXPECT_LT(measured(r.text, view->currentFont), width - 100) << width;
    }
}

TEST_F(LyricsViewTest, TenThousandRowsPaintOnlyWhatIsSeen)
{
    SongParts p;
    for (int i = 0; i < 10000; ++i)
        p.rows.append(row(QStringLiteral("x %1").arg(i), (i + 1) * 100));
    p.status = 1;
    ASSERT_TRUE(play(p));
    setPosition(500000 + 50);
    makeView(800, 560).show();
    ASSERT_TRUE(waitUntil([&] { return view->currentRow == 5000 && view->offset() > 0; }, 2000));
    view->viewport()->grab();
    EXPECT_LE(view->cachedRowLayouts(), 30);
    EXPECT_LE(view->getVisibleText().size(), 12);
}

TEST_F(LyricsViewTest, ATapAnywhereOnThePageAsksForFullScreen)
{
    SongParts p;
    p.rows = {row(QStringLiteral("uno"), 1000)};
    p.chords = {chord(QStringLiteral("C"), 0)};
    ASSERT_TRUE(play(p));
    LyricsPage page(song, *settings);
    page.resize(1000, 700);
    page.show();
    QSignalSpy spy(&page, &LyricsPage::fullScreenRequested);
    QTest::mouseClick(page.textView()->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(page.chordsView()->viewport(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(spy.count(), 2);
    // A drag is no tap.
    QTest::mousePress(page.textView()->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(page.textView()->viewport(), QPoint(100, 160));
    QTest::mouseRelease(page.textView()->viewport(), Qt::LeftButton, {}, QPoint(100, 160));
    EXPECT_EQ(spy.count(), 2);
    // The page gives both views its width; the background is the setting's colour.
    EXPECT_EQ(page.textView()->pageWidth(), 1000);
    EXPECT_EQ(page.chordsView()->pageWidth(), 1000);
}

} // namespace

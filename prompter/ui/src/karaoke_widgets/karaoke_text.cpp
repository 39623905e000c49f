#include "karaoke_widgets/karaoke_text.h"

#include "logger.h"
#include "theme_manager.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

KaraokeTextWidget::KaraokeTextWidget(LiveSong &song, KaraokeSettings &settings, QWidget *parent)
    : KaraokeList(Qt::Vertical, song, settings, parent), baseFont(monoFont(kMaxFontSize, true)), currentFont(baseFont)
{
    animationMs = 500;
    song.statusNotifier.addListener(this, [this](int) { _changeSongPlaying(); });
    song.offsetNotifier.addListener(this, [this](int) { _changeSyncOffset(); });
    settings.textSizeNotifier.addListener(this, [this](KarTextSize) { _textParamsChanged(); });
    settings.chordModeeNotifier.addListener(this, [this](KarChordMode) { _chordsParamsChanged(); });
    // A new song with the same status notifies nobody through the status.
    connect(&song, &LiveSong::songReplaced, this, &KaraokeTextWidget::_changeSongPlaying);
}

void KaraokeTextWidget::setPageWidth(double width)
{
    if (width == m_pageWidth)
        return;
    m_pageWidth = width;
    // The face and the wrap both follow the width, so that no row is clipped at either edge.
    _calculateFontSize();
    adaptRowsToScreenSize();
}

double KaraokeTextWidget::positionMs() const
{
    return double(song().positionMs()) - settings().textAdjMs;
}

double KaraokeTextWidget::_sizeToCompensationFactor(KarTextSize size)
{
    switch (size) {
    case KarTextSize::small:
        return 0.5;
    case KarTextSize::medium:
        return 0.3;
    case KarTextSize::large:
        break;
    }
    return 0.1;
}

int KaraokeTextWidget::_compensateFontSize(const QFont &base, KarTextSize size, double width)
{
    const double allowed = 2 * width - 2 * width * _sizeToCompensationFactor(size);
    const QString probe(40, QLatin1Char('O'));
    for (int px = kMaxFontSize; px > 1; --px) {
        QFont font = base;
        font.setPixelSize(px);
        if (RowLayout(probe, font).width <= allowed)
            return px;
    }
    return 1;
}

void KaraokeTextWidget::_calculateFontSize()
{
    currentFont = baseFont;
    currentFont.setPixelSize(_compensateFontSize(baseFont, settings().textSize(), m_pageWidth));
    viewport()->update();
}

namespace {
// One cut of a row that is too wide: near the middle, moved onto a blank. The pieces are
// appended to `out` with where they begin in the row's text; false when no cut is possible.
bool cutOnce(const TextRow &row, const RowLayout &measured, QList<TextRow> &out, QList<int> &starts)
{
    const QString &text = row.text;
    const int length = int(text.size());
    const int m = measured.layout.lineAt(0).xToCursor(measured.width / 2, QTextLine::CursorBetweenCharacters);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(m);
    int s = words.isAtBoundary() ? m : int(words.toPreviousBoundary());
    words.setPosition(m);
    int e = m >= length ? length : int(words.toNextBoundary());
    if (s < 0)
        s = 0;
    if (e < 0)
        e = length;
    int k = std::abs(m - e) < std::abs(m - s) ? e : s;
    // A position outside the text is not a blank.
    auto blank = [&](int i) { return i >= 0 && i < length && text.at(i) == QLatin1Char(' '); };
    if (!blank(k)) {
        if (blank(k - 1))
            k -= 1;
        else
            k = int(text.indexOf(QLatin1Char(' '), k));
    }
    int j = 0;
    for (int i = 0; i < row.syllables.size(); ++i) {
        if (row.syllables.at(i).charat > k) {
            j = i;
            break;
        }
    }
    if (k < 1)
        k = m;
    // A cut at either end of the text leaves the row whole.
    if (k <= 0 || k >= length)
        return false;

    TextRow first{text.left(k), row.endTick, {}};
    QString rest = text.mid(k);
    int trimmed = 0;
    if (rest.startsWith(QLatin1Char(' '))) {
        while (trimmed < rest.size() && rest.at(trimmed).isSpace())
            ++trimmed;
        rest = rest.trimmed();
    }
    TextRow second{rest, row.endTick, {}};
    if (!row.syllables.isEmpty() && j > 0) {
        first.syllables = row.syllables.mid(0, j);
        for (int i = j; i < row.syllables.size(); ++i) {
            TextSyl syl = row.syllables.at(i);
            // Positions count in the second row's own text: the blanks trimmed off its start too.
            syl.charat = std::max(0, syl.charat - k - trimmed);
            second.syllables << syl;
        }
    }
    out << first << second;
    starts << 0 << k + trimmed;
    return true;
}

// Cuts `row` (beginning at `start` in its source row) until every piece is narrower than the
// limit. Each cut leaves two pieces shorter than the row, so this ends.
void wrapInto(const TextRow &row, int start, const QFont &font, double width, QList<TextRow> &out,
              QList<int> &starts)
{
    if (row.text.isEmpty())
        return;
    const RowLayout measured(row.text, font);
    if (measured.layout.lineCount() == 0)
        return;
    QList<TextRow> pieces;
    QList<int> offsets;
    if (measured.width < width - 100 || !cutOnce(row, measured, pieces, offsets)) {
        out << row;
        starts << start;
        return;
    }
    for (int i = 0; i < pieces.size(); ++i)
        wrapInto(pieces.at(i), start + offsets.at(i), font, width, out, starts);
}
} // namespace

QList<TextRow> KaraokeTextWidget::rewrapRow(const TextRow &source, const QFont &font, double width, QList<int> *starts)
{
    QList<TextRow> out;
    QList<int> offsets;
    wrapInto(source.clone(), 0, font, width, out, offsets);
    if (starts)
        *starts = offsets;
    return out;
}

void KaraokeTextWidget::adaptRowsToScreenSize()
{
    // Where the row being sung is: its source row and piece, and its place in the viewport.
    const bool hadPlace = currentRow >= 0 && currentRow < m_pieces.size();
    const QPair<int, int> sung = hadPlace ? m_pieces.at(currentRow) : QPair<int, int>(-1, 0);
    const double onScreen = currentRow * double(kRowHeight) - offset();

    displayedRows.clear();
    m_pieces.clear();
    for (int i = 0; i < m_sourceRows.size(); ++i) {
        QList<int> starts;
        const QList<TextRow> rows = rewrapRow(m_sourceRows.at(i), currentFont, m_pageWidth, &starts);
        for (int p = 0; p < rows.size(); ++p) {
            displayedRows << rows.at(p);
            m_pieces << qMakePair(i, starts.at(p));
        }
    }
    m_referenceMax.clear();
    m_referenceMax.reserve(displayedRows.size());
    double running = -std::numeric_limits<double>::infinity();
    for (const TextRow &row : std::as_const(displayedRows)) {
        const double reference = row.syllables.isEmpty() ? row.endTick : row.syllables.last().tick;
        running = std::max(running, reference);
        m_referenceMax << running;
    }
    m_layouts.clear();
    setEntries(int(displayedRows.size()), kRowHeight);

    if (hadPlace && sung.first >= 0) {
        // The piece that holds the character the old current row began with; while the song
        // plays, a later piece of the same row when the position has passed this one's time.
        int row = 0;
        for (int i = 0; i < m_pieces.size(); ++i) {
            if (m_pieces.at(i).first > sung.first)
                break;
            if (m_pieces.at(i).first < sung.first || m_pieces.at(i).second <= sung.second)
                row = i;
        }
        if (playing) {
            const double p = positionMs();
            while (row + 1 < m_pieces.size() && m_pieces.at(row + 1).first == m_pieces.at(row).first) {
                const TextRow &piece = displayedRows.at(row);
                if (!piece.syllables.isEmpty() && piece.syllables.last().tick < p)
                    ++row;
                else
                    break;
            }
        }
        currentRow = row;
        const int keep = std::clamp(int(std::lround(row * double(kRowHeight) - onScreen)), 0, maxOffset());
        if (keep != offset())
            jumpTo(keep);
    } else if (currentRow >= displayedRows.size()) {
        currentRow = 0;
    }
    viewport()->update();
}

void KaraokeTextWidget::_textChanged()
{
    const QList<TextRow> &rows = song().songText.rows;
    if (song().songGeneration() == m_generation && rows == m_sourceRows) {
        adaptRowsToScreenSize();
        return;
    }
    // Another song: its top, nothing lit but what the position lights.
    m_generation = song().songGeneration();
    m_sourceRows = rows;
    currentRow = 0;
    m_pieces.clear();
    adaptRowsToScreenSize();
    jumpTo(0);
}

int KaraokeTextWidget::_getCurrentplayingRow() const
{
    const int row = rowAtPosition();
    return row < 0 ? 0 : row;
}

int KaraokeTextWidget::rowAtPosition() const
{
    // The first row whose reference time is at least P: where the running maximum first gets
    // there (the maximum is sorted even when the times are not).
    const double p = positionMs();
    const auto it = std::lower_bound(m_referenceMax.begin(), m_referenceMax.end(), p);
    return it == m_referenceMax.end() ? -1 : int(it - m_referenceMax.begin());
}

void KaraokeTextWidget::revealRow(int row)
{
    const QList<int> visible = getVisibleText();
    const double half = visible.size() / 2.0;
    if (row >= entryCount() - half)
        jumpTo(maxOffset());
    else if (row <= half)
        jumpTo(0);
    else
        jumpTo(std::clamp(int(std::lround(row * double(kRowHeight) - viewport()->height() / 2.0)), 0, maxOffset()));
}

bool KaraokeTextWidget::followBackwards()
{
    if (song().status() < 0 || song().lastSyncMs < 0)
        return false;
    const int row = rowAtPosition();
    if (row < 0 || row >= currentRow)
        return false;
    currentRow = row;
    revealRow(row);
    viewport()->update();
    return true;
}

void KaraokeTextWidget::_changeSongPlaying()
{
    const int status = song().status();
    playing = status == 1;
    if (status >= 0) {
        _textChanged();
        followBackwards();
    }
    viewport()->update();
}

void KaraokeTextWidget::_changeSyncOffset()
{
    if (playing || song().offset != 0) {
        followBackwards();
        return;
    }
    consoleLine(QStringLiteral("song lyrics stop and rewind"));
    currentRow = 0;
    jumpTo(0);
}

void KaraokeTextWidget::_textParamsChanged()
{
    currentFont = baseFont;
    currentFont.setPixelSize(_compensateFontSize(baseFont, settings().textSize(), m_pageWidth));
    adaptRowsToScreenSize();
}

void KaraokeTextWidget::_chordsParamsChanged()
{
    viewport()->update();
}

void KaraokeTextWidget::_startScroll(bool immediate)
{
    pollTimerStep();
    // Back before the current row: that row at once, also the first one.
    if (followBackwards())
        return;
    const int row = _getCurrentplayingRow();
    if (row == 0)
        return;
    if (row != currentRow)
        _jumpTo(row, immediate);
    currentRow = row;
    viewport()->update();
}

void KaraokeTextWidget::_jumpTo(int row, bool immediate)
{
    const QList<int> visible = getVisibleText();
    const double half = visible.size() / 2.0;
    if (row >= entryCount() - half) {
        if (immediate)
            jumpTo(maxOffset());
        else
            animateTo(maxOffset(), animationMs);
        return;
    }
    // The first rows of a song do not scroll the list.
    if (visible.contains(row) && row <= half)
        return;
    scrollLoop(row, listRect(), immediate);
}

double KaraokeTextWidget::landingDelta(const QRectF &entry, const QRectF &list, bool immediate) const
{
    return entry.top() - list.center().y() + (immediate ? 0 : 100);
}

QPointF KaraokeTextWidget::contentOrigin(int row) const
{
    // The painted area has no size of its own and sits at the entry's vertical centre.
    return QPointF(kInset, row * double(kRowHeight) - offset() + kRowHeight / 2.0);
}

const RowLayout &KaraokeTextWidget::rowLayout(int row)
{
    return m_layouts.get(row, displayedRows.at(row).text, currentFont);
}

void KaraokeTextWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const KaraokeSettings &s = settings();
    painter.fillRect(area, QColor::fromRgba(s.bgColor));
    const int count = int(displayedRows.size());
    if (count > 0) {
        // Rows whose drawing (from the entry's top to the text's bottom) meets the area.
        const double lineHeight = QFontMetricsF(currentFont).height();
        const double top = offset() + area.top() - kRowHeight / 2.0 - lineHeight;
        const int first = std::max(0, int(std::floor(top / kRowHeight)));
        const int last = std::min(count - 1, int(std::floor((offset() + area.bottom() + 1.0) / kRowHeight)));
        const double position = positionMs();
        const bool centred = s.textAlign == KarTextAlign::center;
        const QColor normal = QColor::fromRgba(s.textColor);
        const QColor highlight = QColor::fromRgba(s.textHighColor);
        for (int i = first; i <= last; ++i) {
            const RowPainter row(rowLayout(i), displayedRows.at(i), i, m_pageWidth, currentRow, centred, normal,
                                 highlight, position);
            row.paint(painter, contentOrigin(i));
        }
    }
    painter.end();
    afterFrame();
}

void KaraokeTextWidget::showEvent(QShowEvent *event)
{
    KaraokeList::showEvent(event);
    if (!fittedOnce) {
        _calculateFontSize();
        fittedOnce = true;
    }
    _changeSongPlaying();
}

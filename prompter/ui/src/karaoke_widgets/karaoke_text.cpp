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
    // A resize re-fits the face only; the rows are re-wrapped at the next song or size change.
    _calculateFontSize();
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

QList<TextRow> KaraokeTextWidget::rewrapRow(const TextRow &source, const QFont &font, double width)
{
    TextRow row = source.clone();
    const QString &text = row.text;
    const int length = int(text.size());
    if (length == 0)
        return {};
    const RowLayout measured(text, font);
    if (measured.layout.lineCount() == 0)
        return {};
    const double right = measured.width;
    if (right < width - 100)
        return {row};

    // One cut near the middle, moved onto a blank.
    const int m = measured.layout.lineAt(0).xToCursor(right / 2, QTextLine::CursorBetweenCharacters);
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
        return {row};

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
    return {first, second};
}

void KaraokeTextWidget::adaptRowsToScreenSize()
{
    displayedRows.clear();
    for (const TextRow &row : std::as_const(m_sourceRows))
        displayedRows << rewrapRow(row, currentFont, m_pageWidth);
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
    viewport()->update();
}

void KaraokeTextWidget::_textChanged()
{
    m_sourceRows = song().songText.rows;
    adaptRowsToScreenSize();
}

int KaraokeTextWidget::_getCurrentplayingRow() const
{
    // The first row whose reference time is at least P: where the running maximum first gets
    // there (the maximum is sorted even when the times are not).
    const double p = positionMs();
    const auto it = std::lower_bound(m_referenceMax.begin(), m_referenceMax.end(), p);
    return it == m_referenceMax.end() ? 0 : int(it - m_referenceMax.begin());
}

void KaraokeTextWidget::_changeSongPlaying()
{
    const int status = song().status();
    playing = status == 1;
    if (status >= 0)
        _textChanged();
    viewport()->update();
}

void KaraokeTextWidget::_changeSyncOffset()
{
    if (playing || song().offset != 0)
        return;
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

#include "karaoke_widgets/row_painter.h"

#include <QPainter>
#include <QTextLine>

namespace {
// A row that is only a line break (an empty row from the device) shows as blank: the break is
// laid out as a blank of the same length, so positions stay the same.
QString displayText(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}
} // namespace

namespace {
bool holdsRightToLeft(const QString &text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}
} // namespace

RowLayout::RowLayout(const QString &text, const QFont &font) : layout(displayText(text), font), length(int(text.size()))
{
    bidi = holdsRightToLeft(text);
    const bool rtl = bidi && text.isRightToLeft();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout.endLayout();
    if (line.isValid()) {
        // Left to right, the last cursor is the right edge; otherwise it may stand anywhere.
        width = bidi ? line.horizontalAdvance() : line.cursorToX(length);
        height = line.height();
    }
    runs = layout.glyphRuns();
}

QList<QGlyphRun> RowLayout::glyphsOf(int from, int count) const
{
    if (count <= 0)
        return {};
    return layout.glyphRuns(from, count);
}

double RowLayout::xOf(int cursor) const
{
    if (layout.lineCount() == 0)
        return 0;
    return layout.lineAt(0).cursorToX(std::clamp(cursor, 0, length));
}

const RowLayout &RowLayoutCache::get(int index, const QString &text, const QFont &font)
{
    if (font != m_font) {
        m_rows.clear();
        m_font = font;
    }
    auto it = m_rows.find(index);
    if (it == m_rows.end()) {
        // Bounded: a long song keeps only the rows seen lately.
        if (m_rows.size() > 512)
            m_rows.clear();
        it = m_rows.insert(index, std::make_shared<RowLayout>(text, font));
    }
    return **it;
}

RowPainter::RowPainter(const RowLayout &layout, const TextRow &row, int index, double width, int currentRow,
                       bool centred, QColor normal, QColor highlight, double positionMs)
    : index(index), m_layout(layout), m_row(row), m_width(width), m_currentRow(currentRow), m_centred(centred),
      m_normal(normal), m_highlight(highlight), m_position(positionMs)
{
}

int RowPainter::litCharacters(const TextRow &row, int index, int currentRow, double positionMs, int length)
{
    if (index > currentRow)
        return 0;
    if (index < currentRow)
        return length;
    if (row.syllables.isEmpty())
        return 0;
    for (int i = 0; i < row.syllables.size(); ++i) {
        if (row.syllables.at(i).tick > positionMs) {
            if (i == 0)
                return 0;
            // Positions outside the text are clamped here, at paint time.
            return std::clamp(row.syllables.at(i - 1).charat, 0, length);
        }
    }
    return length;
}

int RowPainter::getTextSelectedUnselected() const
{
    return litCharacters(m_row, index, m_currentRow, m_position, m_layout.length);
}

double RowPainter::originX() const
{
    return m_centred ? (m_width - m_layout.width - 33) / 2 : 0;
}

void RowPainter::paint(QPainter &painter, const QPointF &contentOrigin) const
{
    const QPointF origin = contentOrigin + QPointF(originX(), 0);
    if (m_layout.bidi) {
        // Each character's glyphs in its own colour, where the layout put them: the lit part of a
        // right-to-left run grows from its right end.
        const int lit = getTextSelectedUnselected();
        const QList<QGlyphRun> sung = lit >= m_layout.length ? m_layout.runs : m_layout.glyphsOf(0, lit);
        const QList<QGlyphRun> rest = lit <= 0 ? m_layout.runs : m_layout.glyphsOf(lit, m_layout.length - lit);
        painter.setPen(m_normal);
        for (const QGlyphRun &run : rest)
            painter.drawGlyphRun(origin, run);
        painter.setPen(m_highlight);
        for (const QGlyphRun &run : sung)
            painter.drawGlyphRun(origin, run);
        return;
    }
    painter.setPen(m_normal);
    for (const QGlyphRun &run : m_layout.runs)
        painter.drawGlyphRun(origin, run);
    const int lit = getTextSelectedUnselected();
    if (lit <= 0)
        return;
    painter.save();
    painter.setClipRect(QRectF(origin, QSizeF(m_layout.xOf(lit), m_layout.height)), Qt::IntersectClip);
    painter.setPen(m_highlight);
    for (const QGlyphRun &run : m_layout.runs)
        painter.drawGlyphRun(origin, run);
    painter.restore();
}

#pragma once

#include "model/event.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QTextLayout>

#include <memory>

class QPainter;

// One lyric row laid out on one line with no width limit, in one face and size, in its own
// direction: a row whose first strong character is right-to-left (Arabic, Hebrew) runs from the
// right, starting at x 0 all the same. Both passes of a row draw the same glyphs (the styles
// differ only in colour, which comes from the pen), so one layout serves both.
struct RowLayout
{
    RowLayout(const QString &text, const QFont &font);
    QTextLayout layout;
    QList<QGlyphRun> runs;
    double width = 0;  // the whole text's extent, trailing blanks included
    double height = 0; // the line's height
    int length = 0;
    // The row holds right-to-left text: its lit part is the glyphs of the sung characters, where
    // they stand, rather than a span from the line's left end.
    bool bidi = false;
    double xOf(int cursor) const;
    // The glyphs of the characters [from, from + count).
    QList<QGlyphRun> glyphsOf(int from, int count) const;
};

// The laid-out rows of the lyrics view, by displayed-row index; valid for one face and size.
class RowLayoutCache
{
public:
    const RowLayout &get(int index, const QString &text, const QFont &font);
    void clear() { m_rows.clear(); }
    int size() const { return int(m_rows.size()); }

private:
    QFont m_font;
    QHash<int, std::shared_ptr<RowLayout>> m_rows;
};

// Draws one lyric row: the text in the normal colour, then the lit part in the highlight colour
// over it, clipped to the rectangle from the line's start to the lit boundary.
class RowPainter
{
public:
    RowPainter(const RowLayout &layout, const TextRow &row, int index, double width, int currentRow, bool centred,
               QColor normal, QColor highlight, double positionMs);

    // Characters lit: none after the current row, all before it; in the current row, the text
    // up to the last syllable whose time has come.
    int getTextSelectedUnselected() const;
    // Where the text starts inside the entry's content: 0, or centred as (W − w − 33) / 2.
    double originX() const;
    void paint(QPainter &painter, const QPointF &contentOrigin) const;
    bool shouldRepaint(const RowPainter &previous) const { return index != previous.index; }

    static int litCharacters(const TextRow &row, int index, int currentRow, double positionMs, int length);

    const int index;

private:
    const RowLayout &m_layout;
    const TextRow &m_row;
    double m_width;
    int m_currentRow;
    bool m_centred;
    QColor m_normal;
    QColor m_highlight;
    double m_position;
};

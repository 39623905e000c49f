#pragma once

#include "karaoke_widgets/karaoke_list.h"
#include "karaoke_widgets/row_painter.h"
#include "model/karaoke_settings.h"

#include <QFont>
#include <QList>

// The lyrics view: the song's rows, one line each, in a large bold monospaced face, the sung part
// of the current row in the highlight colour, scrolling by itself so that the current row stays
// in view while the song plays. Rows are 56 px entries whose content starts 16 px in; the text
// is drawn from the entry's vertical centre and may overflow it (it is not clipped).
class KaraokeTextWidget : public KaraokeList
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 56;
    static constexpr int kInset = 16;
    static constexpr int kMaxFontSize = 54;

    KaraokeTextWidget(LiveSong &song, KaraokeSettings &settings, QWidget *parent = nullptr);

    // W, the width the page gives the view.
    void setPageWidth(double width);
    double pageWidth() const { return m_pageWidth; }

    QList<TextRow> displayedRows;
    QFont baseFont;
    QFont currentFont;
    int currentRow = 0;
    bool fittedOnce = false;

    // Lyrics position: the song's position less the lyrics adjustment.
    double positionMs() const;

    void _calculateFontSize();
    static double _sizeToCompensationFactor(KarTextSize size);
    // The largest size from 54 down at which 40 × "O" fits W × (2 − 2f).
    static int _compensateFontSize(const QFont &base, KarTextSize size, double width);
    // Re-wraps the source rows for W. The row being sung stays the current one (it may now be
    // another piece of the same source row) and keeps its place on screen.
    void adaptRowsToScreenSize();
    // One source row as the re-wrap displays it: unchanged, cut as many times as it takes for
    // every piece to be narrower than W − 100 (each cut near the middle of its piece, on a
    // blank), or nothing. `starts` receives where each piece begins in the source row's text.
    static QList<TextRow> rewrapRow(const TextRow &row, const QFont &font, double width, QList<int> *starts = nullptr);
    void _textChanged();
    int _getCurrentplayingRow() const;
    // The row whose time holds the lyrics position, -1 past the last row.
    int rowAtPosition() const;
    // Puts the list where the scroll loop would leave `row` after a jump, at once.
    void revealRow(int row);
    // The song went back to before the current row (a seek, the song again from its start):
    // that row becomes the current one and is shown at once. Also while the song is stopped.
    bool followBackwards();

    void _changeSongPlaying();
    void _changeSyncOffset();
    void _textParamsChanged();
    void _chordsParamsChanged();

    void _startScroll(bool immediate = false);
    void _jumpTo(int row, bool immediate = false);
    QList<int> getVisibleText() const { return visibleEntries(); }

    // The entry's content origin of a row, in viewport coordinates.
    QPointF contentOrigin(int row) const;
    const RowLayout &rowLayout(int row);
    int cachedRowLayouts() const { return m_layouts.size(); }

protected:
    void pollStep(bool immediate) override { _startScroll(immediate); }
    double landingDelta(const QRectF &entry, const QRectF &list, bool immediate) const override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double m_pageWidth = 0;
    // The song's rows as the last re-wrap took them.
    QList<TextRow> m_sourceRows;
    RowLayoutCache m_layouts;
    // Running maximum of the rows' reference times, for the current-row search.
    QList<double> m_referenceMax;
    // Per displayed row: the source row it comes from and where in that row's text it begins.
    QList<QPair<int, int>> m_pieces;
    int m_generation = -1;
};

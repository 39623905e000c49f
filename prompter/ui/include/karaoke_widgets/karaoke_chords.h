#pragma once

#include "chord_parser.h"
#include "karaoke_widgets/karaoke_list.h"
#include "model/event.h"
#include "model/karaoke_settings.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStaticText>

#include <optional>

class QPainter;

// A chord name with Italian note names: "C#m7/G#" → "Do#m7/Sol#", "am" → "Lam"; a bass letter is
// converted only when it is a capital. Texts that start with no note letter, and texts whose
// first "/" ends them, stay as they are.
QString italianChordName(const QString &text);

// The chord text of a cell: one line, centred, its size from 30 px down to 12 px until it fits
// the space, then elided.
class KaraokeTextChord
{
public:
    static constexpr int kLargest = 30;
    static constexpr int kSmallest = 12;
    KaraokeTextChord(const QString &text, const QSizeF &space);
    int pixelSize() const { return m_pixelSize; }
    QString shownText() const { return m_shown; }
    void paint(QPainter &painter, const QRectF &space, const QColor &color) const;

private:
    int m_pixelSize = kSmallest;
    QString m_shown;
    QFont m_font;
    QStaticText m_static;
};

// The chord on the keyboard picture, in a 48:19 box as wide as the cell's inside. The picture is
// scaled once per size; the dots are the diagram painter's.
class KaraokePianoChord
{
public:
    static QSizeF boxSize(double innerWidth) { return {innerWidth, innerWidth * 19.0 / 48.0}; }
    static void paint(QPainter &painter, const QRectF &box, const std::optional<QImage> &frame, const QPixmap &scaledFrame,
                      const ChordComposition &chord);
};

// The chord strip under the lyrics: one cell per chord in song order, the playing chord's cell
// lit, scrolling a little ahead so that the coming chord is on screen before it sounds.
class KaraokeChordsWidget : public KaraokeList
{
    Q_OBJECT

public:
    KaraokeChordsWidget(LiveSong &song, KaraokeSettings &settings, QWidget *parent = nullptr);

    void setPageWidth(double width);
    double pageWidth() const { return m_pageWidth; }

    int currentChord = 0;
    // The chord the last jump aimed at (the one after the playing chord).
    int jumpTarget = -1;
    double cellWidth = 100;
    KarChordMode chordMode;
    std::optional<QImage> framePicture;

    // W / 4 for a window wider than high, else W / 3.
    static double cellWidthFor(const QSize &window, double width);
    static double stripHeightFor(KarChordMode mode, const QSize &window, double cellWidth, int chordCount);
    double stripHeight() const { return m_stripHeight; }
    // Recomputes the cell width and the strip's height from the window, W, the mode and the chords.
    void relayout();

    double positionMs() const;
    // The current chord, or a half step when the next one starts within 300 ms.
    double _getCurrentplayingRowChord() const;
    void _changeSongPlaying();
    void _changeSyncOffset();
    void _chordsParamsChanged();
    void _startScrollChords(bool immediate = false);
    void _jumpToChord(int target, bool immediate = false);
    // Puts the strip where a jump to the chord after `chord` leaves it: `chord` at the left edge.
    void revealChord(int chord);
    QList<int> getVisibleChords() const { return visibleEntries(); }

    // The text a cell shows (normalised, Italian names when set).
    QString cellText(int index);
    // The cell's box and its coloured inside, in viewport coordinates.
    QRectF cellRect(int index) const;
    QRectF cellFill(int index) const;
    void initChordsImages();

protected:
    void pollStep(bool immediate) override { _startScrollChords(immediate); }
    double landingDelta(const QRectF &entry, const QRectF &list, bool immediate) const override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Cell
    {
        QString normalized;
        ChordComposition chord{QString()};
        bool italian = false;
        QString shown;
        QSizeF space;
        std::optional<KaraokeTextChord> text;
    };
    Cell &cell(int index);
    void forgetChords();
    void paintCell(QPainter &painter, int index);

    double m_pageWidth = 0;
    double m_stripHeight = 0;
    // The chord the poll found last; a later poll that finds an earlier one is a jump back.
    int m_lastFound = -1;
    int m_generation = -1;
    // Back before the chord found last: the strip shows the chord at the position at once, and
    // lights it when `light` (the poll; a stopped song keeps its first cell lit).
    bool followBackwards(bool light);
    QList<ChordEv> m_chords;
    QList<double> m_tickMax;
    QHash<int, Cell> m_cells;
    QPixmap m_scaledFrame;
    QWidget *m_watchedWindow = nullptr;
};

#pragma once

#include "chord_parser.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

// Key positions on the drawn keyboard: 29 semitones from its first C (17 white keys, C to the
// E two octaves and a third above).
class PianoChordHelper
{
public:
    static constexpr int kKeyCount = 29;
    static constexpr int kWhiteKeys = 17;
    // Semitones above the root of degrees 1 to 14.
    static constexpr std::array<int, 14> convNoteKey = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23};

    // Pitch class 0..11 of a note name; none, and any unknown name, give 0 (like C).
    static int getKeyFromRoot(const std::optional<QString> &note);
    // Where the dot of a key (0..28) goes on a canvas of this size.
    static QPointF getChordOffset(int key, const QSizeF &size);
    // The keys a parsed chord lights, bass first; positions outside 0..28 included.
    static QList<int> chordKeys(const ChordComposition &chord);
};

// Draws a chord on the keyboard picture: the picture scaled to the canvas, and a dot in the dot
// colour with a thin black rim on each key of the chord. Without a picture nothing is drawn;
// keys beyond the keyboard get no dot.
class ImageEditor
{
public:
    ImageEditor(std::optional<QImage> frame, const ChordComposition &chord, QColor dotColor);

    void paint(QPainter &painter, const QSizeF &size) const;
    // The dots alone, for callers that draw the keyboard picture from a scaled copy of their own.
    void paintDots(QPainter &painter, const QSizeF &size) const;
    bool hasFrame() const { return m_frame && !m_frame->isNull(); }

    // The keyboard picture "resources/chord_piano_frame.png", or none when it cannot be loaded.
    static std::optional<QImage> loadFrame();

private:
    std::optional<QImage> m_frame;
    ChordComposition m_chord;
    QColor m_dotColor;
};

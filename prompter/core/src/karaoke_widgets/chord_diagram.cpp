/*
 * Draws a chord as dots on a picture of a piano keyboard. `chordKeys()` turns root, bass and
 * degree pattern into semitone numbers counted from the leftmost C, `getChordOffset()` turns each
 * number into a point, and `paintDots()` draws there. Without a frame picture nothing is painted.
 */
#include "karaoke_widgets/chord_diagram.h"

#include "globals.h"

#include <QPainter>

// Both spellings of a black key give the same number, as "C#" and "Db" give 1. An absent or
// unknown note counts as C, 0.
int PianoChordHelper::getKeyFromRoot(const std::optional<QString> &note)
{
    if (!note)
        return 0;
    static const std::pair<const char *, int> names[] = {
        {"C", 0},  {"C#", 1}, {"Db", 1}, {"D", 2},  {"D#", 3},  {"Eb", 3},  {"E", 4},  {"F", 5},  {"F#", 6},
        {"Gb", 6}, {"G", 7},  {"G#", 8}, {"Ab", 8}, {"A", 9},   {"A#", 10}, {"Bb", 10}, {"B", 11},
    };
    for (const auto &[name, key] : names)
        if (*note == QLatin1String(name))
            return key;
    return 0;
}

// With u as the width of one white key, key 4 (E) is white key 2 and lies at 2.5u, the middle of
// that key. Key 13 is black, follows white key 7 and lies at 8u, on the border between two white
// keys, at half height.
QPointF PianoChordHelper::getChordOffset(int key, const QSizeF &size)
{
    // Within one octave: which white key a semitone is on, or which white key a black key
    // follows.
    static constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    const double u = size.width() / kWhiteKeys;
    const int octave = key / 12;
    const int inOctave = key % 12;
    const int white = octave * 7 + kWhiteIndex[inOctave];
    if (kBlack[inOctave])
        return {(white + 1) * u, size.height() / 2};
    return {(white + 0.5) * u, size.height() - 10};
}

QList<int> PianoChordHelper::chordKeys(const ChordComposition &chord)
{
    QList<int> keys;
    int d = getKeyFromRoot(chord.root().isEmpty() ? std::nullopt : std::optional<QString>(chord.root()));
    if (chord.bass()) {
        const int b = getKeyFromRoot(chord.bass());
        keys << b;
        // The chord sits above its bass.
        if (d < b)
            d += 12;
    }
    const DegreePattern &p = chord.pattern();
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == NOTE_TYPE::NONE)
            continue;
        // The position in the pattern selects the degree's distance from the root; a flat or sharp
        // then shifts it by one semitone.
        int key = d + convNoteKey[i];
        if (p[i] == NOTE_TYPE::FLAT)
            --key;
        else if (p[i] == NOTE_TYPE::SHARP)
            ++key;
        keys << key;
    }
    return keys;
}

ImageEditor::ImageEditor(std::optional<QImage> frame, const ChordComposition &chord, QColor dotColor)
    : m_frame(std::move(frame)), m_chord(chord), m_dotColor(dotColor)
{
}

std::optional<QImage> ImageEditor::loadFrame()
{
    QImage image(assetPath(QStringLiteral("resources/chord_piano_frame.png")));
    if (image.isNull())
        return std::nullopt;
    return image;
}

void ImageEditor::paint(QPainter &painter, const QSizeF &size) const
{
    if (!hasFrame())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), *m_frame);
    painter.restore();
    paintDots(painter, size);
}

void ImageEditor::paintDots(QPainter &painter, const QSizeF &size) const
{
    if (!hasFrame())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The dots follow the picture's own width, not the canvas's.
    const double cell = double(m_frame->width()) / PianoChordHelper::kWhiteKeys;
    // These are radii: a cell of 20 gives 11 and 10, leaving a black rim 1 wide around the
    // coloured dot.
    const double outer = (cell + 2) / 2;
    const double inner = cell / 2;
    painter.setPen(Qt::NoPen);
    for (const int key : PianoChordHelper::chordKeys(m_chord)) {
        // Needed before `getChordOffset()`: key -1 would give the remainder -1 and index its
        // tables out of range.
        if (key < 0 || key >= PianoChordHelper::kKeyCount)
            continue;
        const QPointF at = PianoChordHelper::getChordOffset(key, size);
        painter.setBrush(QColor(0, 0, 0));
        painter.drawEllipse(at, outer, outer);
        painter.setBrush(m_dotColor);
        painter.drawEllipse(at, inner, inner);
    }
    painter.restore();
}

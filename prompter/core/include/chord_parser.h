#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

// Chord symbols as the device sends them ("Am7/G", "F#m7b5", "CMaj7"): a root, an optional bass
// and a pattern of 13 scale degrees, normalised through a table of 48 chord types.

enum class NOTE_TYPE { NONE, NATURAL, FLAT, SHARP };

// Place 0 is degree 1 (the root), place 12 degree 13.
using DegreePattern = std::array<NOTE_TYPE, 13>;

struct ChordText
{
    QString suffix;
    DegreePattern pattern;
};

// A token found at the start of the remaining text (start 0), or none (start -1).
struct Range
{
    int start = -1;
    int length = 0;
    void setRange(int len)
    {
        start = 0;
        length = len;
    }
    bool found() const { return start == 0; }
};

class ChordComposition
{
public:
    explicit ChordComposition(const QString &chordText);

    // Reads root, bass and degrees from the text; false when it has no root.
    bool parseChord(const QString &chordText);
    // Root + the table suffix (+ "/" + bass); false when no table entry matches.
    bool normalizeChordText();

    QString normalizedText() const { return m_normalized; }
    QString root() const { return m_root; }
    std::optional<QString> bass() const { return m_bass; }
    const DegreePattern &pattern() const { return m_pattern; }
    const QList<ChordText> &suffixTable() const { return m_table; }

    static Range searchForRoot(const QString &rest);
    static Range searchForMajor(const QString &rest);
    static Range searchForMinor(const QString &rest);
    static Range searchForFlat(const QString &rest);
    static Range searchForSharp(const QString &rest);
    static Range searchNumber(const QString &rest);
    static Range searchForSeparator(const QString &rest);

    // Applies degree n (1..13) with a command word ("", "maj", "min", "flat", "sharp", "sus",
    // "aug", "dim", "add", "no").
    void setChordNoteWithCommand(int n, const QString &command);

private:
    void set(int degree, NOTE_TYPE type) { m_pattern[size_t(degree - 1)] = type; }
    NOTE_TYPE at(int degree) const { return m_pattern[size_t(degree - 1)]; }

    QString m_normalized;
    QString m_root;
    std::optional<QString> m_bass;
    QList<ChordText> m_table;
    DegreePattern m_pattern;
};

// The 48 chord types in table order.
QList<ChordText> chordSuffixTable();

/*
 * Reads a typed chord name into a root, an optional bass note and a pattern that marks degrees as
 * absent, natural, flat or sharp, then spells that pattern in one uniform way. parseChord starts
 * from a major triad and consumes the text after the root token by token: the search functions
 * measure the next token, and words, signs and numbers change the pattern. normalizeChordText
 * looks for a table row with the same pattern, so it needs a successful parseChord before it.
 */
#include "chord_parser.h"

#include <QStringList>

namespace {
struct TableRow
{
    const char *suffix;
    const char *degrees; // degrees present, "b" flat and "#" sharp
};

// The 48 chord types; no two share a pattern, and the first match wins.
constexpr TableRow kTable[] = {
    {"", "1 3 5"},
    {"m", "1 b3 5"},
    {"5", "1 5"},
    {"(b5)", "1 3 b5"},
    {"7", "1 3 5 b7"},
    {"M7", "1 3 5 7"},
    {"m7", "1 b3 5 b7"},
    {"mM7", "1 b3 5 7"},
    {"7(b5)", "1 3 b5 b7"},
    {"m7(b5)", "1 b3 b5 b7"},
    {"M7(b5)", "1 3 b5 7"},
    {"mM7(b5)", "1 b3 b5 7"},
    {"7aug", "1 3 #5 b7"},
    {"m7aug", "1 b3 #5 b7"},
    {"M7aug", "1 3 #5 7"},
    {"dim7", "1 b3 b5 6"},
    {"7sus4", "1 4 5 b7"},
    {"2", "1 2 3 5"},
    {"sus2", "1 2 5"},
    {"sus4", "1 4 5"},
    {"6", "1 3 5 6"},
    {"6/9", "1 3 5 6 9"},
    {"m6", "1 b3 5 6"},
    {"m6/9", "1 b3 5 6 9"},
    {"9", "1 3 5 b7 9"},
    {"7(b9)", "1 3 5 b7 b9"},
    {"7(#9)", "1 3 5 b7 #9"},
    {"m9", "1 b3 5 b7 9"},
    {"m7(b9)", "1 b3 5 b7 b9"},
    {"m7(#9)", "1 b3 5 b7 #9"},
    {"M9", "1 3 5 7 9"},
    {"M7(b9)", "1 3 5 7 b9"},
    {"M7(#9)", "1 3 5 7 #9"},
    {"add9", "1 3 5 9"},
    {"madd9", "1 b3 5 9"},
    {"9sus4", "1 4 5 b7 9"},
    {"11", "1 3 5 b7 11"},
    {"m11", "1 b3 5 b7 11"},
    {"M11", "1 3 5 7 11"},
    {"add11", "1 3 5 11"},
    {"madd11", "1 b3 5 11"},
    {"13", "1 3 5 b7 13"},
    {"m13", "1 b3 5 b7 13"},
    {"M13", "1 3 5 7 13"},
    {"add13", "1 3 5 13"},
    {"madd13", "1 b3 5 13"},
    {"aug", "1 3 #5"},
    {"dim", "1 b3 b5"},
};

// Degree n is stored at index n - 1, so "1 b3 5" sets natural at 0, flat at 2 and natural at 4.
// Numbers are not range checked: table tokens must name a degree that fits the pattern.
DegreePattern patternOf(const char *degrees)
{
    DegreePattern p;
    p.fill(NOTE_TYPE::NONE);
    for (const QString &token : QString::fromLatin1(degrees).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        NOTE_TYPE type = NOTE_TYPE::NATURAL;
        QString number = token;
        if (token.startsWith(QLatin1Char('b'))) {
            type = NOTE_TYPE::FLAT;
            number = token.mid(1);
        } else if (token.startsWith(QLatin1Char('#'))) {
            type = NOTE_TYPE::SHARP;
            number = token.mid(1);
        }
        p[size_t(number.toInt() - 1)] = type;
    }
    return p;
}

// The first fitting token in list order wins, so a longer token must stand before its own
// beginning: with "m" ahead of "min", "min7" would leave "in7", where parseChord stops and loses
// the 7. No match returns the untouched Range.
Range firstToken(const QString &rest, std::initializer_list<const char *> tokens)
{
    Range r;
    for (const char *t : tokens) {
        if (rest.startsWith(QLatin1String(t))) {
            r.setRange(int(qstrlen(t)));
            return r;
        }
    }
    return r;
}

bool startsWithWord(const QString &rest, const char *word)
{
    return rest.toLower().startsWith(QLatin1String(word));
}
} // namespace

QList<ChordText> chordSuffixTable()
{
    QList<ChordText> table;
    table.reserve(int(std::size(kTable)));
    for (const auto &row : kTable)
        table.append({QString::fromLatin1(row.suffix), patternOf(row.degrees)});
    return table;
}

ChordComposition::ChordComposition(const QString &chordText)
    : m_normalized(chordText), m_table(chordSuffixTable())
{
    m_pattern.fill(NOTE_TYPE::NONE);
}

// A flat or sharp right after the letter goes to the root, so "Cb5" is a power chord on Cb while
// "C(b5)" is C with a flat fifth. Lower-case letters give no root.
Range ChordComposition::searchForRoot(const QString &rest)
{
    Range r;
    if (rest.isEmpty() || rest.at(0) < QLatin1Char('A') || rest.at(0) > QLatin1Char('G'))
        return r;
    const bool accidental =
        rest.size() > 1 && (rest.at(1) == QLatin1Char('b') || rest.at(1) == QLatin1Char('#'));
    r.setRange(accidental ? 2 : 1);
    return r;
}

Range ChordComposition::searchForMajor(const QString &rest)
{
    // "Maj" is a major token when a number follows it at once ("CMaj7"); otherwise only its
    // "M" is, and the reading stops at the "a" ("CMaj" stays a triad).
    if (rest.startsWith(QLatin1String("Maj")) && searchNumber(rest.mid(3)).found()) {
        Range r;
        r.setRange(3);
        return r;
    }
    return firstToken(rest, {"maj", "mj", "M"});
}

Range ChordComposition::searchForMinor(const QString &rest)
{
    return firstToken(rest, {"min", "mi", "m"});
}

Range ChordComposition::searchForFlat(const QString &rest)
{
    return firstToken(rest, {"b", "-"});
}

Range ChordComposition::searchForSharp(const QString &rest)
{
    return firstToken(rest, {"#", "+"});
}

Range ChordComposition::searchNumber(const QString &rest)
{
    return firstToken(rest, {"7", "2", "4", "5", "6", "9", "11", "13"});
}

Range ChordComposition::searchForSeparator(const QString &rest)
{
    return firstToken(rest, {"/", "_", "(", ")"});
}

// Applies number n under the word or sign read before it, empty for a plain number. A number above
// 7 brings a seventh along unless the word is "add" or a sixth or seventh is already there: "C9"
// gains b7, "C69" does not.
void ChordComposition::setChordNoteWithCommand(int n, const QString &c)
{
    if (n < 1 || n > 13)
        return;
    if (c == QLatin1String("no")) {
        set(n, NOTE_TYPE::NONE);
        return;
    }
    if (c == QLatin1String("sus") && n == 2) {
        set(4, NOTE_TYPE::NONE);
        set(3, NOTE_TYPE::NONE);
        set(2, NOTE_TYPE::NATURAL);
        return;
    }
    if (n == 4 && c != QLatin1String("add"))
        set(3, NOTE_TYPE::NONE);
    // Natural stands for the major seventh, so a bare 7 is stored flat and a sharp lifts it to
    // natural, as in the table's "7" and "M7" rows.
    if (n == 7) {
        const bool major = c == QLatin1String("maj") || c == QLatin1String("sharp");
        set(7, major ? NOTE_TYPE::NATURAL : NOTE_TYPE::FLAT);
        return;
    }
    set(n, c == QLatin1String("sharp") ? NOTE_TYPE::SHARP
           : c == QLatin1String("flat") ? NOTE_TYPE::FLAT
                                        : NOTE_TYPE::NATURAL);
    // An extension implies the seventh.
    if (n > 7 && c != QLatin1String("add") && at(7) == NOTE_TYPE::NONE && at(6) == NOTE_TYPE::NONE)
        set(7, c == QLatin1String("maj") ? NOTE_TYPE::NATURAL : NOTE_TYPE::FLAT);
}

// Returns false only when no root is found, with no degree set. Unreadable text after the root
// just ends the reading and keeps the degrees gathered so far.
bool ChordComposition::parseChord(const QString &chordText)
{
    m_root.clear();
    m_bass.reset();
    m_pattern.fill(NOTE_TYPE::NONE);
    QString t = chordText.trimmed();

    const int slash = t.indexOf(QLatin1Char('/'));
    // Only a slash before a letter A to G starts a bass: "C/E" has bass E, while the slash of
    // "C6/9" stays in the text as a separator.
    if (slash >= 0 && slash + 1 < t.size() && t.at(slash + 1) >= QLatin1Char('A') && t.at(slash + 1) <= QLatin1Char('G')) {
        m_bass = t.mid(slash + 1);
        t.truncate(slash + 1); // the "/" stays, read later as a separator
    }

    const Range root = searchForRoot(t);
    if (!root.found())
        return false;
    m_root = t.left(root.length);
    QString rest = t.mid(root.length);

    set(1, NOTE_TYPE::NATURAL);
    set(3, NOTE_TYPE::NATURAL);
    set(5, NOTE_TYPE::NATURAL);
    // Must come before the loop, which would take the 5 as the natural fifth and leave the third
    // in.
    if (rest == QLatin1String("5")) {
        set(3, NOTE_TYPE::NONE);
        return true;
    }

    int pending = 0; // a number whose degree a following flat or sharp still changes
    QString command;
    // A flat or sharp after a number changes that number's degree ("C7#" raises the seventh),
    // unless another number follows it at once: then it belongs to that one ("C7b9", "C7#5").
    auto accidental = [&](const Range &r, const char *word) {
        const bool heldForNext = searchNumber(rest.mid(r.length)).found();
        if (pending >= 1 && !heldForNext) {
            setChordNoteWithCommand(pending, QLatin1String(word));
            command.clear();
            pending = 0;
        } else {
            command = QLatin1String(word);
        }
    };
    while (!rest.isEmpty()) {
        Range r;
        // Major is tried before minor because "maj" also begins with "m".
        if ((r = searchForMajor(rest)).found()) {
            command = QStringLiteral("maj");
        } else if ((r = searchForMinor(rest)).found()) {
            set(3, NOTE_TYPE::FLAT);
            command = QStringLiteral("min");
        } else if ((r = searchForFlat(rest)).found()) {
            accidental(r, "flat");
        } else if ((r = searchForSharp(rest)).found()) {
            accidental(r, "sharp");
        } else if (startsWithWord(rest, "sus")) {
            r.setRange(3);
            set(4, NOTE_TYPE::NATURAL);
            set(3, NOTE_TYPE::NONE);
            command = QStringLiteral("sus");
        } else if (startsWithWord(rest, "aug")) {
            r.setRange(3);
            set(5, NOTE_TYPE::SHARP);
            command = QStringLiteral("aug");
        } else if (startsWithWord(rest, "dim")) {
            r.setRange(3);
            set(3, NOTE_TYPE::FLAT);
            set(5, NOTE_TYPE::FLAT);
            command = QStringLiteral("dim");
        } else if (startsWithWord(rest, "add")) {
            r.setRange(3);
            command = QStringLiteral("add");
        } else if (startsWithWord(rest, "no")) {
            r.setRange(2);
            command = QStringLiteral("no");
        } else if ((r = searchNumber(rest)).found()) {
            const int n = rest.left(r.length).toInt();
            setChordNoteWithCommand(n, command);
            // Only a number with no word or sign before it stays open to a later one; a number
            // that used up a command is finished.
            pending = command.isEmpty() ? n : 0;
            command.clear();
        } else if ((r = searchForSeparator(rest)).found()) {
            // A word still waiting here belongs to the number before it: in "C7M(9)" the "M" makes
            // the seventh natural when the bracket opens, and the 9 then completes M9.
            if (!command.isEmpty() && pending >= 1)
                setChordNoteWithCommand(pending, command);
            pending = 0;
            command.clear();
        } else {
            command.clear();
            break;
        }
        rest = rest.mid(r.length);
    }
    // The end of the text closes a group as a separator does: "C7M" becomes M7.
    if (!command.isEmpty() && pending >= 1)
        setChordNoteWithCommand(pending, command);
    return true;
}

// All degrees must agree: "Dbmin7/Ab" gives 1 b3 5 b7, the row "m7", and so "Dbm7/Ab". With no
// equal row, as for "Cadd4" (1 3 4 5), it returns false and leaves the normalized text as it was.
bool ChordComposition::normalizeChordText()
{
    for (const ChordText &entry : m_table) {
        if (entry.pattern == m_pattern) {
            m_normalized = m_root + entry.suffix + (m_bass ? QLatin1Char('/') + *m_bass : QString());
            return true;
        }
    }
    return false;
}

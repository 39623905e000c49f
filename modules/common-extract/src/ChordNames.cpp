#include "ChordNames.h"

#include <cstring>
#include <string>

namespace {

// Flats first: a note reached downwards is spelt from this table...
const char *const _chordList[12] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
// ...and sharps first for a note reached upwards (entry 6 is "Gb" on purpose).
const char *const _chordList2[12] = {"C", "C#", "D", "D#", "E", "F", "Gb", "G", "G#", "A", "A#", "B"};
// Indexed by letter - 'A'.
const char *const _italChord[7] = {"La", "Si", "Do", "Re", "Mi", "Fa", "Sol"};

// Writes s back into a chord buffer without ever passing its size.
void storeBounded(char *out, const std::string &s)
{
    const size_t n = std::min(s.size(), size_t(CHORD_NAME_BUFFER - 1));
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

size_t noteLength(const std::string &s, size_t at)
{
    if (at >= s.size())
        return 0;
    if (at + 1 < s.size() && (s[at + 1] == '#' || s[at + 1] == 'b'))
        return 2;
    return 1;
}

// Transposes the note starting at index at of s; leaves s unchanged when it is no note.
void transposeAt(std::string &s, size_t at, int amount)
{
    if (amount == 0)
        return;
    const size_t len = noteLength(s, at);
    if (len == 0)
        return;
    const std::string note = s.substr(at, len);
    const char *const *primary = amount > 0 ? _chordList2 : _chordList;
    const char *const *secondary = amount > 0 ? _chordList : _chordList2;
    for (int i = 0; i < 12; ++i) {
        const char *const *table = nullptr;
        if (note == primary[i])
            table = primary;
        else if (note == secondary[i])
            table = secondary;
        if (!table)
            continue;
        const int j = ((i + amount) % 12 + 12) % 12;
        s.replace(at, len, table[j]);
        return;
    }
}

void toItalian(std::string &s)
{
    if (s.find("Do") != std::string::npos || s.find("DO") != std::string::npos
        || s.find("do") != std::string::npos)
        return;
    const size_t slash = s.find('/');
    if (slash != std::string::npos && slash + 1 < s.size() && s[slash + 1] >= 'A' && s[slash + 1] <= 'G')
        s.replace(slash + 1, 1, _italChord[s[slash + 1] - 'A']);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'G')
        s.replace(0, 1, _italChord[s[0] - 'A']);
    if (s.size() > 9)
        s.resize(9);
}

std::string bounded(const char *text)
{
    return std::string(text, strnlen(text, CHORD_NAME_BUFFER - 1));
}

} // namespace

char *lookup(char *text, int amount)
{
    if (!text || amount == 0)
        return text;
    std::string s = bounded(text);
    transposeAt(s, 0, amount);
    storeBounded(text, s);
    return text;
}

void transposeChord(char *chord, int amount, int keepEnglish)
{
    if (!chord)
        return;
    std::string s = bounded(chord);
    const size_t slash = s.find('/');
    if (slash != std::string::npos)
        transposeAt(s, slash + 1, amount);
    transposeAt(s, 0, amount);
    if (keepEnglish == 0)
        toItalian(s);
    storeBounded(chord, s);
}

void changeChordIntoITA(char *chord)
{
    if (!chord)
        return;
    std::string s = bounded(chord);
    toItalian(s);
    storeBounded(chord, s);
}

#include "ChordNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string transposed(const char *chord, int amount, int keepEnglish)
{
    char buf[CHORD_NAME_BUFFER] = {};
    std::strncpy(buf, chord, sizeof buf - 1);
    transposeChord(buf, amount, keepEnglish);
    return buf;
}

std::string italian(const char *chord)
{
    char buf[CHORD_NAME_BUFFER] = {};
    std::strncpy(buf, chord, sizeof buf - 1);
    changeChordIntoITA(buf);
    return buf;
}

struct TransposeCase {
    const char *in;
    int amount;
    int keepEnglish;
    const char *out;
};

TEST(ChordNames, TransposeTable)
{
    const TransposeCase cases[] = {
        {"C", 1, 1, "C#"},
        {"C", -1, 1, "B"},
        {"E", 2, 1, "Gb"},      // upwards table spells entry 6 as Gb
        {"G", -1, 1, "F#"},     // downwards table spells it F#
        {"Db", 1, 1, "D"},      // found in the secondary table
        {"C#m/G#", -2, 1, "Bm/Gb"},
        {"C#m/G#", -2, 0, "Sim/Solb"},
        {"C", -13, 1, "B"},
        {"Am7", 0, 0, "Lam7"},  // amount 0 only translates
        {"Am7", 0, 1, "Am7"},
        {"Hm7", 3, 1, "Hm7"},   // not a note: unchanged
        {"Re", 2, 1, "Re"},
        {"F#m7b5", 12, 1, "F#m7b5"},
        {"", 5, 1, ""},
        {"C/", 2, 1, "D/"},     // a slash with nothing after it
    };
    for (const auto &c : cases)
        EXPECT_EQ(transposed(c.in, c.amount, c.keepEnglish), c.out) << c.in << " by " << c.amount;
}

TEST(ChordNames, ItalianTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Am7/G", "Lam7/Sol"},
        {"Gmaj7/B", "Solmaj7/S"},   // cut to 9 characters
        {"F#m7b5", "Fa#m7b5"},
        {"Dom7", "Dom7"},           // already translated
        {"Cmaj7(9)/Do", "Cmaj7(9)/Do"}, // contains "Do": left unchanged and not cut
        {"Xm", "Xm"},
        {"C/x", "Do/x"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(italian(in), out) << in;
}

TEST(ChordNames, LookupKeepsTheRestAndNeverOverflows)
{
    char buf[CHORD_NAME_BUFFER] = "Bbmaj7";
    EXPECT_STREQ(lookup(buf, 1), "Bmaj7");
    // A name at the buffer's limit whose root and bass both grow: the result stays inside.
    char full[CHORD_NAME_BUFFER];
    std::memset(full, 'x', sizeof full);
    full[0] = 'G';
    full[sizeof full - 3] = '/';
    full[sizeof full - 2] = 'G';
    full[sizeof full - 1] = '\0';
    transposeChord(full, -1, 0);
    EXPECT_LT(std::strlen(full), size_t(CHORD_NAME_BUFFER));
    EXPECT_EQ(std::string(full).substr(0, 3), "Fa#");
}

} // namespace

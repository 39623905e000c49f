// Instrument and drum-kit name sets, lookups, program groups and text helpers.
#include "Instruments.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled by capture while it is the installed Qt message handler, and cleared before each version
// so that the lines counted belong to one call.
std::vector<std::string> g_lines;
void capture(QtMsgType, const QMessageLogContext &, const QString &msg) { g_lines.push_back(msg.toStdString()); }

} // namespace

TEST(NameSets, CountsAndFlagsOfEachVersion)
{
    struct Case {
        int version;
        int instruments;
        int kits;
        int extended;
        int mode;
        const char *log;
    } cases[] = {
        {0, 222, 10, 0, 0, nullptr},
        {1, 182, 18, 0, 0, nullptr},
        {190603, 578, 61, 1, 0, nullptr},
        {190621, 578, 61, 1, 0, nullptr},
        {191110, 578, 61, 1, 1, "Crypted Sound Bank mode 1"},
        {500000, 314, 24, 0, 0, nullptr},
        {990001, 598, 62, 1, 2, "Crypted Sound Bank mode 2"},
        {990002, 601, 62, 1, 2, "Crypted Sound Bank mode 2"},
        {990005, 386, 46, 0, 2, "Crypted Sound Bank mode 2"},
        {42, 386, 46, 0, 0, nullptr},
    };
    QtMessageHandler previous = qInstallMessageHandler(capture);
    for (const Case &c : cases) {
        g_lines.clear();
        // No case expects -1, so an output the call leaves unwritten fails its comparison.
        int extended = -1, mode = -1;
        const GsNameCounts n = MIDI_CONST_SetTrkGsNames(c.version, extended, mode);
        EXPECT_EQ(n.instruments, c.instruments) << c.version;
        EXPECT_EQ(n.drumKits, c.kits) << c.version;
        EXPECT_EQ(extended, c.extended) << c.version;
        EXPECT_EQ(mode, c.mode) << c.version;
        if (c.log) {
            ASSERT_EQ(g_lines.size(), 1u) << c.version;
            // The source by its base name only.
            EXPECT_NE(g_lines[0].find(std::string("] MIDI_const: (")), std::string::npos) << g_lines[0];
            EXPECT_EQ(g_lines[0].find('/'), std::string::npos) << g_lines[0];
            EXPECT_NE(g_lines[0].find(c.log), std::string::npos);
        } else {
            EXPECT_TRUE(g_lines.empty()) << c.version;
        }
    }
    qInstallMessageHandler(previous);
}

TEST(NameSets, LookupsOfTheCurrentSet)
{
    int extended = 0, mode = 0;
    // The lookups below take no version: they answer from the set chosen here. It has 222
    // instruments and 10 kits, so 222 and 10 are the first indexes past the end.
    MIDI_CONST_SetTrkGsNames(0, extended, mode);
    // Out-of-range and bit-15 indexes.
    EXPECT_STREQ(instrumentName(222), "<No Instrument>");
    // Without bit 15 this would be index 1, which lies inside the set, so the bit must not simply
    // be masked off.
    EXPECT_STREQ(instrumentName(0x8001), "<No Instrument>");
    EXPECT_STREQ(instrumentName(-1), "<No Instrument>");
    EXPECT_EQ(instrumentPrgChg(5000), 0);
    EXPECT_STREQ(drumkitName(10), "<No Instrument>");
    EXPECT_EQ(drumkitBank(10), 0);

    // The position depends on the table, so it is not written down: the index found must lead back
    // to the program and bank asked for. A negative result means not found and ends the test here.
    const int16_t i = findInstrumentPos(24, 0, 0);
    ASSERT_GE(i, 0);
    EXPECT_EQ(instrumentPrgChg(i), 24);
    EXPECT_EQ(instrumentBank(i), 0);
    EXPECT_STREQ(getInstrumentOrDrumKitName(24, 255, 0, false), instrumentName(i)); // bank 255 counts as 0
    EXPECT_EQ(findInstrumentPos(24 | 0x80, 0, 0), i);                                // low 7 bits
    const int16_t b1 = findInstrumentPos(24, 1, 0);
    ASSERT_GE(b1, 0);
    EXPECT_EQ(instrumentBank(b1), 1);
    EXPECT_EQ(findInstrumentPos(255, 0, 0), -1);
    EXPECT_EQ(findInstrumentPos(120, 5, 0), -1);
    EXPECT_STREQ(getInstrumentOrDrumKitName(255, 0, 0, false), "<No Instrument>");
    EXPECT_EQ(EXTR_INFO_getInstrumentInsert(24, 0, 3), 0);

    const int k = findDrumKitPos(8, 0);
    ASSERT_GE(k, 0);
    EXPECT_EQ(drumkitPrgChg(k), 8);
    EXPECT_STREQ(getInstrumentOrDrumKitName(8, 0, 0, true), drumkitName(k));
    EXPECT_EQ(findDrumKitPos(3, 0), -1);
    EXPECT_STREQ(getInstrumentOrDrumKitName(3, 0, 0, true), "<No Instrument>");

    // 0xC9 is a program change on MIDI channel 10. Kit 3 is not in the set, as checked above, so
    // the data byte is rewritten in place to 0. Kit 8 is known, and 0x99 is a note-on, so both of
    // those return false.
    uint8_t unknown[2] = {0xC9, 3};
    EXPECT_TRUE(changeUnknownDrumKit(unknown));
    EXPECT_EQ(unknown[1], 0);
    uint8_t known[2] = {0xC9, 8};
    EXPECT_FALSE(changeUnknownDrumKit(known));
    uint8_t notProgram[2] = {0x99, 3};
    EXPECT_FALSE(changeUnknownDrumKit(notProgram));
}

TEST(NameSets, ProgramGroupsAndDrumSubFamilies)
{
    // Programs 108 to 111 expect groups 3, 5, 4 and 5, so the grouping cannot be computed from
    // blocks of eight programs.
    struct Case {
        int program;
        int group;
    } groups[] = {{0, 3}, {13, 3}, {14, 0}, {23, 3}, {24, 2}, {32, 1}, {40, 4}, {46, 2}, {56, 5},
                  {84, 2}, {88, 4}, {108, 3}, {109, 5}, {110, 4}, {111, 5}, {112, 0}, {120, 2}, {127, 0}};
    for (const Case &c : groups)
        EXPECT_EQ(getInstrumentFamily(c.program, 0, false), c.group) << c.program;
    EXPECT_EQ(getInstrumentFamily(128, 0, false), -1);
    EXPECT_EQ(getInstrumentFamily(40, 0, true), 0);

    // 0 is the answer inside the range too, at 71, as well as beyond its ends. The result serves
    // as an index into _DrumKitSubFamily.
    EXPECT_EQ(GetDrumKitFamilyMap(25), 0);
    EXPECT_EQ(GetDrumKitFamilyMap(26), 9);
    EXPECT_EQ(GetDrumKitFamilyMap(35), 1);
    EXPECT_EQ(GetDrumKitFamilyMap(38), 2);
    EXPECT_EQ(GetDrumKitFamilyMap(70), 8);
    EXPECT_EQ(GetDrumKitFamilyMap(71), 0);
    EXPECT_EQ(GetDrumKitFamilyMap(82), 8);
    EXPECT_EQ(GetDrumKitFamilyMap(88), 0);
    EXPECT_EQ(GetDrumKitFamilyMap(200), 0);
    EXPECT_STREQ(_DrumKitSubFamily[GetDrumKitFamilyMap(42)], "Hi Hats");
}

TEST(TextHelpers, CaseNumbersAndCharacters)
{
    // A limit of 3 lowers "AbC" and leaves the later E alone. The limit of 100 exceeds the array,
    // so conversion has to end at the terminator.
    char a[] = "AbC dEf";
    EXPECT_STREQ(strlwr_s(a, 3), "abc dEf");
    EXPECT_STREQ(strupr_s(a, 100), "ABC DEF");
    char b[] = "MiXeD";
    EXPECT_STREQ(strlwr(b), "mixed");
    EXPECT_STREQ(strupr(b), "MIXED");

    char out[16];
    struct Case {
        int ms;
        const char *text;
    } cases[] = {{999, "999"}, {1000, "1.000"}, {1500, "1.500"}, {-1500, "-500"}, {61001, "61.001"}, {0, "0"}};
    // From 1000 up a dot precedes the last three digits, which keep their zeros: 61001 is 61
    // thousands and 1, giving "61.001".
    for (const Case &c : cases)
        EXPECT_STREQ(_itoa_k(c.ms, out), c.text) << c.ms;

    EXPECT_TRUE(isAlphaNumChar('z'));
    EXPECT_TRUE(isAlphaNumChar('0'));
    EXPECT_FALSE(isAlphaNumChar('_'));
    EXPECT_FALSE(isAlphaNumChar(char(0xE0)));
    // Integer halving drops the remainder: 255 / 2 gives 127.
    EXPECT_EQ(semiMute(255), 127);
    EXPECT_EQ(semiMute(100), 50);
}

// Song settings record, the maker's settings messages, container headers and
// the per-part settings collected while a song is normalised.
#include "core_fixture.h"

#include "PartSettings.h"
#include "SongSettings.h"

#include <gtest/gtest.h>

using namespace core_test;

namespace {

// Builds a 29-byte settings message for one layer of one channel. The length byte is 27 because it
// counts neither F0 nor itself. Signed values travel as two bytes, the positive amount first and
// the negative second, since data bytes stay below 80h: 5, 0 is 5 and 0, 3 is -3.
std::vector<uint8_t> settingsMessage(int channel, int layer, int state, int program, int bank, int locked)
{
    std::vector<uint8_t> m(29, 0);
    m[0] = 0xF0;
    m[1] = 27;
    m[2] = 0x00; m[3] = 0x20; m[4] = 0x24; m[5] = 0x00;
    m[6] = 0x1F;
    m[7] = uint8_t(channel);
    m[8] = uint8_t(state);
    m[9] = uint8_t(program);
    m[10] = uint8_t(bank);
    m[11] = 5; m[12] = 0;  // 5
    m[13] = 0; m[14] = 3;  // -3
    m[19] = 9;
    m[20] = 0; m[21] = 7;  // -7
    m[22] = 0x90;          // not taken (>= 80h)
    m[24] = uint8_t(locked);
    m[25] = uint8_t(layer);
    m[28] = 0xF7;
    return m;
}

// Builds the ten-byte form, again with a length that leaves out the first two bytes. Depending on
// the type, a and b are the two halves of one signed value (3Fh, 2Fh) or two separate values (4Fh,
// 5Fh).
std::vector<uint8_t> shortMessage(uint8_t type, uint8_t a, uint8_t b)
{
    return {0xF0, 8, 0x00, 0x20, 0x24, 0x00, type, a, b, 0xF7};
}

} // namespace

TEST(SongSettings, PreparedRecordMarksOnlyTheDrumChannels)
{
    DBSTRUCT s;
    // Filling the record with 33h first shows any checked field that initDBSTRUCT fails to set.
    std::memset(&s, 0x33, sizeof s);
    initDBSTRUCT(s);
    for (int ch = 0; ch < MAX_PARTS; ++ch)
        for (int l = 0; l < MAX_LAYERS; ++l) {
            // Channel index 9 is the usual drum channel, and 25 is the same channel on the second
            // port (9 + 16). The flag is set in all layers of both.
            EXPECT_EQ(bool(s.layer[ch][l].flags & DBL_DRUM), ch == 9 || ch == 25) << ch;
            EXPECT_EQ(s.layer[ch][l].program, 255);
            EXPECT_EQ(s.layer[ch][l].bank, 255);
            EXPECT_EQ(s.layer[ch][l].state, 0);
        }
    EXPECT_EQ(s.field1[0], 255);
    EXPECT_EQ(s.field2[1], 255);
    EXPECT_EQ(s.keyShift, 0);
    EXPECT_EQ(s.anySolo, 0);
    // -1 means that no reverb level has been received yet; 0 would be a valid level.
    EXPECT_EQ(s.masterReverbLevel, -1);
}

// One message of each type goes through the loader. The zeros appended behind them keep the last
// message away from the end of the data, where a message can be passed over, as the next test
// shows.
TEST(SongSettings, MakerMessagesOfAMidiFile)
{
    std::vector<uint8_t> file(40, 0);
    auto append = [&](const std::vector<uint8_t> &m) { file.insert(file.end(), m.begin(), m.end()); };
    append(settingsMessage(3, 1, 2, 24, 8, 1));
    append(shortMessage(0x3F, 0, 2));    // key shift -2
    append(shortMessage(0x2F, 4, 0));    // 4
    append(shortMessage(0x4F, 10, 11));
    append(shortMessage(0x5F, 12, 13));
    file.resize(file.size() + 40, 0);

    DBSTRUCT s;
    initDBSTRUCT(s);
    EXPECT_TRUE(loadSongSettings_MID(file.data(), int32_t(file.size()), s));
    const DBLAYER &l = s.layer[3][1];
    EXPECT_EQ(l.state, 2);
    EXPECT_EQ(l.program, 24);
    EXPECT_EQ(l.bank, 8);
    EXPECT_EQ(l.settings[0], 5);
    EXPECT_EQ(l.settings[1], -3);
    EXPECT_EQ(l.settingByte, 9);
    EXPECT_EQ(l.signedSetting, -7);
    EXPECT_EQ(l.settingByte2, 0);
    EXPECT_EQ(l.flags & (DBL_USED | DBL_LOCKED), DBL_USED | DBL_LOCKED);
    // The only layer set has state 2, and that is what turns anySolo on.
    EXPECT_EQ(s.anySolo, 1);
    EXPECT_EQ(s.keyShift, -2);
    EXPECT_EQ(s.value2, 4);
    EXPECT_EQ(s.field2[0], 10);
    EXPECT_EQ(s.field1[1], 13);
}

// The message starts at offset 8172 and its 29 bytes run past 8192, so it must be dropped as a
// whole. The layer's state 2 would have set anySolo, which therefore shows that nothing was taken
// over.
TEST(SongSettings, MessageTooCloseToTheEndOfTheScannedPart)
{
    std::vector<uint8_t> file(8192 - 20, 0);
    const auto m = settingsMessage(3, 1, 2, 24, 8, 0);
    file.insert(file.end(), m.begin(), m.end());
    DBSTRUCT s;
    initDBSTRUCT(s);
    EXPECT_FALSE(loadSongSettings_MID(file.data(), int32_t(file.size()), s));
    EXPECT_EQ(s.anySolo, 0);
}

// One header is built up in steps and loaded three times: as "_QK3" without the 55AAh mark, with
// the mark, and as "_QK5". The record is prepared again before each load, because values the
// header does not supply stay as they were.
TEST(SongSettings, ContainerHeader)
{
    std::vector<uint8_t> h(1024, 0);
    std::memcpy(h.data(), "_QK3", 4);
    for (int c = 0; c < 16; ++c)
        h[286 + 9 * c + 1] = 255; // no entry
    // Channel 2: state 2, program 5 locked (top bit), bank 3, settings -1, 2, 3, 4.
    uint8_t *e = h.data() + 286 + 18;
    e[0] = 2; e[1] = 0x85; e[2] = 3; e[3] = 0xFF; e[4] = 2; e[5] = 3; e[6] = 4; e[7] = 6; e[8] = 0xFE;
    // In each byte the high nibble names the channel and the low nibble gives its value, so 25h
    // puts 5 into channel 2.
    h[40] = 0x25; h[41] = 0x73; // w = 7325h: channel 2 <- 5, channel 7 <- 3
    h[282] = 0xFE; h[283] = 0xFF; // key shift -2
    h[284] = 3;
    h[74] = 1; h[75] = 2; h[76] = 3; h[77] = 4;
    h[434 + 10] = 0xF0;

    DBSTRUCT s;
    initDBSTRUCT(s);
    EXPECT_TRUE(loadSongSettings_QKx(h.data(), s));
    const DBLAYER &l = s.layer[2][0];
    // 85h splits into program 5 and the lock in bit 7.
    EXPECT_EQ(l.program, 5);
    EXPECT_EQ(l.bank, 3);
    EXPECT_EQ(l.settings[0], -1);
    EXPECT_EQ(l.signedSetting, -2);
    EXPECT_EQ(l.flags & (DBL_USED | DBL_LOCKED), DBL_USED | DBL_LOCKED);
    EXPECT_EQ(s.layer[1][0].program, 255);
    EXPECT_EQ(l.settingByte2, 5);
    EXPECT_EQ(s.layer[7][0].settingByte2, 3);
    EXPECT_EQ(s.keyShift, -2);
    EXPECT_EQ(s.value2, 3);
    EXPECT_EQ(s.anySolo, 1);
    // Without 55AAh the extra settings stay as prepared.
    EXPECT_EQ(s.field1[0], 255);
    EXPECT_EQ(s.layerValues[2][0][0], 0);

    // Stored low byte first, AA 55 reads as 55AAh. With it the bytes at 74 to 77 and the signed
    // layer value F0h = -16 are taken over.
    h[510] = 0xAA; h[511] = 0x55;
    initDBSTRUCT(s);
    loadSongSettings_QKx(h.data(), s);
    EXPECT_EQ(s.field1[0], 1);
    EXPECT_EQ(s.field2[1], 4);
    EXPECT_EQ(s.layerValues[2][0][0], -16);

    // Second port of a "_QK5" header and its drum mask.
    std::memcpy(h.data(), "_QK5", 4);
    // Channels of the second port have their entries from offset 512, so index 4 is channel 20.
    // Here 90h is kept as the whole program, with no lock bit split off, and the layer is not
    // marked as used.
    h[512 + 9 * 4 + 1] = 0x90;
    h[720] = 0x01; // only channel 0 is a drum part
    initDBSTRUCT(s);
    loadSongSettings_QKx(h.data(), s);
    EXPECT_EQ(s.layer[20][0].program, 0x90);
    EXPECT_EQ(s.layer[20][0].flags & DBL_USED, 0);
    EXPECT_TRUE(s.layer[0][0].flags & DBL_DRUM);
    EXPECT_FALSE(s.layer[9][0].flags & DBL_DRUM);
    // The mask replaces the drum flag in layer 0 only; the other layers keep the one from the
    // prepared record.
    EXPECT_TRUE(s.layer[9][1].flags & DBL_DRUM);
}

// The block starts at the delta time in front of the first message, offset 30, and spans 1 + 29
// and 1 + 10 bytes, 41 in all. The 4Fh message right behind it is not counted in.
TEST(SongSettings, SettingsBlockSearch)
{
    std::vector<uint8_t> file(30, 0);
    auto m1 = settingsMessage(0, 0, 0, 1, 0, 0);
    auto m2 = shortMessage(0x3F, 1, 0);
    file.push_back(0);
    file.insert(file.end(), m1.begin(), m1.end());
    file.push_back(0);
    file.insert(file.end(), m2.begin(), m2.end());
    file.push_back(0);
    const auto other = shortMessage(0x4F, 1, 2);
    file.insert(file.end(), other.begin(), other.end());
    int16_t start = 0, size = 0;
    EXPECT_TRUE(searchParamEvent(file.data(), int32_t(file.size()), start, size));
    EXPECT_EQ(start, 30);
    EXPECT_EQ(size, 30 + 11);

    std::vector<uint8_t> none(40, 0);
    // A lone F0 without the maker's bytes is no match. The start then falls back to 22, the first
    // event position behind the headers, with size 0.
    none[5] = 0xF0;
    EXPECT_FALSE(searchParamEvent(none.data(), int32_t(none.size()), start, size));
    EXPECT_EQ(start, 22);
    EXPECT_EQ(size, 0);
}

TEST(PartSettings, ProgramsLayersControllersAndNotes)
{
    Extraction x;
    const int32_t n = x.run(fixture("part_settings.mid"));
    ASSERT_GT(n, 0);
    // Programs 0, 24, 0, 48, 56, 80 on part 2.
    const DBLAYER *l = x.settings.layer[2];
    // Each new program takes the next free layer and the repeated 0 takes none, so 0, 24, 48 and
    // 56 fill all four. Program 80 finds no room in the list and is recorded as a part setting of
    // layer 0 instead.
    EXPECT_EQ(l[0].program, 0);
    EXPECT_EQ(l[1].program, 24);
    EXPECT_EQ(l[2].program, 48);
    EXPECT_EQ(l[3].program, 56);
    EXPECT_EQ(x.fp.instruments[2][3].program, 56);
    EXPECT_EQ(x.fp.instruments[2][0].program, 0); // 80 leaves the list unchanged
    EXPECT_EQ(x.fp.instruments[2][0].bank, 0);
    PARTSET_EV summary;
    bool found80 = false;
    for (int i = 0; i < x.tables->partSetCount; ++i)
        if (x.tables->partSet[i].part == 2 && x.tables->partSet[i].layer == 0 && x.tables->partSet[i].program == 80)
            found80 = true;
    EXPECT_TRUE(found80);
    // The answer is -1, yet the summary has been filled in and is checked below.
    EXPECT_EQ(findBarInfoGenEdit(2, summary, *x.tables), -1);
    EXPECT_EQ(summary.program, 80); // bar 0, layer 0: the last program given to it
    EXPECT_EQ(summary.part, 255);

    // NRPN 01h 20h then data entry 64: written as controller 74.
    bool cc74 = false;
    bool ok = false;
    for (const auto &e : parseOutput(x.outBuf.data(), n, 22, ok))
        if (e.status == 0xB3 && e.data[0] == 74 && e.data[1] == 64)
            cc74 = true;
    EXPECT_TRUE(cc74);
    findBarInfoGenEdit(3, summary, *x.tables);
    EXPECT_EQ(summary.cutoff, 64);

    // The drum part got program 0 in layer 0.
    EXPECT_EQ(x.settings.layer[9][0].program, 0);
    EXPECT_EQ(x.settings.layer[9][0].bank, 0);
    EXPECT_TRUE(x.settings.layer[9][0].flags & DBL_USED);
    EXPECT_EQ(EXTRACT_GetNoteNum(x.ctx, 9), 1);
    EXPECT_EQ(EXTRACT_GetNoteScore(x.ctx, 9), 100);
    EXPECT_EQ(x.tables->noteMap[9][0][0], 1);

    // Controller 1 of bar 0 is an initial event; that of bar 2 is not.
    // Part 3: NRPN number (98) and data entry (as 74); part 4: controller 1 of bar 0.
    EXPECT_EQ(x.tables->initEvents1Count, 3 * 4);
    bool cc1bar0 = false;
    for (int i = 0; i < x.tables->initEvents1Count; i += 4) {
        const uint8_t *ie = x.tables->initEvents1 + i;
        EXPECT_EQ(ie[0], 3);
        if (ie[1] == 0xB4 && ie[2] == 1) {
            EXPECT_EQ(ie[3], 10);
            cc1bar0 = true;
        }
    }
    EXPECT_TRUE(cc1bar0);

    // Reverb and chorus defaults at the end of a run.
    EXPECT_EQ(x.fp.chorusMacro, 2);
    EXPECT_EQ(x.fp.chorusLevel, 100);
    EXPECT_EQ(x.fp.reverbMacro, 4);
    EXPECT_EQ(x.fp.reverbLevel, 100);
    EXPECT_EQ(x.settings.masterReverbLevel, 100);
}

// The cases share one context and must run in this order: the first reverb level becomes the
// master, and the second, 10, is still written as 106 because of it. The answer is 1 for the two
// macro messages, whose value byte stays as sent, and 0 for the others. The chorus quotient of
// about -28.4 is cut towards zero, giving 26; rounding down would give 25.
TEST(PartSettings, GsReverbAndChorusMessages)
{
    Extraction x;
    // No song is run here, so the record has to be prepared by hand; the master level must be -1
    // for the first message to set it.
    initDBSTRUCT(x.settings);
    struct Case {
        uint8_t address;
        uint8_t value;
        int answer;
        uint8_t written;
    } cases[] = {
        {0x33, 127, 0, 106}, // first reverb level: master 127
        {0x33, 10, 0, 106},  // master stays 127
        {0x30, 9, 1, 9},     // reverb macro 9 -> 4, message unchanged
        {0x3A, 0, 0, 26},    // chorus level 0: 54 + (4 x -64 x 7282) / 65536 = 54 - 28
        {0x38, 3, 1, 3},
        {0x31, 5, 0, 5},
    };
    for (const Case &c : cases) {
        uint8_t msg[12] = {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, c.address, c.value, 0, 0xF7};
        EXPECT_EQ(substituteRevCho(x.ctx, x.stream, msg, 0, 12), c.answer) << int(c.address);
        EXPECT_EQ(msg[9], c.written) << int(c.address);
    }
    // The macro out of range is replaced by 4 in both records, although the message itself still
    // carries 9.
    EXPECT_EQ(x.fp.reverbMacro, 4);
    EXPECT_EQ(x.settings.masterReverbMacro, 4);
    // The song's own level follows the last message, while the master keeps the first.
    EXPECT_EQ(x.fp.reverbLevel, 10);
    EXPECT_EQ(x.settings.masterReverbLevel, 127);
    EXPECT_EQ(x.fp.chorusMacro, 3);
    EXPECT_EQ(x.settings.masterChorusLevel, 0);

    // This message ends before the address and value bytes, so it must be answered with 0 without
    // reading them.
    uint8_t tooShort[6] = {0xF0, 4, 0x41, 0x10, 0x42, 0xF7};
    EXPECT_EQ(substituteRevCho(x.ctx, x.stream, tooShort, 0, 6), 0);
}

// Each bar asks for an entry of its own. Once the table is full the count stands still and every
// further bar gets the last entry, so that one ends with the volume of bar 899, which is 899 - 7 x
// 128 = 3.
TEST(PartSettings, FullTableReusesTheLastEntry)
{
    Extraction x;
    for (int bar = 0; bar < 900; ++bar) {
        // The bar is taken from the context and is not an argument, so it must be set before the
        // call.
        x.ctx._bar = bar;
        partSetEntry(x.ctx, *x.tables, 0, 0).volume = uint8_t(bar & 0x7F);
    }
    EXPECT_EQ(x.tables->partSetCount, MAX_PARTSET_EV);
    EXPECT_EQ(x.tables->partSet[MAX_PARTSET_EV - 1].volume, 899 & 0x7F);
    // Only the volume was written, so the first entry still shows what a new entry starts with:
    // release 64 and 255 for no program.
    EXPECT_EQ(x.tables->partSet[0].release, 64);
    EXPECT_EQ(x.tables->partSet[0].program, 255);
}

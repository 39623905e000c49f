// Format-1 merge and the 512-byte sectors handed to the normaliser.
#include "core_fixture.h"

#include "MidiReader.h"

#include <gtest/gtest.h>

using namespace core_test;

namespace {

// Runs convertiMidi1 on a file held in memory and returns just the bytes it reports as written.
// The buffer has 64 bytes more than the capacity passed on, and its 0xEE filling makes bytes the
// merge left alone stand out. A refused file gives length 0 and so an empty vector.
std::vector<uint8_t> merge(const std::vector<uint8_t> &file, uint32_t &length)
{
    ExtractContext ctx;
    std::vector<uint8_t> out(file.size() * 2 + 64, 0xEE);
    length = convertiMidi1(ctx, file.data(), out.data(), uint32_t(file.size()),
                           uint32_t(file.size() * 2));
    out.resize(length);
    return out;
}

// Collects the text events (meta type 01h) in output order. The first data byte is the meta type,
// so the text begins at the second; the length byte is not part of data.
std::vector<std::string> texts(const std::vector<OutEvent> &evs)
{
    std::vector<std::string> t;
    for (const auto &e : evs)
        if (e.status == 0xFF && e.data[0] == 0x01)
            t.emplace_back(e.data.begin() + 1, e.data.end());
    return t;
}

} // namespace

TEST(MidiMerge, TracksInterleaveByTimeTiesInTrackOrderOneEndOfTrack)
{
    uint32_t length = 0;
    const auto merged = merge(fixture("tie_order_f1.mid"), length);
    // 14 bytes of file header, 8 of track header and 4 for a bare end of track make 26, so a
    // longer result holds at least one real event.
    ASSERT_GT(length, 26u);
    EXPECT_EQ(std::string(merged.begin(), merged.begin() + 4), "MThd");
    EXPECT_EQ(merged[9], 0);  // format 0
    EXPECT_EQ(merged[11], 1); // one track
    EXPECT_EQ(merged[12] << 8 | merged[13], 480);
    bool ok = false;
    // Events start at offset 22, behind the two headers; the later tests pass the same offset.
    const auto evs = parseOutput(merged.data(), int32_t(length), 22, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(texts(evs), (std::vector<std::string>{"c0", "a0", "b0", "c1", "a1", "b1"}));
    // Each source track brings its own end of track, but a format 0 file may have just one, and it
    // must be the last event.
    int eots = 0;
    for (const auto &e : evs)
        eots += (e.status == 0xFF && e.data[0] == 0x2F);
    EXPECT_EQ(eots, 1);
    EXPECT_EQ(evs.back().status, 0xFF);
    EXPECT_EQ(evs.back().data[0], 0x2F);
    EXPECT_EQ(evs[3].tick, 960u);
    EXPECT_EQ(evs.back().tick, 970u); // the longest track's end is kept
}

TEST(MidiMerge, RunningStatusIsResolved)
{
    uint32_t length = 0;
    const auto merged = merge(fixture("k_hello_f1.mid"), length);
    ASSERT_GT(length, 26u);
    bool ok = false;
    const auto evs = parseOutput(merged.data(), int32_t(length), 22, ok);
    ASSERT_TRUE(ok); // every event carries its status byte
    std::vector<std::pair<uint32_t, int>> notes;
    // The velocity is not looked at, so a note-on with velocity 0 would be listed here too.
    for (const auto &e : evs)
        if ((e.status & 0xF0) == 0x90)
            notes.push_back({e.tick, e.data[0]});
    EXPECT_EQ(notes, (std::vector<std::pair<uint32_t, int>>{{0, 60}, {1920, 64}, {2400, 60}, {2400, 64}}));
    EXPECT_EQ(texts(evs).size(), 4u);
}

TEST(MidiMerge, EscapesAndUnknownChunksAreSkipped)
{
    uint32_t length = 0;
    // The same merged, length and ok serve both fixtures, so each parse must follow its own merge.
    auto merged = merge(fixture("f7_escape_f1.mid"), length);
    bool ok = false;
    auto evs = parseOutput(merged.data(), int32_t(length), 22, ok);
    ASSERT_TRUE(ok);
    int notesOn = 0;
    for (const auto &e : evs)
        notesOn += (e.status & 0xF0) == 0x90;
    EXPECT_EQ(notesOn, 1);

    merged = merge(fixture("unknown_chunk_f1.mid"), length);
    ASSERT_GT(length, 26u);
    evs = parseOutput(merged.data(), int32_t(length), 22, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(texts(evs), std::vector<std::string>{"hi"});
}

// If F5 were taken as a status without data, its 02 would be read as the next delta time and
// everything after it would shift. The five events expected are tempo, F5, note on, note off and
// one end of track.
TEST(MidiMerge, PortSelectKeepsItsDataByte)
{
    // Conductor with a tempo; track 1 selects port 2 (F5 02), then plays a note.
    const std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
        'M', 'T', 'r', 'k', 0, 0, 0, 11, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 16, 0x00, 0xF5, 0x02, 0x00, 0x90, 0x3C, 0x64,
        0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    uint32_t length = 0;
    const auto merged = merge(file, length);
    ASSERT_GT(length, 26u);
    bool ok = false;
    const auto evs = parseOutput(merged.data(), int32_t(length), 22, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(evs.size(), 5u);
    EXPECT_EQ(evs[1].status, 0xF5);
    EXPECT_EQ(evs[1].data, std::vector<uint8_t>{0x02});
    EXPECT_EQ(evs[2].status, 0x90);
    // The delta 83 60 is 3 x 128 + 96 = 480 ticks.
    EXPECT_EQ(evs[3].tick, 480u);

    Extraction x;
    ASSERT_GT(x.run(file), 0);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DONE);
    // Parts are numbered across ports, 16 to a port, so channel 0 on the second port is part 16.
    EXPECT_EQ(EXTRACT_GetNoteNum(x.ctx, 16), 1); // the note sounds on the second port
    EXPECT_EQ(x.fp.portFlags & 1, 1);
}

TEST(MidiMerge, RefusesBrokenFiles)
{
    // The length starts at 1, so the 0 checked below can only come from the merge refusing the
    // file.
    for (const char *name : {"tracks33.mid", "bad_chunk.mid", "rs_no_status_f1.mid", "short21.mid"}) {
        uint32_t length = 1;
        merge(fixture(name), length);
        EXPECT_EQ(length, 0u) << name;
    }
}

// A buffer that is too small must give 0, not a shortened file. Capacity 10 ends inside the file
// header, and 26 has room for the headers and an end of track but for no other event.
TEST(MidiMerge, NeverWritesPastTheCapacity)
{
    const auto file = fixture("k_hello_f1.mid");
    for (uint32_t capacity : {0u, 10u, 26u, 40u, 60u}) {
        ExtractContext ctx;
        // Eight guard bytes follow the capacity; each must still be 0xEE after the call.
        std::vector<uint8_t> out(capacity + 8, 0xEE);
        const uint32_t n = convertiMidi1(ctx, file.data(), out.data(), uint32_t(file.size()), capacity);
        EXPECT_EQ(n, 0u) << capacity;
        for (uint32_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << capacity;
    }
}

// The end of track takes four bytes (00 FF 2F 00), so a last sector of up to 508 bytes can take
// it. 1100 bytes are two full sectors and 76 bytes, which grow to 80; 510 would need 514 and stays
// as it is.
TEST(MidiSectors, EndOfTrackAppendedOnlyWhenTheLastSectorHasRoom)
{
    struct Case {
        int32_t length;
        int sectors;
        int lastValid;
        bool appended;
    } cases[] = {
        {100, 1, 104, true},
        {508, 1, 512, true},
        {510, 1, 510, false},
        {512, 1, 512, false},
        {1024, 2, 512, false},
        {1100, 3, 80, true},
    };
    for (const Case &c : cases) {
        // The input is all 11h, so an end of track found in the buffer cannot have come from the
        // data.
        std::vector<uint8_t> data(size_t(c.length), 0x11);
        ExtractContext ctx;
        s_SongTables *tables = new s_SongTables();
        tables->input = data.data();
        tables->inputLength = c.length;
        int end = 0;
        int loaded = 0;
        while (!end) {
            // The call that delivers the last sector already returns the end flag. 1024 bytes
            // therefore take two calls, with no empty third one.
            end = LoadSmf0Sector(ctx, *tables);
            ++loaded;
        }
        EXPECT_EQ(loaded, c.sectors) << c.length;
        EXPECT_EQ(ctx._ByteDecoded, c.lastValid) << c.length;
        if (c.appended) {
            const uint8_t *tail = ctx._appendBuffer + c.lastValid - 4;
            EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), (std::vector<uint8_t>{0, 0xFF, 0x2F, 0}));
        }
        EXPECT_EQ(LoadSmf0Sector(ctx, *tables), 1); // stays at the end
        delete tables;
    }
}

TEST(MidiSectors, OversizedMidiInputIsRefusedBeforeCopying)
{
    Extraction x;
    // One byte over the limit, with a MIDI signature in front so that the size is what gets it
    // refused.
    std::vector<uint8_t> big(size_t(MAX_MIDI_INPUT_BYTES) + 1, 0);
    std::memcpy(big.data(), "MThd", 4);
    EXPECT_EQ(x.run(big), 0);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DECODER_INIT);
    EXPECT_TRUE(x.ctx._inputCopy.empty());
}

/*
 * Proves that compressed song containers unpack to the exact event stream they hold, that unusable
 * input is refused, and that the unpacked stream can replace the file as input. Tests of whole
 * files go through unpack(), which gathers the result, size, bytes and header copy of one
 * unpackQkContainer call and compares them with stream fixtures. The decoder is also driven
 * directly, because its state has to survive from one call to the next. The last test runs
 * prepareStreamQKx, where the context owns the output buffer that the song tables then point into.
 */
#include "QkContainer.h"
#include "Lzhuf.h"

#include "containers_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Unpacked
{
    int ok = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    // Has no initialiser, so the zeros expected behind a 512-byte header have to be written by
    // unpackQkContainer.
    uint8_t header[QK_HEADER_BUFFER];
};

// Copies u.size bytes whatever the result was, so a refused call must leave the size within
// capacity; the refusal test expects 0. The buffer starts zeroed, so bytes the decoder does not
// reach read as 0.
Unpacked unpack(const FixtureBytes &file, int kind, size_t capacity = CONVERT_OUT_BUFFER_SIZE)
{
    Unpacked u;
    auto out = std::make_unique<uint8_t[]>(capacity);
    u.ok = unpackQkContainer(file.data.get(), file.size, kind, u.header, out.get(), capacity, u.size);
    u.bytes.assign(out.get(), out.get() + u.size);
    return u;
}

TEST(QkContainer, SameSongUnpacksIdenticallyInEveryMagic)
{
    const auto plain = readFixture("qk/hello.stream").vec();
    auto with25 = plain;
    // The "_QK4" stream is the plain one with extra header bytes inserted. Comparing the stored
    // fixture with this first means a later mismatch points at the unpacking, not at the fixture.
    with25.insert(with25.begin() + QK4_EXTRA_OFFSET, std::begin(kQk4ExtraHeader), std::end(kQk4ExtraHeader));
    ASSERT_EQ(readFixture("qk/hello4.stream").vec(), with25);

    struct Case { const char *file; int kind; const std::vector<uint8_t> *stream; size_t headerSize; };
    const Case cases[] = {
        {"qk/hello.qk3", FILETYPE_QK3, &plain, 512},
        {"qk/hello.qkx", FILETYPE_QK3, &plain, 512},
        {"qk/hello.qk4", FILETYPE_QK4, &with25, 512},
        {"qk/hello.qk5", FILETYPE_QK5, &plain, 1024},
        {"qk/hello_55aa.qk3", FILETYPE_QK3, &plain, 512},
        {"qk/hello_55aa.qk5", FILETYPE_QK5, &plain, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = readFixture(c.file);
        ASSERT_GT(file.size, c.headerSize + 4);
        const auto u = unpack(file, c.kind);
        ASSERT_EQ(u.ok, 1);
        EXPECT_EQ(u.bytes, *c.stream);
        // The decoded size is a little-endian 32-bit number directly behind the header: at offset
        // 512, or at 1024 for "_QK5".
        EXPECT_EQ(u.size, qkLe32(file.data.get() + c.headerSize));
        // the header is kept as it stands; the "_QK5" second half too
        EXPECT_EQ(0, std::memcmp(u.header, file.data.get(), c.headerSize));
        EXPECT_STREQ(reinterpret_cast<const char *>(u.header + QKH_ARTIST), "Bob Artist");
        // The offset lies in the second half of a 1024-byte header, where the "_QK5" fixture holds
        // 10.
        if (c.headerSize == 512)
            EXPECT_EQ(u.header[QKH_PARTS_PORT2 + 1], 0) << "bytes past a 512-byte header stay zero";
        else
            EXPECT_EQ(u.header[QKH_PARTS_PORT2 + 1], 10);
    }
}

TEST(QkContainer, StreamsWithLongMatchesBlanksAndShortNoteOffsRoundTrip)
{
    for (const char *name : {"long_repeat", "blanks", "noteoff1byte"}) {
        SCOPED_TRACE(name);
        const auto u = unpack(readFixture(std::string("qk/") + name + ".qk3"), FILETYPE_QK3);
        ASSERT_EQ(u.ok, 1);
        EXPECT_EQ(u.bytes, readFixture(std::string("qk/") + name + ".stream").vec());
    }
}

TEST(QkContainer, OutputDoesNotDependOnHowTheCallsCutTheStream)
{
    // Matches interrupted at the end of a call are resumed by the next one.
    const auto file = readFixture("qk/long_repeat.qk3");
    const auto expected = readFixture("qk/long_repeat.stream").vec();
    for (int step : {1, 3, 29, 30, 511, 512}) {
        SCOPED_TRACE(step);
        // Skips the 512-byte header and the 4-byte size field, so the decoder sees compressed data
        // only.
        lzhuf::Decoder d(file.data.get() + 516, file.size - 516);
        // The last call may run past the wanted size by almost a whole step, hence 512 spare
        // bytes, the largest step used.
        std::vector<uint8_t> out(expected.size() + 512);
        size_t done = 0;
        while (done < expected.size())
            done += size_t(d.DecodeNext(step, out.data() + done));
        out.resize(expected.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(QkContainer, RefusesWhatCannotBeUnpacked)
{
    struct Case { const char *file; int kind; size_t capacity; };
    // A refusal can come from the size field, the file length, the kind or the capacity. The last
    // row differs from a file that unpacks in the first test only by its 92-byte output.
    const Case cases[] = {
        {"qk/size_huge.qk3", FILETYPE_QK3, CONVERT_OUT_BUFFER_SIZE},    // FFFFFFFFh
        {"qk/size0.qk3", FILETYPE_QK3, CONVERT_OUT_BUFFER_SIZE},
        {"qk/short100.qk3", FILETYPE_QK3, CONVERT_OUT_BUFFER_SIZE},     // shorter than its header
        {"qk/short700.qk5", FILETYPE_QK5, CONVERT_OUT_BUFFER_SIZE},     // "_QK5" shorter than 1024
        {"qk/hello.qk3", FILETYPE_SMF, CONVERT_OUT_BUFFER_SIZE},        // not a container kind
        {"qk/hello.qk3", FILETYPE_NONE, CONVERT_OUT_BUFFER_SIZE},
        {"qk/hello.qk3", FILETYPE_ID3, CONVERT_OUT_BUFFER_SIZE},
        {"qk/hello.qk3", FILETYPE_QK3, 92},                              // does not fit the output
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto u = unpack(readFixture(c.file), c.kind, c.capacity);
        EXPECT_EQ(u.ok, 0);
        EXPECT_EQ(u.size, 0u);
    }
    // the largest size that fits the scratch buffer less one step is taken
    auto big = readFixture("qk/size_huge.qk3");
    const uint32_t sizes[] = {QK_MAX_DECODED_SIZE + 1, QK_MAX_DECODED_SIZE};
    for (uint32_t size : sizes) {
        // Overwrites the little-endian size field and leaves the compressed data alone. One above
        // the limit must be refused, the limit itself accepted, even though the data does not
        // change.
        big.data[512] = uint8_t(size);
        big.data[513] = uint8_t(size >> 8);
        big.data[514] = uint8_t(size >> 16);
        big.data[515] = uint8_t(size >> 24);
        EXPECT_EQ(unpack(big, FILETYPE_QK3).ok, size == QK_MAX_DECODED_SIZE ? 1 : 0) << size;
    }
}

TEST(QkContainer, FilesEndingInsideTheFirstBlockDecodeWhatExists)
{
    const auto hello = readFixture("qk/hello.stream").vec();
    struct Case { const char *file; int kind; size_t sameBytes; };
    // sameBytes counts the leading bytes that must be right. The rows with 0 are checked by their
    // own branches and leave the loop before it is used.
    const Case cases[] = {
        {"qk/short600.qk3", FILETYPE_QK3, 40},
        {"qk/short1100.qk5", FILETYPE_QK5, 40},
        {"qk/truncated.qk3", FILETYPE_QK3, 0},
        {"qk/short513.qk3", FILETYPE_QK3, 0},   // size field cut after one byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto u = unpack(readFixture(c.file), c.kind);
        if (std::string(c.file) == "qk/short513.qk3") {
            // only the low byte of the size exists: 93, the rest reads as zero
            ASSERT_EQ(u.ok, 1);
            EXPECT_EQ(u.size, 93u);
            continue;
        }
        // Running out of data is not a failure: the size comes from the header field, so the
        // output has its full length and only its contents go astray.
        ASSERT_EQ(u.ok, 1);
        if (std::string(c.file) == "qk/truncated.qk3") {
            const auto full = readFixture("qk/long_repeat.stream").vec();
            ASSERT_EQ(u.size, full.size());
            // The first 1000 bytes lie before the cut and must match; the whole must differ, or
            // the fixture would not be cut at all.
            EXPECT_TRUE(std::equal(full.begin(), full.begin() + 1000, u.bytes.begin()));
            EXPECT_NE(u.bytes, full);
            continue;
        }
        ASSERT_EQ(u.size, hello.size());
        EXPECT_TRUE(std::equal(hello.begin(), hello.begin() + c.sameBytes, u.bytes.begin()));
    }
}

TEST(QkContainer, DecodedSizeOfOneGivesOneByte)
{
    // One is the smallest size accepted, since size0.qk3 is refused above.
    const auto u = unpack(readFixture("qk/size1.qk3"), FILETYPE_QK3);
    ASSERT_EQ(u.ok, 1);
    EXPECT_EQ(u.bytes, std::vector<uint8_t>{'M'});
}

TEST(QkContainer, PrepareStreamMakesTheUnpackedStreamTheInput)
{
    const auto file = readFixture("qk/hello.qk5");
    ExtractContext ctx;
    // The buffer has to exist before the call, which unpacks into it and points tables->input at
    // it.
    ctx._ConvertOutBuffer = std::make_unique<uint8_t[]>(CONVERT_OUT_BUFFER_SIZE);
    auto tables = std::make_unique<s_SongTables>();
    s_FileParams params;
    s_StreamData stream;
    stream.songTables = tables.get();
    stream.fileParams = &params;
    tables->input = file.data.get();
    tables->inputLength = int32_t(file.size);

    params.fileType = FILETYPE_QK5;
    ASSERT_EQ(prepareStreamQKx(ctx, stream), 1);
    const auto expected = readFixture("qk/hello.stream").vec();
    EXPECT_EQ(tables->input, ctx._ConvertOutBuffer.get());
    ASSERT_EQ(tables->inputLength, int32_t(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tables->input));
    EXPECT_EQ(qkLe16(ctx._HeaderQKx + QKH_BPM), 120);
    // The header copy keeps the leading blanks of the title; the song info reader returns the same
    // title without them.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx._HeaderQKx + QKH_TITLE)), "   Hello Song");

    // refused: the input stays as it was
    const auto huge = readFixture("qk/size_huge.qk3");
    tables->input = huge.data.get();
    tables->inputLength = int32_t(huge.size);
    params.fileType = FILETYPE_QK3;
    // The context buffer still holds the previous stream here, so the unchanged pointer shows that
    // a refusal does not redirect the input.
    EXPECT_EQ(prepareStreamQKx(ctx, stream), 0);
    EXPECT_EQ(tables->input, huge.data.get());
}

} // namespace

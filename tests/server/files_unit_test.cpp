// The file API's decisions without sockets: ranges, restore names, track routing, generation
// parameters and the multipart collector.

#include "ByteRanges.h"
#include "FileRoutes.h"
#include "UploadMachinery.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// Runs a Range header through httplib's parser and then through resolve, and flattens the result
// to one string the table can compare. "library 416" and "416" are kept apart so that a row shows
// which of the two layers refused the header.
std::string spans(const std::string &header, qint64 size)
{
    httplib::Ranges parsed;
    // Backward or unreadable ranges such as "bytes=5-2" and "bytes=x" end here, so resolve is not
    // asked about them.
    if (!httplib::detail::parse_range_header(header, parsed))
        return "library 416";
    const ByteRanges::Resolution resolution = ByteRanges::resolve(parsed, size);
    switch (resolution.outcome) {
    case ByteRanges::Outcome::Whole:
        return "whole";
    case ByteRanges::Outcome::Unsatisfiable:
        return "416";
    case ByteRanges::Outcome::Partial:
        break;
    }
    std::string text;
    // Both ends of a span are inclusive: "0-0" is one byte, and the last byte of a 1000-byte file
    // is 999.
    for (const ByteRanges::Span &span : resolution.spans)
        text += (text.empty() ? "" : ",") + std::to_string(span.first) + "-" + std::to_string(span.last);
    return text;
}

} // namespace

TEST(FileRanges, ResolvedAgainstTheFileSize)
{
    struct Case
    {
        const char *header;
        qint64 size;
        const char *expected;
    };
    // A suffix range counts back from the end: "bytes=-100" of 1000 starts at 1000 - 100 = 900. A
    // suffix longer than the file is cut to the whole file, and an end past the file is cut to the
    // last byte. A start at or past the size, a suffix of zero and any range on an empty file
    // leave nothing to send, hence "416".
    const Case cases[] = {
        {"bytes=100-", 1000, "100-999"},
        {"bytes=-100", 1000, "900-999"},
        {"bytes=0-0", 1000, "0-0"},
        {"bytes=999-", 1000, "999-999"},
        {"bytes=1000-", 1000, "416"},
        {"bytes=-0", 1000, "416"},
        {"bytes=-1000", 1000, "0-999"},
        {"bytes=-5000", 1000, "0-999"},
        {"bytes=500-99999", 1000, "500-999"},
        {"bytes=5-2", 1000, "library 416"},
        {"bytes=x", 1000, "library 416"},
        {"bytes=0-1,5-6", 1000, "0-1,5-6"},
        // Ranges outside the file are dropped; the others stay.
        {"bytes=0-1,2000-3000", 1000, "0-1"},
        {"bytes=2000-,3000-", 1000, "416"},
        {"bytes=0-", 0, "416"},
        {"bytes=-1", 0, "416"},
        {"bytes=-", 1000, "416"},
        // Beyond 32 bits.
        {"bytes=4294967296-", 6000000000LL, "4294967296-5999999999"},
        {"bytes=-1", 6000000000LL, "5999999999-5999999999"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spans(c.header, c.size), c.expected) << c.header << " of " << c.size;
    // No ranges at all means the whole file. That must stay distinct from ranges that all fell
    // outside the file, and no row above yields "whole".
    EXPECT_EQ(ByteRanges::resolve({}, 1000).outcome, ByteRanges::Outcome::Whole);
}

TEST(FileRanges, HandedRangesReplaceTheParsedOnes)
{
    httplib::Request request;
    // In httplib's form a first position of -1 marks a suffix range, so this asks for the last 100
    // bytes.
    request.ranges = {{-1, 100}};
    // The resolved span overwrites the suffix form, so the request now holds the absolute
    // positions 900 to 999.
    ByteRanges::hand(request, ByteRanges::resolve(request.ranges, 1000).spans);
    ASSERT_EQ(request.ranges.size(), 1u);
    EXPECT_EQ(request.ranges[0], (httplib::Range{900, 999}));
    // Handing over an empty list clears the ranges rather than leaving the earlier ones in place.
    ByteRanges::hand(request, {});
    EXPECT_TRUE(request.ranges.empty());
}

TEST(FileRestoreNames, PlaceOrRefuse)
{
    using Kind = FileRoutes::RestoreTarget::Kind;
    struct Case
    {
        const char *name;
        Kind kind;
        const char *path;
    };
    // An id is the Base64 text of a decimal number: "MQ==" is 1 and "Mg==" is 2, so the first row
    // is project 1, track 2. Leading zeros vanish in the path ("MDA1" is "005", giving 5), and the
    // extension is lowered. WrongName means that the ids do not fit what the extension needs, as
    // with one or three ids for a .wav. NotAllowed covers a missing, overlong or oddly spelled
    // extension and a bare name other than the exact "orvexdb".
    const Case cases[] = {
        {"MQ==_Mg==.wav", Kind::Track, "projects/1/2.wav"},
        {"MQ==_Mg==.json", Kind::WavePoints, "projects/1/2.json"},
        {"MQ==_Mg==.WAV", Kind::Track, "projects/1/2.wav"},
        {"MQ==.mid", Kind::Midi, "midi/1.mid"},
        {"Mw==.PDF", Kind::Score, "scores/3.pdf"},
        {"NA==.mp4", Kind::Media, "media/4.mp4"},
        // A four-letter extension leaves its dot in the Base64 text, which decoding skips.
        {"NA==.jpeg", Kind::Media, "media/4.jpeg"},
        {"MDA1.mid", Kind::Midi, "midi/5.mid"},
        {"orvexdb", Kind::Database, "conf/orvexdb.restore"},
        {"MQ==.wav", Kind::WrongName, ""},
        {"MQ==_Mg==_Mw==.wav", Kind::WrongName, ""},
        {"MQ==_Mg==_Mw==.json", Kind::WrongName, ""},
        {"_Mg==.wav", Kind::WrongName, ""},
        {"Li4=.mid", Kind::WrongName, ""},        // ".." decoded
        {"LTU=.mid", Kind::WrongName, ""},        // "-5"
        {"NDI5NDk2NzI5Ng==.mid", Kind::WrongName, ""}, // 4294967296
        {"x.mid", Kind::WrongName, ""},
        {"ORVEXDB", Kind::NotAllowed, ""},
        {"notes", Kind::NotAllowed, ""},
        {"", Kind::NotAllowed, ""},
        {"../orvexdb", Kind::NotAllowed, ""},
        {"Nw==.a/b", Kind::NotAllowed, ""},
        {"NA==.ABCDEFGHIJKL", Kind::NotAllowed, ""},
        {"NA==.", Kind::NotAllowed, ""},
        {"NA==.m p4", Kind::NotAllowed, ""},
        {"../../NA==.mp4", Kind::WrongName, ""},
    };
    for (const Case &c : cases) {
        const FileRoutes::RestoreTarget target = FileRoutes::restoreTarget(c.name);
        // Compared as int so that a failure prints the kinds as plain numbers.
        EXPECT_EQ(int(target.kind), int(c.kind)) << c.name;
        // Checked for the refused names too: they must yield an empty path, so no caller gets a
        // usable place from them.
        EXPECT_EQ(target.relativePath(), QString::fromLatin1(c.path)) << c.name;
    }
}

TEST(FileTrackRouting, DefaultChannelAndTrackOutput)
{
    using FileRoutes::decideRouting;
    struct Case
    {
        int defaultChannel;
        const char *trackOutput;
        int expected; // index of the set flag, -1 for none
    };
    // The asked output counts from 1 while the expected index counts from 0, so "3" sets flag 2,
    // and "99" is held to the last flag, 5. Text that is no number falls back to the default
    // channel, as "abc" does with default 1, and a default of -1 ends up at flag 0.
    const Case cases[] = {
        {0, "", 0},    {0, "1", 0},    {0, "0", 0},   {0, "-3", 0},  {0, "99", 5},
        {1, "abc", 1}, {1, "", 1},     {-1, "", 0},   {4, "3", 2},   {0, "99999999999", 0},
    };
    for (const Case &c : cases) {
        const FileRoutes::Routing routing = decideRouting(false, 0, 0, {}, false, c.defaultChannel, c.trackOutput);
        // The size is asserted first, because the flag positions checked next mean something only
        // for a list of six.
        ASSERT_EQ(routing.flags.size(), 6) << c.trackOutput;
        EXPECT_EQ(routing.flags.indexOf(true), c.expected) << c.defaultChannel << " " << c.trackOutput;
        // indexOf stops at the first set flag, so the count is what proves that no second one is
        // set.
        EXPECT_EQ(routing.flags.count(true), 1);
        EXPECT_FALSE(routing.extra);
    }
    // Extra without extra outputs on the model: 6 flags, still extra.
    const FileRoutes::Routing extra = decideRouting(false, 0, 0, {}, true, 0, "");
    EXPECT_TRUE(extra.extra);
    EXPECT_EQ(extra.flags.size(), 6);
    // A shared project on output device 1: 8 flags, no default channel, an asked one kept.
    EXPECT_EQ(decideRouting(true, 1, 0, {}, false, 2, "").flags, QList<bool>(8, false));
    // "3" again lands on index 2, now in the list of eight; the default channel 2 plays no part.
    EXPECT_EQ(decideRouting(true, 1, 8, {}, false, 2, "3").flags.indexOf(true), 2);
    // A shared project on device 0 gets the usual six flags, so being shared is not enough for the
    // list of eight.
    EXPECT_EQ(decideRouting(true, 0, 0, {}, false, 2, "").flags.size(), 6);
}

TEST(FileTrackRouting, WalkOnModelsWithExtraOutputs)
{
    using FileRoutes::TrackUse;
    // Builds a track list in a fixed order: standard tracks, those on device 1, then the extras.
    // The order matters because the routing counts through the list and the first group to
    // overflow decides.
    auto tracks = [](int standard, int extra, int otherDevice) {
        QList<TrackUse> list;
        for (int i = 0; i < standard; ++i)
            list.append({false, 0});
        for (int i = 0; i < otherDevice; ++i)
            list.append({false, 1});
        for (int i = 0; i < extra; ++i)
            list.append({true, 0});
        return list;
    };
    struct Case
    {
        int standard, extra, otherDevice;
        bool asked, expected;
        int flags;
    };
    // The standard group holds 16 tracks and the extra group 8. With 17 standard tracks the upload
    // goes to the extras even if 10 extras follow, since the 17th is met first. With 9 extras and
    // only 3 standard tracks an asked extra goes back to standard. The flags column follows the
    // outcome: 16 for standard, 8 for extra.
    const Case cases[] = {
        {16, 0, 0, false, false, 16}, // 16 standard: stays standard
        {17, 0, 0, false, true, 8},   // the 17th standard track moves the upload to the extras
        {17, 10, 0, false, true, 8},  // counted in order: 17 standard before any extra
        {16, 0, 5, false, false, 16}, // tracks on device 1 do not count
        {0, 9, 0, true, false, 16},   // 9 extras and few standard: back to standard
        {0, 8, 0, true, true, 8},
        {16, 9, 0, true, true, 8},    // 16 standard counted before the extras: stays extra
        {3, 9, 0, true, false, 16},
    };
    for (const Case &c : cases) {
        const FileRoutes::Routing routing =
            FileRoutes::decideRouting(false, 0, 8, tracks(c.standard, c.extra, c.otherDevice), c.asked, 0, "");
        // Walked is set even where the walk ends with the choice that was asked for.
        EXPECT_TRUE(routing.walked);
        EXPECT_EQ(routing.extra, c.expected) << c.standard << "/" << c.extra << "/" << c.otherDevice;
        EXPECT_EQ(routing.flags.size(), c.flags) << c.standard << "/" << c.extra;
        // Default channel 0 and no asked output give the first flag, whichever list was chosen.
        EXPECT_TRUE(routing.flags.at(0));
    }
}

TEST(FileGeneration, Parameters)
{
    // No value leaves all flags off, whereas a given value always sets one. Values count from 1
    // and are held to the list: 2 sets the second flag, 0 and -4 the first, and 99 the sixth of
    // six.
    EXPECT_EQ(FileRoutes::syncOutputs(std::nullopt, 6), "[false,false,false,false,false,false]");
    EXPECT_EQ(FileRoutes::syncOutputs(2, 6), "[false,true,false,false,false,false]");
    EXPECT_EQ(FileRoutes::syncOutputs(0, 6), "[true,false,false,false,false,false]");
    EXPECT_EQ(FileRoutes::syncOutputs(99, 6), "[false,false,false,false,false,true]");
    EXPECT_EQ(FileRoutes::syncOutputs(-4, 2), "[true,false]");

    struct Case
    {
        int precount, pulseNum, bars, pulses;
    };
    // Columns are the asked precount, the pulses of a bar, then the expected bars and pulses. A
    // precount of -1 asks for pulses instead of bars: 4 stays 4, 12 is held to 9 and -3 becomes 0.
    // Otherwise the pulses are 0, and a precount of 5 is held to 2 bars.
    const Case cases[] = {{-1, 4, 0, 4}, {5, 4, 2, 0}, {-1, 12, 0, 9}, {-1, -3, 0, 0}, {1, 3, 1, 0}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        const FileRoutes::CountIn count = FileRoutes::countIn(c.precount, c.pulseNum);
        EXPECT_EQ(count.precount, c.bars) << c.precount << " " << c.pulseNum;
        EXPECT_EQ(count.pulses, c.pulses) << c.precount << " " << c.pulseNum;
    }
    // The word itself is not understood: "no" counts as set because it is neither empty, "0" nor
    // "false".
    for (const char *yes : {"1", "yes", "no", "True"})
        EXPECT_TRUE(FileRoutes::flagValue(yes)) << yes;
    for (const char *no : {"", "0", "false", "FALSE"})
        EXPECT_FALSE(FileRoutes::flagValue(no)) << no;
    // A sign is kept, while text that is no number and a number beyond 32 bits both give 0 instead
    // of an error.
    EXPECT_EQ(FileRoutes::intValue(QStringLiteral("-3")), -3);
    EXPECT_EQ(FileRoutes::intValue(QStringLiteral("abc")), 0);
    EXPECT_EQ(FileRoutes::intValue(QStringLiteral("99999999999")), 0);
}

TEST(FileUploadParts, FieldsFileAndCaps)
{
    UploadMachinery::Config config;
    config.fileField = "track_file";
    config.textFields = {"project_id", "track_name"};
    std::string file;
    // The sink gets just the bytes of the file field. Returning true lets the reading go on.
    UploadMachinery::PartCollector parts(config, -1, [&file](const char *data, std::size_t length) {
        file.append(data, length);
        return true;
    });
    EXPECT_TRUE(parts.header("project_id", ""));
    // The value comes in two calls, as it may from a socket, and must be joined to "MQ==" below.
    EXPECT_TRUE(parts.content("MQ", 2));
    EXPECT_TRUE(parts.content("==", 2));
    // A name that is in neither list is read and dropped without stopping the upload, even when it
    // carries a file name.
    EXPECT_TRUE(parts.header("other", "x.txt"));
    EXPECT_TRUE(parts.content("dropped", 7));
    EXPECT_TRUE(parts.header("track_file", "first.WAV"));
    EXPECT_TRUE(parts.content("abc", 3));
    // A second part of the file field appends, under the second name.
    EXPECT_TRUE(parts.header("track_file", "dir/second.Tar.GZ"));
    EXPECT_TRUE(parts.content("def", 3));
    EXPECT_EQ(file, "abcdef");
    EXPECT_EQ(parts.field("project_id"), "MQ==");
    EXPECT_EQ(parts.field("other"), "");
    EXPECT_EQ(parts.fileName(), "dir/second.Tar.GZ");
    // The extension is the part after the last dot, lowered: "second.Tar.GZ" gives "gz", not
    // "tar.gz".
    EXPECT_EQ(parts.extension(), "gz");
    // Three bytes from each of the two file parts; the seven dropped bytes are not in this count.
    EXPECT_EQ(parts.fileBytes(), 6);
    EXPECT_TRUE(parts.sawFilePart());
    EXPECT_EQ(UploadMachinery::extensionOf("noext"), "");
    EXPECT_EQ(UploadMachinery::extensionOf("a.PNG"), "png");

    // A text field stops at its cap.
    const std::string chunk(UploadMachinery::kFieldCap, 'x');
    UploadMachinery::PartCollector big(config, -1, [](const char *, std::size_t) { return true; });
    big.header("track_name", "");
    EXPECT_TRUE(big.content(chunk.data(), chunk.size()));
    EXPECT_FALSE(big.content("y", 1));
    EXPECT_EQ(big.stop(), UploadMachinery::PartCollector::Stop::FieldTooLarge);

    // The byte limit counts every part, the file cap only the file.
    UploadMachinery::Config capped = config;
    capped.fileCap = 10;
    UploadMachinery::PartCollector limited(capped, 20, [](const char *, std::size_t) { return true; });
    limited.header("track_file", "a.mid");
    EXPECT_TRUE(limited.content("0123456789", 10));
    // Byte 11 breaks the file cap of 10 while the allowance of 20 still has room, so the reason
    // must be the file's.
    EXPECT_FALSE(limited.content("x", 1));
    EXPECT_EQ(limited.stop(), UploadMachinery::PartCollector::Stop::FileTooLarge);
    UploadMachinery::PartCollector allowance(config, 20, [](const char *, std::size_t) { return true; });
    allowance.header("ignored", "");
    EXPECT_TRUE(allowance.content("0123456789", 10));
    EXPECT_TRUE(allowance.content("0123456789", 10));
    // The part is neither a known field nor the file, yet its bytes use up the allowance: 10 + 10
    // fill it and byte 21 is refused.
    EXPECT_FALSE(allowance.content("x", 1));
    EXPECT_EQ(allowance.stop(), UploadMachinery::PartCollector::Stop::OverAllowance);

    UploadMachinery::PartCollector failing(config, -1, [](const char *, std::size_t) { return false; });
    failing.header("track_file", "a.wav");
    // A sink that returns false stops the reading at once, with a reason of its own, so a failed
    // write is not mistaken for a limit.
    EXPECT_FALSE(failing.content("x", 1));
    EXPECT_EQ(failing.stop(), UploadMachinery::PartCollector::Stop::WriteFailed);
}

namespace {

// Every part of a body as "name|file name|content", fed in pieces of `piece` bytes; "invalid"
// when the parser refuses or the closing delimiter never comes.
std::string parts(const std::string &body, std::size_t piece)
{
    std::string out;
    // The boundary is given without its leading dashes, as it stands in the Content-Type header.
    UploadMachinery::MultipartParser parser(
        "XyZ",
        [&out](const std::string &name, const std::string &fileName) {
            out += (out.empty() ? "" : ";") + name + "|" + fileName + "|";
            return true;
        },
        [&out](const char *data, std::size_t length) {
            // One part's content may arrive in several calls, so it is appended without a
            // separator.
            out.append(data, length);
            return true;
        });
    for (std::size_t at = 0; at < body.size(); at += piece)
        if (!parser.feed(body.data() + at, std::min(piece, body.size() - at)))
            return "invalid";
    // Feeding without an error is not enough: a body cut off before the closing delimiter was
    // accepted piece by piece and is caught here.
    return parser.finished() ? out : "invalid";
}

} // namespace

TEST(FileUploadParts, MultipartBodiesSplitAtAnyPoint)
{
    const std::string disposition = "Content-Disposition: form-data; name=";
    struct Case
    {
        std::string body;
        std::string expected;
    };
    // The first body holds "\r\n--X" inside the file, the start of a delimiter that never
    // completes, so the parser has to give those held-back bytes out as content. The line break
    // before a delimiter belongs to the delimiter, which is why the "e" part is empty.
    const std::vector<Case> cases = {
        {"--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZ\r\n" + disposition
             + "\"f\"; filename=\"x.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF\r\n--X\r\n--XyZ--\r\n",
         "a||1;f|x.wav|RIFF\r\n--X"},
        // Preamble and epilogue are ignored; a part without headers has no name.
        {"preamble\r\n--XyZ\r\n\r\nbare\r\n--XyZ--\r\nepilogue", "||bare"},
        {"--XyZ\r\n" + disposition + "\"e\"\r\n\r\n\r\n--XyZ--", "e||"},
        // Only a form field names itself; "filename*=" alone gives no file name.
        {"--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n", "||1"},
        {"--XyZ\r\n" + disposition + "\"f\"; filename*=UTF-8''x.wav\r\n\r\n1\r\n--XyZ--\r\n", "f||1"},
        {"--XyZ\r\ncontent-disposition:FORM-DATA;NAME=\"n\";FILENAME=\"../a b.MID\"\r\n\r\nm\r\n--XyZ--\r\n", "n|../a b.MID|m"},
        // Malformed: no closing delimiter, a wrong boundary, junk after a delimiter, an
        // endless header block, no body at all.
        {"--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZ\r\n", "invalid"},
        {"--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1", "invalid"},
        {"--Other\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--Other--\r\n", "invalid"},
        {"--XyZ\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--XyZjunk\r\n", "invalid"},
        {"--XyZ\r\n" + std::string(9000, 'h') + "\r\n\r\n1\r\n--XyZ--\r\n", "invalid"},
        {"", "invalid"},
    };
    // Pieces of one byte cut each delimiter and header at every position, while 4096 hands over
    // the short bodies in a single call. The outcome must not depend on the cut.
    for (const Case &c : cases)
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(4096)})
            EXPECT_EQ(parts(c.body, piece), c.expected) << c.body << " in pieces of " << piece;

    // Quotes around the boundary are removed and later parameters ignored. A header without a
    // boundary gives an empty string.
    EXPECT_EQ(UploadMachinery::MultipartParser::boundaryOf("multipart/form-data; boundary=XyZ"), "XyZ");
    EXPECT_EQ(UploadMachinery::MultipartParser::boundaryOf("multipart/form-data; boundary=\"a b\"; x=1"), "a b");
    EXPECT_EQ(UploadMachinery::MultipartParser::boundaryOf("multipart/form-data"), "");

    // A callback that stops the reading fails the body.
    UploadMachinery::MultipartParser stopped("B", [](const std::string &, const std::string &) { return false; },
                                             [](const char *, std::size_t) { return true; });
    // The 15 bytes are the complete, well-formed body, so the header callback's false is the sole
    // cause of the failure.
    EXPECT_FALSE(stopped.feed("--B\r\n\r\nx\r\n--B--", 15));
}

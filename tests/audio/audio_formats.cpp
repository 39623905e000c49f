// WAV formats as ffmpeg and sox write them, the chunk walk, and the refusals.
#include "audio_fixture.h"

#include "WavReader.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <cmath>

using namespace audiotest;
using audio::Engine;
using audio::Error;

namespace {

// The two amplitudes add up to at most 0.9, so the integer formats never clip and any difference
// from the master is quantisation.
const char* const ToneExpr = "0.6*sin(2*PI*440*t)+0.3*sin(2*PI*1234*t)";

// The master is synthesised once for the suite, as 64-bit float, and the tests derive their files
// from it through fromMaster() or sox. Since the directory is shared by all tests of the suite,
// each file needs a name of its own.
class WavFormats : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_master = ffmpegTone(s_dir->path(), "master.wav", ToneExpr, 3.0, {"-c:a", "pcm_f64le"});
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the files in it.
        delete s_dir;
        s_dir = nullptr;
    }
    static QString path(const QString& name) { return s_dir->path() + "/" + name; }
    // The master converted by ffmpeg with these output arguments into `out`.
    static RunResult fromMaster(const QStringList& outArgs, const QString& out)
    {
        return run("ffmpeg", QStringList{"-y", "-v", "error", "-i", s_master} + outArgs + QStringList{out});
    }

    static QTemporaryDir* s_dir;
    static QString s_master;
};
QTemporaryDir* WavFormats::s_dir = nullptr;
QString WavFormats::s_master;

// Offset 20 is the 12-byte RIFF/WAVE header plus the 8-byte header of the fmt chunk. The caller
// must pass at least 22 bytes, as there is no length check.
quint16 formatTag(const QByteArray& wav)
{
    // The fmt chunk follows RIFF/WAVE directly in both tools' output.
    return qFromLittleEndian<quint16>(wav.constData() + 20);
}

// One conversion and what to expect of it. lsb is the quantisation step on a scale of -1 to 1,
// such as 1/32768 for 16 bits, and 0 for float formats. tag is the format tag in the header: 1 for
// PCM, 3 for float, 0xFFFE for the extensible form.
struct Variant
{
    const char* name;
    QStringList command; // {tool, args...}; "IN" and "OUT" are replaced
    double lsb;
    quint16 tag;
};

} // namespace

TEST_F(WavFormats, EveryFormatDecodesToTheMastersSamples)
{
    const std::vector<Variant> variants = {
        {"ff_u8", {"ffmpeg", "-c:a", "pcm_u8"}, 1.0 / 128, 1},
        {"ff_s16", {"ffmpeg", "-c:a", "pcm_s16le"}, 1.0 / 32768, 1},
        {"ff_s24", {"ffmpeg", "-c:a", "pcm_s24le"}, 1.0 / 8388608, 0xFFFE},
        {"ff_s32", {"ffmpeg", "-c:a", "pcm_s32le"}, 1.0 / 2147483648.0, 0xFFFE},
        {"ff_f32", {"ffmpeg", "-c:a", "pcm_f32le"}, 0, 0xFFFE},
        {"ff_f64", {"ffmpeg", "-c:a", "pcm_f64le"}, 0, 0xFFFE},
        {"sox_s24", {"sox", "-e", "signed-integer", "-b", "24"}, 1.0 / 8388608, 1},
        {"sox_s32", {"sox", "-e", "signed-integer", "-b", "32"}, 1.0 / 2147483648.0, 1},
        {"sox_f32", {"sox", "-e", "floating-point", "-b", "32"}, 0, 3},
    };
    const std::vector<float> master = decodeFile(s_master);
    // 3 s at 48 kHz, mono. The fixed indexes below, up to 123457, rely on this length.
    ASSERT_EQ(master.size(), 144000u);

    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const QString out = path(QString(v.name) + ".wav");
        const QStringList rest = v.command.mid(1);
        RunResult r;
        // The first entry of the command chose the tool; the rest are output arguments, and the
        // paths are added here. With sox, wavpcm keeps the plain tags 1 and 3 where ffmpeg writes
        // 0xFFFE for the same sample sizes.
        if (v.command.first() == "ffmpeg")
            r = fromMaster(rest, out);
        else
            r = run("sox", QStringList{s_master, "-t", "wavpcm"} + rest + QStringList{out});
        ASSERT_EQ(r.code, 0) << r.out.constData();
        EXPECT_EQ(formatTag(readBytes(out)), v.tag);

        audio::SourceInfo info;
        const std::vector<float> got = decodeFile(out, &info);
        EXPECT_EQ(info.rate, 48000);
        EXPECT_EQ(info.channels, 1);
        ASSERT_EQ(got.size(), master.size());
        // Within the format's quantisation (a step, allowing rounding), or float precision.
        const double tol = std::max(v.lsb * 1.01, 1e-6);
        // For 8 bits tol is 1.01/128, about 0.0079. A 24-bit step is about 1.2e-7, so from there
        // on the floor of 1e-6 decides.
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::fabs(double(got[i]) - double(master[i])));
        EXPECT_LE(worst, tol);

        // A frame read after a seek equals the same frame read straight through.
        audio::WavReader reader(std::make_unique<QFile>(out));
        ASSERT_TRUE(reader.open());
        ASSERT_TRUE(reader.seek(123457));
        // The file is mono, so one float holds a whole frame; read() counts frames, not bytes.
        float frame = 0;
        ASSERT_EQ(reader.read(&frame, 1), 1);
        EXPECT_EQ(frame, got[123457]);
        // And back before the read-ahead window.
        ASSERT_TRUE(reader.seek(7));
        ASSERT_EQ(reader.read(&frame, 1), 1);
        EXPECT_EQ(frame, got[7]);
    }
}

TEST_F(WavFormats, ListChunksAndOddSizedChunksAreSkipped)
{
    const QString plain = path("plain.wav");
    // The bitexact flag keeps ffmpeg's encoder tag out of the file, while the second conversion
    // leaves it in and so gets a LIST chunk.
    ASSERT_EQ(fromMaster({"-c:a", "pcm_s16le", "-fflags", "+bitexact"}, plain).code, 0);
    const QString listed = path("listed.wav");
    ASSERT_EQ(fromMaster({"-c:a", "pcm_s16le"}, listed).code, 0);
    QByteArray bytes = readBytes(plain);
    ASSERT_NE(readBytes(listed).indexOf("LIST"), -1) << "ffmpeg wrote no LIST chunk";

    // An odd-sized chunk (with its pad byte) and a JUNK chunk between fmt and data.
    const int data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    // The size field says 3 and does not count the pad byte, so "odd " takes 8 + 3 + 1 = 12 bytes.
    // A reader that skipped just 3 would look for the next chunk one byte early and miss JUNK.
    QByteArray extra = QByteArray("odd ") + QByteArray::fromHex("03000000") + "abc" + '\0'
                       + QByteArray("JUNK") + QByteArray::fromHex("04000000") + "wxyz";
    bytes.insert(data, extra);
    // The RIFF size at offset 4 counts all that follows the first 8 bytes, so it has to grow with
    // the 24 inserted ones.
    qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
    const QString odd = path("odd.wav");
    writeBytes(odd, bytes);

    const std::vector<float> reference = decodeFile(plain);
    EXPECT_EQ(decodeFile(listed), reference);
    EXPECT_EQ(decodeFile(odd), reference);
}

TEST_F(WavFormats, UnsupportedAndBrokenFilesAreRefusedWithACode)
{
    auto ff = [&](const QString& name, const QStringList& args) {
        const QString out = path(name);
        const RunResult r = fromMaster(args, out);
        EXPECT_EQ(r.code, 0) << r.out.constData();
        return out;
    };
    const QString s16 = ff("s16.wav", {"-c:a", "pcm_s16le"});
    const QByteArray valid = readBytes(s16);

    const QString head = path("head.wav");
    // 30 bytes end inside the fmt chunk, whose contents start at offset 20.
    writeBytes(head, valid.left(30));
    const QString text = path("text.wav");
    writeBytes(text, "This is not audio at all, only a text file.\n");
    QByteArray zero = valid;
    // Offset 22 holds the channel count.
    qToLittleEndian<quint16>(0, zero.data() + 22);
    const QString noChannels = path("nochannels.wav");
    writeBytes(noChannels, zero);
    QByteArray misaligned = valid;
    // Offset 32 holds the bytes per frame. Mono 16-bit needs 2, so 3 contradicts the other fields.
    qToLittleEndian<quint16>(3, misaligned.data() + 32);
    const QString badAlign = path("badalign.wav");
    writeBytes(badAlign, misaligned);

    const QStringList refused = {
        ff("mulaw.wav", {"-c:a", "pcm_mulaw"}),
        ff("alaw.wav", {"-c:a", "pcm_alaw"}),
        ff("adpcm.wav", {"-c:a", "adpcm_ms"}),
        ff("rf64.wav", {"-c:a", "pcm_s16le", "-rf64", "always"}),
        head, text, noChannels, badAlign,
    };
    // One engine takes all the files in turn, which also shows that lastError() follows the latest
    // call: FileFormat, then FileOpen, then Ok after a successful open.
    Engine engine;
    for (const QString& p : refused) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_EQ(engine.openFile(p), 0u);
        EXPECT_EQ(engine.lastError(), Error::FileFormat);
    }
    EXPECT_EQ(engine.openFile(path("missing.wav")), 0u);
    EXPECT_EQ(engine.lastError(), Error::FileOpen);
    EXPECT_NE(engine.openFile(s16), 0u);
    EXPECT_EQ(engine.lastError(), Error::Ok);
}

TEST_F(WavFormats, ADataChunkLongerThanTheFilePlaysWhatExistsAndEnds)
{
    const QString s16 = path("long_s16.wav");
    ASSERT_EQ(fromMaster({"-c:a", "pcm_s16le", "-fflags", "+bitexact"}, s16).code, 0);
    const QByteArray valid = readBytes(s16);
    const int data = valid.indexOf("data");
    const std::vector<float> reference = decodeFile(s16);

    // The largest value the field can hold, and a more modest one that is still three times the
    // file's size.
    for (quint32 declared : {0xFFFFFFFFu, quint32(valid.size() * 3)}) {
        SCOPED_TRACE(declared);
        // Claims more than exists, and ends in half a frame.
        QByteArray bytes = valid + QByteArray(1, '\x7f');
        // The size field follows the four letters of "data". The extra byte is half of a 16-bit
        // frame and must not add to the 144000.
        qToLittleEndian<quint32>(declared, bytes.data() + data + 4);
        Engine engine;
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        const audio::Handle src = engine.openDevice(std::move(buffer));
        ASSERT_NE(src, 0u);
        audio::SourceInfo info;
        ASSERT_TRUE(engine.sourceInfo(src, &info));
        EXPECT_EQ(info.frames, 144000);

        const audio::Handle mixer = engine.createMixer(48000, 2);
        ASSERT_TRUE(engine.addSource(mixer, src));
        ASSERT_TRUE(engine.setMatrix(src, {1.0f, 0.0f}));
        ASSERT_TRUE(engine.play(mixer));
        // 6000 frames more than the source has, to see silence after its end while the mix clock
        // runs on.
        const std::vector<float> out = render(engine, 150000);
        EXPECT_EQ(engine.sourcePosition(src), 144000);
        EXPECT_EQ(engine.mixPosition(mixer), 150000);
        // 997 is prime, so the samples checked fall at changing offsets within the 480-frame
        // blocks.
        for (qint64 i = 0; i < 144000; i += 997)
            ASSERT_EQ(out[size_t(2 * i)], reference[size_t(i)]);
        EXPECT_EQ(peak(out, 0, 144000, 6000), 0.0);
    }
}

TEST_F(WavFormats, AReadErrorEndsTheSourceOnly)
{
    // The file shrinks under the player (a stick pulled): that source ends, silently, once the
    // audio read before the failure has played; the mix and the other source go on. The files
    // are longer than what the read-ahead holds, so the failure is met while playing.
    const QString victim = ffmpegTone(s_dir->path(), "victim.wav", ToneExpr, 10.0);
    const QString other = ffmpegTone(s_dir->path(), "other.wav", ToneExpr, 10.0);
    // Decoded before the file is cut, as the reference must hold all of it.
    const std::vector<float> reference = decodeFile(victim);
    Engine engine;
    const audio::Handle mixer = engine.createMixer(48000, 2);
    const audio::Handle a = engine.openFile(victim);
    const audio::Handle b = engine.openFile(other);
    ASSERT_TRUE(engine.addSource(mixer, a) && engine.addSource(mixer, b));
    ASSERT_TRUE(engine.setMatrix(a, {1.0f, 0.0f}) && engine.setMatrix(b, {0.0f, 1.0f}));
    // Fills the read-ahead first, so that held is what the source can still play without the file.
    ASSERT_TRUE(engine.settle());
    const qint64 held = engine.bufferedFrames(a);
    ASSERT_GT(held, 48000);
    // Were all 480000 frames buffered, the cut would go unnoticed and the test would prove
    // nothing.
    ASSERT_LT(held, 480000);
    // 1000 bytes hold fewer than 500 frames of 16-bit mono, far short of where the read-ahead has
    // to continue.
    ASSERT_TRUE(QFile::resize(victim, 1000));
    ASSERT_TRUE(engine.play(mixer));
    const std::vector<float> out = render(engine, 480000);
    const qint64 end = engine.sourcePosition(a);
    // The exact end is not fixed, as it depends on where the read-ahead meets the cut. It must lie
    // at or after the held frames and before the full length.
    EXPECT_GE(end, held);
    EXPECT_LT(end, 480000);
    EXPECT_EQ(engine.sourcePosition(b), 480000);
    EXPECT_EQ(engine.mixPosition(mixer), 480000);
    for (qint64 i = 0; i < end; i += 997)
        ASSERT_EQ(out[size_t(2 * i)], reference[size_t(i)]) << i;
    EXPECT_EQ(peak(out, 0, end, 480000 - end), 0.0);
    EXPECT_GT(peak(out, 1, 0, 480000), 0.5);
    // An ended source is no underrun.
    EXPECT_EQ(engine.underrunFrames(), 0);
}

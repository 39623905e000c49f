// The wave analysis: duration, wave-point JSON, click decisions, decoded time, bad input and
// runs on plain threads.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "OTrack.h"
#include "WaveParser.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtEndian>

#include <thread>

namespace {

using namespace AudioFixtures;

// Runs the wave analysis at two levels: whole files through OTrack::generateWavePoints, and
// hand-made buffers straight into WaveParser. The file tests render their input into the test's
// temporary folder and check the returned pair of seconds and click decision, the completed flag,
// the JSON file and the log. The buffer tests need no files or database. Where they check points,
// they set the estimated duration before the first buffer, because it decides how many frames are
// averaged into one point.
class WaveAnalysis : public LibraryTest
{
protected:
    QString file(const QString &name) const { return m_tmp.path() + QStringLiteral("/audio/") + name; }
};

TEST_F(WaveAnalysis, ASineOfTwoAndAHalfMinutesGivesTwoThousandPointsAndNoClick)
{
    const QString wav = file(QStringLiteral("s.wav"));
    ASSERT_TRUE(sine(wav, 150, 48000, QStringLiteral("pcm_s24le")));
    const QString json = file(QStringLiteral("s.json"));
    // Opened before the analysis, as the decision is logged during the call.
    LogCapture log;

    // Starts false, so a true afterwards must have been set by the call.
    bool completed = false;
    const QPair<quint32, bool> result = OTrack::generateWavePoints(wav, json, &completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(result.first, 150u);
    EXPECT_FALSE(result.second);
    EXPECT_TRUE(log.contains(QStringLiteral("detected as click=false")));

    const QByteArray text = readAll(json);
    ASSERT_TRUE(text.startsWith("{\"wavepoints\":[{")) << text.left(80).toStdString();
    EXPECT_TRUE(text.endsWith("}\n"));
    // The JSON is compact and on one line: the only line break is the last character, and there
    // are no spaces.
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_FALSE(text.contains(' '));
    const QJsonArray points = QJsonDocument::fromJson(text).object()["wavepoints"].toArray();
    ASSERT_EQ(points.size(), 2000);
    // The first two points, one in the middle and the last, so that a drift in the times would
    // show.
    for (qsizetype i : {qsizetype(0), qsizetype(1), qsizetype(1000), qsizetype(1999)}) {
        const QJsonObject point = points[i].toObject();
        // 150 s over 2000 points is 75 ms a point, which is 3600 frames at 48 kHz. The last point,
        // index 1999, starts at 149925 ms.
        EXPECT_EQ(point["t"].toInteger(), 75 * i);
        // ffmpeg's sine has amplitude 1/8: each half wave averages 1/(8 pi) over a batch.
        EXPECT_NEAR(point["p"].toDouble(), 0.0398, 0.0005);
        EXPECT_NEAR(point["n"].toDouble(), 0.0398, 0.0005);
    }
}

// One input format for the click test. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores and must be unique in the list.
struct Variant
{
    const char *name;
    int sampleRate;
    const char *codec;
};

// Adds the parameter to the file fixture, so the test body runs once for each Variant with a fresh
// set-up.
class ClickDecision : public WaveAnalysis, public ::testing::WithParamInterface<Variant>
{
};

// 10 ms bursts of 1 kHz every 500 ms over silence, the first beat of each bar a little louder,
// as a metronome plays them. (Bursts all exactly alike would each be the loudest block, which the
// click test puts into no bin: such a file is not judged a click.)
const char clickSource[] = "aevalsrc=sin(2*PI*1000*t)*lt(mod(t\\,0.5)\\,0.01)*if(lt(mod(t\\,2)\\,0.5)\\,0.6\\,0.55):s=%1";

TEST_P(ClickDecision, OnlyTheClickIsJudgedAClick)
{
    const Variant v = GetParam();
    // Output options shared by the click and the noise: one channel in the codec under test.
    const QStringList output{QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
                             QString::fromLatin1(v.codec)};
    const QString click = file(QStringLiteral("click.wav"));
    const QString pink = file(QStringLiteral("pink.wav"));
    const QString quiet = file(QStringLiteral("quiet.wav"));
    // At 48 kHz a burst is 480 samples holding ten cycles. One beat in four has amplitude 0.6 and
    // the other three 0.55, and 30 s hold 60 bursts.
    ASSERT_TRUE(render(click, QString::fromLatin1(clickSource).arg(v.sampleRate), 30, output));
    // Steady noise is as loud as a click but has no gaps, and the silence below has gaps but no
    // bursts. Neither may pass as a click.
    ASSERT_TRUE(render(pink, QStringLiteral("anoisesrc=color=pink:amplitude=0.5:r=%1").arg(v.sampleRate), 30, output));
    ASSERT_TRUE(silence(quiet, 30, v.sampleRate, QString::fromLatin1(v.codec)));

    LogCapture log;
    for (const auto &[path, expected] : {std::pair{click, true}, std::pair{pink, false}, std::pair{quiet, false}}) {
        bool completed = false;
        // The JSON name is the whole audio name plus a suffix, as in click.wav.json, so the three
        // runs do not overwrite each other's files.
        const QPair<quint32, bool> result = OTrack::generateWavePoints(path, path + QStringLiteral(".json"), &completed);
        EXPECT_TRUE(completed) << path.toStdString();
        EXPECT_EQ(result.first, 30u) << path.toStdString();
        EXPECT_EQ(result.second, expected) << path.toStdString();
    }
    // One capture covers the three runs, so exactly one line may report a click.
    EXPECT_EQ(log.matching(QStringLiteral("detected as click=true")).size(), 1) << log.lines().join('\n').toStdString();
    // value(0) gives an empty string when nothing matched, so the check fails cleanly instead of
    // reading past the list.
    EXPECT_TRUE(log.matching(QStringLiteral("detected as click=true")).value(0).startsWith(QStringLiteral("WaveParse.click|")));
}

// The last entry repeats the 24-bit format at another rate, so the decision must not depend on 48
// kHz. The function at the end names the runs after the variants instead of by number.
INSTANTIATE_TEST_SUITE_P(Formats, ClickDecision,
                         ::testing::Values(Variant{"Int16", 48000, "pcm_s16le"}, Variant{"Int24", 48000, "pcm_s24le"},
                                           Variant{"Float32", 48000, "pcm_f32le"},
                                           Variant{"Rate44100", 44100, "pcm_s24le"}),
                         [](const ::testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

// Builds a mono buffer in which one value is one frame, so its length in seconds is the number of
// values divided by the sample rate.
QAudioBuffer int32Buffer(const QList<qint32> &values, int sampleRate)
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int32);
    format.setChannelCount(1);
    format.setSampleRate(sampleRate);
    // The bytes may start uninitialised because the loop below writes all of them.
    QByteArray bytes(values.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i)
        qToLittleEndian<qint32>(values[i], bytes.data() + i * 4);
    return QAudioBuffer(bytes, format);
}

TEST(WaveParserBuffers, DecodedTimePastThirtyTwoBitsOfMicrosecondsIsKept)
{
    // 4400 s of audio in 44 buffers of one frame a second: past 2^32 microseconds (4295 s).
    WaveParser parser;
    // 100 frames at a rate of 1 make 100 s a buffer, and 44 of them 4400 s.
    for (int i = 0; i < 44; ++i)
        parser.takeBuffer(int32Buffer(QList<qint32>(100, 0), 1));
    // A 32-bit count would have wrapped around to 105032704 microseconds, about 105 s.
    EXPECT_EQ(parser.getDecodedTime(), 4400000000ull);
    // No duration was set beforehand, so the 4400 s read after the end come from the decoded time.
    parser.onDone();
    EXPECT_TRUE(parser.isComplete());
    EXPECT_EQ(parser.getDuration(), 4400u);
}

TEST(WaveParserBuffers, BatchesAverageThePositiveAndNegativePartsCutToFiveDecimals)
{
    // Two seconds of estimate: batches of 48 values, points 1 ms apart.
    WaveParser parser;
    // 2 s at 48 kHz are 96000 frames; over 2000 points that is 48 a batch. It must be set before
    // the first buffer arrives.
    parser.setDuration(2);
    QList<qint32> values(48, -1073741824); // -0.5
    // Scaled from the range -1 to 1 up to 32 bits; the point keeps five decimals of it, 0.98765.
    values += QList<qint32>(48, qint32(0.987654321 * 2147483647.0));
    values += QList<qint32>(10, 5); // less than a batch: pending
    parser.takeBuffer(int32Buffer(values, 48000));
    // The first batch is negative throughout, so p is 0 and n holds the size of the negative part
    // without its sign. The keys appear in alphabetical order because a QJsonObject sorts them.
    EXPECT_EQ(parser.getJson(),
              QStringLiteral("{\"wavepoints\":[{\"n\":0.5,\"p\":0,\"t\":0},{\"n\":0,\"p\":0.98765,\"t\":1}]}"));

    // Buffers without channels or samples are skipped.
    parser.takeBuffer(QAudioBuffer(QByteArray(64, '\1'), QAudioFormat()));
    parser.takeBuffer(int32Buffer({}, 48000));
    // Still two points: skipped buffers add nothing, and they do not push out the ten pending
    // values either.
    EXPECT_EQ(parser.getPoints().size(), 2);
}

TEST(WaveParserBuffers, BuffersOfEverySampleFormatAreReadOnTheSameScale)
{
    // The same half-scale value written in four sample formats gives the same point.
    const auto pointOf = [](QAudioFormat::SampleFormat sampleFormat, const QByteArray &oneValue) {
        QAudioFormat format;
        format.setSampleFormat(sampleFormat);
        // Two channels show that a batch counts frames and not single values.
        format.setChannelCount(2);
        format.setSampleRate(48000);
        QByteArray bytes;
        // 96 values are 48 frames, exactly one batch. If the channels were counted separately,
        // there would be two points.
        for (int i = 0; i < 2 * 48; ++i)
            bytes += oneValue;
        WaveParser parser;
        parser.setDuration(2);
        parser.takeBuffer(QAudioBuffer(bytes, format));
        return parser.getJson();
    };
    float half = 0.5f;
    const QByteArray asFloat(reinterpret_cast<const char *>(&half), 4);
    const QString expected = QStringLiteral("{\"wavepoints\":[{\"n\":0,\"p\":0.5,\"t\":0}]}");
    EXPECT_EQ(pointOf(QAudioFormat::Float, asFloat), expected);
    // The low byte comes first: 0x4000 is 16384, and 16384 / 32768 is 0.5. The 32-bit value below
    // works the same way, with 0x40000000 over 2^31.
    EXPECT_EQ(pointOf(QAudioFormat::Int16, QByteArray::fromHex("0040")), expected);
    EXPECT_EQ(pointOf(QAudioFormat::Int32, QByteArray::fromHex("00000040")), expected);
    // Unsigned 8-bit audio has its zero at 128: 0xc0 is 192, and (192 - 128) / 128 is 0.5.
    EXPECT_EQ(pointOf(QAudioFormat::UInt8, QByteArray::fromHex("c0")), expected);
}

// Patches a little-endian field of the chunk `chunk` of a WAV file at `offset` into its body.
bool patchChunk(const QString &path, const char *chunk, int offset, quint32 value, int size)
{
    QByteArray bytes = readAll(path);
    // Takes the first place where the name occurs, which is the chunk itself as long as the same
    // four letters do not appear earlier in the file.
    const qsizetype at = bytes.indexOf(chunk);
    if (at < 0)
        return false;
    // The body starts 8 bytes after the name, behind the name and the size field, so an offset of
    // -4 reaches the size. Bytes go out lowest first, and the patched range must lie inside the
    // file.
    for (int i = 0; i < size; ++i)
        bytes[at + 8 + offset + i] = char((value >> (8 * i)) & 0xff);
    return writeText(path, bytes);
}

TEST_F(WaveAnalysis, BadInputEndsAtOnceWithAnErrorAndNoFile)
{
    const QString wav = file(QStringLiteral("good.wav"));
    ASSERT_TRUE(sine(wav, 2, 48000, QStringLiteral("pcm_s24le")));
    const QByteArray good = readAll(wav);

    const QString noise = file(QStringLiteral("noise.wav"));
    QByteArray random(200000, '\0');
    // A fixed formula instead of a random source, so the noise is the same in every run.
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + (i >> 3) * 104729) & 0xff);
    ASSERT_TRUE(writeText(noise, random));
    const QString empty = file(QStringLiteral("empty.wav"));
    ASSERT_TRUE(writeText(empty, QByteArray()));
    const QString zeroChannels = file(QStringLiteral("zero.wav"));
    ASSERT_TRUE(writeText(zeroChannels, good));
    // Two bytes into the format chunk stands the number of channels, here set to 0.
    ASSERT_TRUE(patchChunk(zeroChannels, "fmt ", 2, 0, 2));
    const QString lyingFrames = file(QStringLiteral("frames.wav"));
    ASSERT_TRUE(writeText(lyingFrames, good));
    // Twelve bytes into the format chunk stands the size of a frame. One channel of 24 bits needs
    // 3 bytes, and the header now claims 1.
    ASSERT_TRUE(patchChunk(lyingFrames, "fmt ", 12, 1, 2));
    const QString headerOnly = file(QStringLiteral("header.wav"));
    // Cut just before the data chunk: the format is sound, but there are no samples.
    ASSERT_TRUE(writeText(headerOnly, good.left(good.indexOf("data"))));
    const QString picture = file(QStringLiteral("picture.wav"));
    // A picture under an audio name, so the extension alone cannot decide how the file is read.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=blue:s=64x64"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        QStringLiteral("-f"), QStringLiteral("image2"), picture}));

    for (const QString &path : {noise, empty, zeroChannels, lyingFrames, headerOnly, picture}) {
        // A new capture for each path, so every bad file has to give its own warning.
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        // Starts true, so the failure must be written by the call and cannot be a leftover value.
        bool completed = true;
        const QString json = path + QStringLiteral(".json");
        const QPair<quint32, bool> result = OTrack::generateWavePoints(path, json, &completed);
        // Well inside the 90 s limit: nothing waits for a decoder that will never answer.
        EXPECT_LT(clock.elapsed(), 30000) << path.toStdString();
        EXPECT_FALSE(completed) << path.toStdString();
        EXPECT_FALSE(result.second);
        EXPECT_FALSE(QFile::exists(json)) << path.toStdString();
        EXPECT_FALSE(log.matching(QStringLiteral("OWavePoint.waveparser|warning|")).isEmpty()) << path.toStdString();
    }
}

TEST_F(WaveAnalysis, DataSizesThatLieAreHeldToTheFile)
{
    const QString wav = file(QStringLiteral("ten.wav"));
    ASSERT_TRUE(sine(wav, 10, 48000, QStringLiteral("pcm_s24le")));
    const QByteArray whole = readAll(wav);
    // Start of the samples, behind the 4 letters of the name and the 4 bytes of the size.
    const qsizetype data = whole.indexOf("data") + 8;

    const QString huge = file(QStringLiteral("huge.wav"));
    ASSERT_TRUE(writeText(huge, whole));
    // The size field now claims almost 4 GiB, while the file holds 10 s.
    ASSERT_TRUE(patchChunk(huge, "data", -4, 0xFFFFFFF0u, 4));
    const QString truncated = file(QStringLiteral("cut.wav"));
    // 3 s of 48000 frames at 3 bytes are 432000 bytes; the 2 more are no whole frame. The header
    // still promises 10 s.
    ASSERT_TRUE(writeText(truncated, whole.left(data + 3 * 48000 * 3 + 2))); // 3 s and a partial frame

    for (const auto &[path, seconds] : {std::pair{huge, 10u}, std::pair{truncated, 3u}}) {
        bool completed = false;
        // The length follows the bytes that are really there, 10 s and 3 s, and both runs count as
        // completed in spite of the wrong size.
        EXPECT_EQ(OTrack::generateWavePoints(path, path + QStringLiteral(".json"), &completed).first, seconds);
        EXPECT_TRUE(completed);
    }
}

TEST_F(WaveAnalysis, RunsOnAPlainThreadForFilesReadDirectlyAndThroughTheDecoder)
{
    const QString direct = file(QStringLiteral("direct.wav"));
    const QString decoded = file(QStringLiteral("decoded.flac"));
    ASSERT_TRUE(sine(direct, 5, 48000, QStringLiteral("pcm_s16le")));
    // The compressed file takes the way through the decoder, while the WAV above is read directly.
    ASSERT_TRUE(sine(decoded, 5, 44100, QStringLiteral("flac")));

    QPair<quint32, bool> first;
    QPair<quint32, bool> second;
    bool firstDone = false;
    bool secondDone = false;
    // The HTTP server's workers are threads Qt did not start.
    std::thread worker([&] {
        first = OTrack::generateWavePoints(direct, direct + QStringLiteral(".json"), &firstDone);
        // Runs after the first on the same thread, so the decoder also has to work there without
        // an event loop started by Qt.
        second = OTrack::generateWavePoints(decoded, decoded + QStringLiteral(".json"), &secondDone);
    });
    // The results are filled through references, so they may be read only once the thread has
    // ended.
    worker.join();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(first.first, 5u);
    EXPECT_EQ(second.first, 5u);
    // The resampled file lacks a fraction of a millisecond: its last partial batch is dropped.
    const qsizetype points = QJsonDocument::fromJson(readAll(decoded + QStringLiteral(".json")))["wavepoints"].toArray().size();
    // 5 s over 2000 points are 2.5 ms each. If the audio ends a little early, the last batch stays
    // incomplete and 1999 points remain.
    EXPECT_GE(points, 1999);
    EXPECT_LE(points, 2000);
}

} // namespace

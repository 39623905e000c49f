/*
 * Turns an audio file into a list of wave points and decides whether it sounds like a click track.
 * setSource() clears the state and probes the file, then either reads WAV pieces from the event
 * loop or starts the audio decoder. Both paths convert to mono 32-bit values and call
 * takeValues(), addFrames() and processBatch() in that order. A run ends in onDone() or fail(),
 * which both set ended and emit finish; complete is true only after onDone(). A failure can emit
 * finish inside setSource(), so connect to it first.
 */
#include "WaveParser.h"

#include "MediaTools.h"
#include "PcmWav.h"

#include <QAudioBuffer>
#include <QAudioFormat>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

Q_LOGGING_CATEGORY(lcWaveParser, "OWavePoint.waveparser")
Q_LOGGING_CATEGORY(lcWaveClick, "WaveParse.click")

namespace {

// Values of one second as the overview counts them, and the values of one RMS block (50 ms).
constexpr quint64 valuesPerSecond = 48000;
constexpr int rmsBlock = 2400;
// Bytes the estimate counts for one second (48 kHz, 24-bit, mono).
constexpr qint64 bytesPerSecond = 144000;
// Raw values of this magnitude or less count as silence in the RMS blocks.
constexpr qint32 silence = 15;
constexpr double int32Peak = 2147483647.0;
// A WAV file is read in pieces of about this size, one per turn of the event loop, so that the
// caller's time limit can stop a read from a slow volume.
constexpr qint64 chunkBytes = 1 << 20;

// Fills only the fields that the sample conversion uses; rate, offset and frame count stay 0.
PcmWav::Layout layoutOf(const QAudioFormat &format)
{
    PcmWav::Layout layout;
    layout.channels = format.channelCount();
    layout.bytesPerSample = format.bytesPerSample();
    layout.blockAlign = format.bytesPerFrame();
    layout.isFloat = format.sampleFormat() == QAudioFormat::Float;
    return layout;
}

} // namespace

// The state of a direct WAV read, present only while one is under way. The byte buffer is kept
// between pieces to save allocations.
struct WaveParser::WavRead
{
    QFile file;
    PcmWav::Layout layout;
    qint64 framesLeft = 0;
    QByteArray bytes;
};

WaveParser::WaveParser(QObject *parent) : QObject(parent) {}

// Defined here, where WavRead is a complete type and can be deleted.
WaveParser::~WaveParser() = default;

void WaveParser::setSource(const QString &path)
{
    // The points are kept: a parser serves one file.
    pending.clear();
    rmsValues.clear();
    isClick = false;
    sumOfSquares = 0;
    largestRms = 0;
    blockCount = 0;
    source = path;
    const QFileInfo info(path);
    // A guess from the file size that sets the batch size while reading: 28,800,000 bytes count as
    // 200 s. onDone() replaces it with the decoded time.
    duration = quint32(std::min<qint64>(info.size() / bytesPerSecond, std::numeric_limits<quint32>::max()));
    decodedMicros = 0;
    framesAtRate = 0;
    rate = 0;
    ended = false;
    complete = false;

    if (!info.isFile()) {
        fail(QStringLiteral("No audio file %1").arg(path));
        return;
    }
    wav = std::make_unique<WavRead>();
    wav->file.setFileName(path);
    if (!wav->file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot open %1: %2").arg(path, wav->file.errorString()));
        return;
    }
    QString problem;
    switch (PcmWav::probe(wav->file, info.size(), wav->layout, problem)) {
    case PcmWav::Probe::Readable:
        if (!problem.isEmpty())
            qCWarning(lcWaveParser) << path << problem;
        wav->framesLeft = wav->layout.frameCount;
        if (!wav->file.seek(wav->layout.dataOffset)) {
            fail(QStringLiteral("Cannot read %1: %2").arg(path, wav->file.errorString()));
            return;
        }
        // Queued, so that the first piece is read only after setSource() has returned to the
        // caller.
        QMetaObject::invokeMethod(this, &WaveParser::readWavChunk, Qt::QueuedConnection);
        return;
    case PcmWav::Probe::Malformed:
        fail(QStringLiteral("%1 is not a readable WAV file: %2").arg(path, problem));
        return;
    case PcmWav::Probe::Unsupported:
        qCDebug(lcWaveParser) << "Decoding" << path << "through the audio decoder:" << problem;
        // Closes the file; startDecoder() opens it again by its path.
        wav.reset();
        break;
    case PcmWav::Probe::NotWav: {
        wav.reset();
        // The decoder of this Qt reports nothing at all for a file it cannot open, so a file
        // without audio would hold the caller until its limit: ask ffprobe first.
        const QString ffprobe = MediaTools::toolPath(QStringLiteral("ffprobe"));
        if (!QFileInfo(ffprobe).isExecutable()) {
            qCWarning(lcWaveParser) << "Cannot check" << path << "for audio: no" << ffprobe;
            break;
        }
        const MediaTools::Result probed = MediaTools::runProgram(
            ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                      QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream=channels"),
                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        bool hasAudio = false;
        // The tool prints one channel count per audio stream. An empty or unreadable line converts
        // to 0 and so does not count as audio.
        for (const QByteArray &line : probed.output.split('\n'))
            hasAudio = hasAudio || line.trimmed().toInt() > 0;
        if (!probed.ok || !hasAudio) {
            fail(QStringLiteral("No audio stream in %1 %2").arg(path, QString::fromUtf8(probed.errors.trimmed())));
            return;
        }
        break;
    }
    }
    startDecoder();
}

void WaveParser::startDecoder()
{
    decoder = new QAudioDecoder(this);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int32);
    format.setChannelCount(1);
    // The rate matters beyond this class's conversion: batches and RMS blocks count values on the
    // basis of 48000 a second.
    format.setSampleRate(int(valuesPerSecond));
    decoder->setAudioFormat(format);
    connect(decoder, &QAudioDecoder::bufferReady, this, &WaveParser::onBufferReady);
    connect(decoder, &QAudioDecoder::finished, this, &WaveParser::onDone);
    // The overload must be named because error is both a getter and a signal of QAudioDecoder.
    connect(decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, &WaveParser::say_error);
    decoder->setSource(QUrl::fromLocalFile(source));
    decoder->start();
}

void WaveParser::readWavChunk()
{
    // A queued call can still arrive after the run has ended and the read state is gone.
    if (ended || !wav)
        return;
    const PcmWav::Layout &layout = wav->layout;
    // For 24-bit mono this is 1048576 / 3 = 349525 frames. The minimum of one frame keeps the read
    // advancing whatever the frame size.
    const qint64 frames = std::min(wav->framesLeft, std::max<qint64>(1, chunkBytes / layout.blockAlign));
    if (frames > 0) {
        const qint64 bytes = frames * layout.blockAlign;
        wav->bytes.resize(bytes);
        // The probe limited the frame count to what the file holds, so a short read means an error
        // or a file that has shrunk since.
        if (wav->file.read(wav->bytes.data(), bytes) != bytes) {
            fail(QStringLiteral("Reading %1 failed: %2").arg(source, wav->file.errorString()));
            return;
        }
        scratch.resize(size_t(frames));
        PcmWav::toMonoInt32(layout, wav->bytes.constData(), frames, scratch.data());
        takeValues(scratch.data(), frames);
        addFrames(frames, layout.sampleRate);
        processBatch(false);
        wav->framesLeft -= frames;
    }
    if (wav->framesLeft > 0) {
        QMetaObject::invokeMethod(this, &WaveParser::readWavChunk, Qt::QueuedConnection);
        return;
    }
    // Closes the file before finish is emitted. The layout reference above points into this object
    // and must not be used from here on.
    wav.reset();
    onDone();
}

void WaveParser::onBufferReady()
{
    // The decoder may still deliver a buffer after the run has failed.
    if (!decoder || ended)
        return;
    const QAudioBuffer buffer = decoder->read();
    if (buffer.isValid())
        takeBuffer(buffer);
}

void WaveParser::takeBuffer(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    // A buffer without channels or samples says nothing, and its frames cannot be counted.
    if (!format.isValid() || format.bytesPerFrame() <= 0)
        return;
    const qsizetype frames = buffer.frameCount();
    // A buffer that claims more frames than its bytes hold is skipped, as the conversion would
    // read past its end.
    if (frames <= 0 || qint64(frames) * format.bytesPerFrame() > buffer.byteCount())
        return;
    scratch.resize(size_t(frames));
    PcmWav::toMonoInt32(layoutOf(format), buffer.constData<char>(), frames, scratch.data());
    takeValues(scratch.data(), frames);
    addFrames(frames, format.sampleRate());
    processBatch(false);
}

void WaveParser::takeValues(const qint32 *values, qsizetype count)
{
    // Appends the values, scaled to about -1 to 1, to those left from the last call. The write
    // pointer is taken after the resize, which may move the storage.
    const size_t first = pending.size();
    pending.resize(first + size_t(count));
    double *into = pending.data() + first;
    // Kept in locals: the compiler cannot keep members in registers while writing through `into`.
    double sum = sumOfSquares;
    int inBlock = blockCount;
    for (qsizetype i = 0; i < count; ++i) {
        const qint32 raw = values[i];
        const double v = raw / int32Peak;
        into[i] = v;
        // Values from -15 to 15 add nothing to the sum, but they still count towards the length of
        // the block below.
        if (raw > silence || raw < -silence)
            sum += v * v;
        // The sum and the count are carried over between calls, so blocks do not depend on buffer
        // sizes. An incomplete block at the end of the file gives no RMS value.
        if (++inBlock == rmsBlock) {
            const double rms = std::sqrt(sum / rmsBlock);
            rmsValues.push_back(rms);
            largestRms = std::max(largestRms, rms);
            sum = 0;
            inBlock = 0;
        }
    }
    sumOfSquares = sum;
    blockCount = inBlock;
}

void WaveParser::addFrames(qint64 frames, int sampleRate)
{
    if (sampleRate <= 0 || frames <= 0)
        return;
    // At a change of rate the time so far is fixed in microseconds, and this must happen before
    // the counter and rate are replaced. 48000 frames at 48000 Hz and then 22050 at 44100 Hz give
    // 1,000,000 + 500,000.
    if (sampleRate != rate) {
        decodedMicros = getDecodedTime();
        framesAtRate = 0;
        rate = sampleRate;
    }
    framesAtRate += quint64(frames);
}

quint64 WaveParser::getDecodedTime() const
{
    // Counted in frames rather than summed buffer by buffer, so that no microsecond is lost to
    // rounding at each buffer.
    return decodedMicros + (rate > 0 ? framesAtRate * 1000000 / quint64(rate) : 0);
}

// Averages whole batches of pending values into points, aiming at 2000 for the estimated length.
// For 200 s there are 9,600,000 values, so a batch has 4800 and the step is 100: the points lie at
// 0, 100, 200 and so on, in milliseconds.
void WaveParser::processBatch(bool final)
{
    const quint64 estimated = quint64(duration) * valuesPerSecond;
    const quint64 batch = estimated / 2000;
    const quint64 step = estimated / 96000;
    if (pending.size() < batch)
        return;
    // Happens only when the duration is 0, as a single second already gives 48000 / 2000 = 24.
    // Returning here also prevents a division by zero below.
    if (batch == 0) {
        qCWarning(lcWaveParser) << "Batch size is zero!";
        return;
    }
    // With 10000 values pending and batches of 4800, 9600 are used and 400 wait for the next call.
    const size_t used = final ? pending.size() : pending.size() / batch * batch;
    double positive = 0;
    double negative = 0;
    quint64 inBatch = 0;
    for (size_t i = 0; i < used; ++i) {
        const double v = pending[i];
        if (v >= 0)
            positive += v;
        else
            negative += v;
        // Both sums are divided by the full batch, not by the number of values of their sign, and
        // the negative mean is stored without its sign: 0.5, -0.5, 0.5, -0.5 give 0.25 and 0.25.
        if (++inBatch == batch) {
            points.append(OWavePoint(quint32(step * quint64(points.size())), positive / double(batch),
                                     -negative / double(batch)));
            positive = 0;
            negative = 0;
            inBatch = 0;
        }
    }
    // Values after the last whole batch of a final call are dropped.
    pending.erase(pending.begin(), pending.begin() + qsizetype(used));
}

void WaveParser::onDone()
{
    // A finished signal that comes after a failure must not turn the run into a success.
    if (ended)
        return;
    // Whole seconds of the decoded time, counted to the nearest millisecond first: the decoder's
    // resampler keeps back a fraction of a millisecond at the end of a file it converts, which
    // would otherwise cost a file of exactly 200 s a whole second.
    const quint64 millis = (getDecodedTime() + 500) / 1000;
    // 199,999,700 microseconds round to 200,000 ms and so give 200 s. This is set before the final
    // processBatch(), which takes its batch size from it.
    duration = quint32(std::min<quint64>(millis / 1000, std::numeric_limits<quint32>::max()));
    processBatch(true);
    detectClick();
    complete = true;
    // Set before the signal, so that the receiver sees the final state.
    ended = true;
    emit finish();
}

void WaveParser::say_error(QAudioDecoder::Error)
{
    fail(decoder ? decoder->errorString() : QStringLiteral("decoder error"));
}

void WaveParser::fail(const QString &message)
{
    // The first end of a run counts; later errors are neither logged nor signalled.
    if (ended)
        return;
    qCWarning(lcWaveParser) << message;
    wav.reset();
    if (decoder)
        decoder->stop();
    ended = true;
    emit finish();
}

// Judges by loudness alone, using the RMS blocks of 50 ms. A histogram of the blocks relative to
// the loudest one must show mostly very quiet and very loud blocks, the autocorrelation must fall
// off as it does for short separate beats, and no silence may last too long. All six conditions
// have to hold.
void WaveParser::detectClick()
{
    const qsizetype n = qsizetype(rmsValues.size());
    std::array<qint64, 16> counts{};
    qint64 run = 0;
    qint64 longestQuiet = 0;
    for (const double rms : rmsValues) {
        int bin = 0;
        // In a silent track every block goes into bin 0, which avoids dividing by zero.
        if (largestRms != 0) {
            // The first bin whose upper edge (j + 1) / 16 lies above the ratio; the loudest
            // block itself (ratio 1.0) falls into none.
            const double ratio = rms / largestRms;
            bin = -1;
            for (int j = 0; j < 16; ++j) {
                // A ratio of 0.5 goes into bin 8, the first whose upper edge, 0.5625, lies above
                // it.
                if ((j + 1) * 0.0625 > ratio) {
                    bin = j;
                    break;
                }
            }
        }
        if (bin >= 0)
            ++counts[size_t(bin)];
        // Counts neighbouring blocks in the quietest bin. The loudest block, with bin -1, neither
        // extends nor ends a run.
        if (bin == 0)
            longestQuiet = std::max(longestQuiet, ++run);
        else if (bin > 0)
            run = 0;
    }

    std::array<int, 16> ranking;
    std::iota(ranking.begin(), ranking.end(), 0);
    // Orders the bins by how many blocks they hold. The stable sort puts the lower bin first when
    // counts are equal, so the result is repeatable.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [&counts](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
    const bool quietLeads = ranking[0] == 0 || ranking[1] == 0;
    // Bins 14 and 15 hold ratios from 0.875 to just below 1; one of them must be among the three
    // fullest.
    const bool loudAmongFirst = std::any_of(ranking.begin(), ranking.begin() + 3, [](int b) { return b >= 14; });
    // Adds bins 3 to 12, the ratios from 0.1875 to just below 0.8125.
    const qint64 middle = std::accumulate(counts.begin() + 3, counts.begin() + 13, qint64(0));
    // Integer division comes first: 4050 blocks allow 40 * 25 = 1000 in the middle, and fewer than
    // 100 blocks allow none.
    const bool fewMiddle = middle <= (n / 100) * 25;

    // Compares the loudness curve with itself shifted by 0 to 49 blocks, up to 2.45 s. Shifts
    // beyond the end of a short track give 0.
    std::array<float, 50> correlation{};
    for (qsizetype k = 0; k < 50; ++k) {
        double sum = 0;
        for (qsizetype l = 0; l + k < n; ++l)
            sum += rmsValues[size_t(l)] * rmsValues[size_t(l + k)];
        correlation[size_t(k)] = float(sum);
    }
    double norm = 0;
    for (const float c : correlation)
        norm = std::max(norm, double(c));
    bool periodic = false;
    bool lowMean = false;
    // For a silent or empty track both flags stay false, so it is not taken for a click.
    if (norm > 0) {
        int low = 0;
        double total = 0;
        for (float &c : correlation) {
            c = float(double(c) / norm);
            low += c <= 0.25f ? 1 : 0;
            total += c;
        }
        // More than half of the 50 shifts must have fallen to a quarter of the peak or less.
        periodic = low >= 26;
        lowMean = total / 50 < 0.4;
    }
    // 240 blocks of 50 ms are 12 s.
    const bool shortSilences = longestQuiet <= 240;

    isClick = quietLeads && loudAmongFirst && fewMiddle && periodic && lowMean && shortSilences;
    qCDebug(lcWaveClick) << QStringLiteral("Track %1 detected as click=%2")
                                .arg(QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath()).toString(),
                                     isClick ? QStringLiteral("true") : QStringLiteral("false"));
}

// After a failure this still returns the points made before it, so check the completion state if a
// partial list will not do.
QString WaveParser::getJson() const
{
    QJsonArray array;
    for (const OWavePoint &point : points)
        array.append(point.toJsonObject());
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("wavepoints"), array}}).toJson(QJsonDocument::Compact));
}

// Returns 0 for an invalid or unlisted format, so a caller that divides by the result has to test
// it first.
double WaveParser::getPeakValue(const QAudioFormat &format)
{
    if (!format.isValid())
        return 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        return 255;
    case QAudioFormat::Int16:
        return 32767;
    case QAudioFormat::Int32:
        return 2147483647;
    case QAudioFormat::Float:
        return 1.00003;
    default:
        return 0;
    }
}

#pragma once

#include "OWavePoint.h"

#include <QAudioDecoder>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QAudioBuffer;
class QAudioFormat;
class QFile;

// Decodes one audio file and computes its duration in whole seconds, a waveform overview of
// about 2000 points and whether it is a click track.
//
// Values are taken on one scale whatever the source: signed 32-bit samples of one channel at
// 48 kHz (the decoder is asked for that format; a buffer in another format is converted from
// its own format), so the silence gate and the click test do not depend on how the file was
// written. PCM and 32-bit float WAV files at 48 kHz, the device's own track files, are read
// straight from the file; every other file goes through the platform's audio decoder.
//
// The parser runs on the thread that creates it and needs an event loop there (a local
// QEventLoop on a worker is enough). It has no time limit of its own: the caller runs its loop
// until `finish` or its own limit. `finish` may come from within setSource (a file that cannot
// be read), so callers look at hasEnded() before they start their loop. A parser serves one file.
class WaveParser : public QObject
{
    Q_OBJECT

public:
    explicit WaveParser(QObject *parent = nullptr);
    ~WaveParser() override;

    // Estimates the duration from the file size (144000 bytes a second) and starts decoding.
    void setSource(const QString &path);

    // Seconds: the estimate until the whole file is decoded, the decoded length after.
    quint32 getDuration() const { return duration; }
    void setDuration(quint32 seconds) { duration = seconds; }
    // The points so far as compact wave-point JSON: {"wavepoints":[{"t":..,"p":..,"n":..},..]}.
    QString getJson() const;
    const QList<OWavePoint> &getPoints() const { return points; }
    // Microseconds decoded so far.
    quint64 getDecodedTime() const;

    // True once `finish` has been emitted; complete only when the whole file was decoded.
    bool hasEnded() const { return ended; }
    bool isComplete() const { return complete; }

    // Peak value of a sample format (0 for a format that is not valid).
    static double getPeakValue(const QAudioFormat &format);
    // Turns pending values into points; with `final` every pending value is used.
    void processBatch(bool final);
    // The click test on the RMS values; sets isClick and logs the decision.
    void detectClick();

    // Takes one decoded buffer: its frames, read from the buffer's own format, and its length.
    void takeBuffer(const QAudioBuffer &buffer);

    // The click judgement of the finished run.
    bool isClick = false;

signals:
    void finish();

public slots:
    void onBufferReady();
    // The decoder has finished the file.
    void onDone();
    void say_error(QAudioDecoder::Error error);

private:
    void startDecoder();
    void readWavChunk();
    void takeValues(const qint32 *values, qsizetype count);
    void addFrames(qint64 frames, int sampleRate);
    void fail(const QString &message);

    QAudioDecoder *decoder = nullptr;
    QString source;
    std::vector<double> pending;
    QList<OWavePoint> points;
    quint32 duration = 0;
    std::vector<double> rmsValues;
    double sumOfSquares = 0;
    double largestRms = 0;
    int blockCount = 0;
    // Decoded time: whole microseconds of earlier rates plus frames at the current rate.
    quint64 decodedMicros = 0;
    quint64 framesAtRate = 0;
    int rate = 0;
    bool ended = false;
    bool complete = false;

    // Direct reading of a PCM WAV file.
    struct WavRead;
    std::unique_ptr<WavRead> wav;
    std::vector<qint32> scratch;
};

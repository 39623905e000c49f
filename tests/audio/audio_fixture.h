#pragma once

#include "AudioEngine.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace audiotest {

struct RunResult
{
    int code = -1;
    QByteArray out; // stdout and stderr merged
};

RunResult run(const QString& program, const QStringList& args, int timeoutMs = 60000,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// Writes a mono 48 kHz WAV with ffmpeg from an aevalsrc expression; extra output arguments
// (codec and so on) go after the input. Answers the path.
QString ffmpegTone(const QString& dir, const QString& name, const QString& expr, double seconds,
                   const QStringList& outArgs = {"-c:a", "pcm_s16le"});

// Every frame of a file, decoded by our reader (interleaved).
std::vector<float> decodeFile(const QString& path, audio::SourceInfo* info = nullptr);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// RMS in dBFS of one channel of interleaved stereo frames [first, first + count).
double rmsDb(const std::vector<float>& stereo, int channel, qint64 first, qint64 count);
double peak(const std::vector<float>& stereo, int channel, qint64 first, qint64 count);

// Renders `frames` stereo frames through the seam, letting the read-ahead fill every buffer
// before each block: the result is what a render with the disk always in time would give.
std::vector<float> render(audio::Engine& engine, qint64 frames);

} // namespace audiotest

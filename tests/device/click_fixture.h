#pragma once

#include "ClickGenerator.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace clicktest {

QJsonDocument json(const QByteArray& text);
// Beats every `step` seconds from `first`, numbered 1..perBar when perBar > 0.
QByteArray beats(double first, double step, int count, int perBar, const QByteArray& extra = {});

// The file's samples as floats (mono), read by the audio layer's reader.
std::vector<float> samples(const QString& path);

// Where sound starts after at least 9.5 ms below 0.001 (or at the start of the file).
std::vector<qint64> onsets(const std::vector<float>& x);

double peakDb(const std::vector<float>& x, qint64 from, qint64 count);

struct Probe
{
    QString codec;
    int rate = 0;
    int channels = 0;
};
Probe ffprobe(const QString& path);

} // namespace clicktest

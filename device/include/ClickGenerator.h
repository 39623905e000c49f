#pragma once

#include "ClickTrackResult.h"

#include <QJsonDocument>
#include <QString>
#include <QVector>

class QIODevice;

// The click-track generator: beats (the JSON document of device/README.md) to a mono 48 kHz
// 16-bit WAV of clicks with a count-in. Pure functions: no shared state, safe on any thread
// at once.
namespace click {

constexpr int Rate = 48000;
constexpr int MaxBeats = 100000;
constexpr int MaxSeconds = 3600;

enum class Sound { Brite, Clock, Cow, Kelvara, Sinus, Std };

struct Click
{
    qint64 sample = 0;
    bool accent = false;
};

struct Plan
{
    QVector<Click> clicks; // count-in first, then the song, in time order
    qint64 length = 0;     // samples: the last click plus one period
    qint64 offset = 0;     // how far the song is delayed, in samples
    int bars = 0;
    int pulses = 0;
    QString sign;
    quint32 bpm = 0;
};

// Reads and checks the document and places every click. False with a message naming the
// entry and the problem.
bool plan(const QJsonDocument& beats, int precount, int pulses, bool ignoreAccent, Plan* out,
          QString* message);

// Case-insensitive; an unknown name is KELVARA, and `known` tells.
Sound soundByName(const QString& name, bool* known = nullptr);

// One click, at most 50 ms, peak below -1 dBFS; the accented form is higher and louder.
QVector<float> sound(Sound sound, bool accent);

// Writes samples [0, min(plan.length, limit)) as a WAV file to an open, seekable device,
// in blocks. Answers false when the device fails.
bool render(const Plan& plan, Sound sound, QIODevice* device, qint64 limit = -1);

// The whole generator: plan, then render into `path` through a save file, so no half file is
// ever visible there and nothing is left behind on failure.
ClickTrackResult generateClickTrack(const QJsonDocument& beats, const QString& path,
                                    const QString& sound, int precount, int pulses,
                                    bool ignoreAccent);

} // namespace click

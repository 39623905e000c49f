#include "ClickGenerator.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace click {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Peaks: an accent is 4.6 dB above a plain click and stays below -1 dBFS.
constexpr double PlainPeak = 0.5;
constexpr double AccentPeak = 0.85;

struct Voice
{
    double ms;       // length
    double decayMs;  // exponential decay constant
    double freq;     // plain pitch; the accent is a fifth above
    double noise;    // share of noise
    int shape;       // 0 sine, 1 square-ish pair (bell), 2 triangle, 3 sine with a harmonic
    bool linearFade; // a smooth fade instead of the exponential decay
};

Voice voiceOf(Sound s)
{
    switch (s) {
    case Sound::Brite: return {30, 6, 2400, 0.0, 0, false};
    case Sound::Clock: return {20, 3, 3500, 0.6, 0, false};
    case Sound::Cow: return {50, 15, 562, 0.0, 1, false};
    case Sound::Kelvara: return {40, 12, 1000, 0.0, 3, false};
    case Sound::Sinus: return {50, 0, 880, 0.0, 0, true};
    case Sound::Std: return {35, 8, 1200, 0.0, 2, false};
    }
    return {40, 12, 1000, 0.0, 3, false};
}

double wave(int shape, double phase)
{
    switch (shape) {
    case 1: // two detuned square-ish partials, as a bell
        return std::tanh(3.0 * std::sin(phase)) + 0.7 * std::tanh(3.0 * std::sin(phase * 1.504));
    case 2: // triangle
        return 2.0 / Pi * std::asin(std::sin(phase));
    case 3: // sine with its octave
        return std::sin(phase) + 0.3 * std::sin(2.0 * phase);
    default:
        return std::sin(phase);
    }
}

} // namespace

Sound soundByName(const QString& name, bool* known)
{
    static const struct { const char* name; Sound sound; } names[] = {
        {"BRITE", Sound::Brite}, {"CLOCK", Sound::Clock}, {"COW", Sound::Cow},
        {"KELVARA", Sound::Kelvara}, {"SINUS", Sound::Sinus}, {"STD", Sound::Std},
    };
    for (const auto& n : names) {
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            if (known)
                *known = true;
            return n.sound;
        }
    }
    if (known)
        *known = false;
    return Sound::Kelvara;
}

QVector<float> sound(Sound s, bool accent)
{
    const Voice v = voiceOf(s);
    const int n = int(v.ms * Rate / 1000.0);
    const double freq = accent ? v.freq * 1.5 : v.freq;
    QVector<double> x(n);
    quint32 rng = 0x9E3779B9u ^ quint32(int(s) * 7919 + (accent ? 1 : 0));
    const int fadeIn = Rate / 2000;   // 0.5 ms
    const int fadeOut = Rate / 500;   // 2 ms, ending exactly at zero
    double top = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Rate;
        double env = v.linearFade ? std::pow(1.0 - double(i) / n, 2.0)
                                  : std::exp(-t * 1000.0 / v.decayMs);
        if (i < fadeIn)
            env *= double(i + 1) / fadeIn;
        if (i >= n - fadeOut)
            env *= double(n - 1 - i) / fadeOut;
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        const double noise = double(rng) / 2147483648.0 - 1.0;
        const double tone = wave(v.shape, 2.0 * Pi * freq * t);
        x[i] = env * ((1.0 - v.noise) * tone + v.noise * noise);
        top = std::max(top, std::fabs(x[i]));
    }
    const double scale = (accent ? AccentPeak : PlainPeak) / top;
    QVector<float> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = float(x[i] * scale);
    return out;
}

} // namespace click

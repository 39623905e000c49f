#include "TimeBase.h"

#include <climits>
#include <cmath>

namespace {

// Truncates toward zero and keeps the result within int.
int clampToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

} // namespace

int tempoTrascorsoDaiTick(const ExtractContext &ctx, int tick, const s_StreamData &stream)
{
    if (tick <= 0 || !stream.songTables)
        return 0;
    const s_SongTables &t = *stream.songTables;
    const int bars = t.bars;
    if (bars <= 0)
        return 0;

    int64_t tpqn = stream.outStream ? uint16_t(stream.outStream->tpqn) : 480;
    if (tpqn == 0)
        tpqn = 480;
    int tempoCount = int16_t(t.tempoCount);
    if (tempoCount > MAX_TEMPO_EV)
        tempoCount = MAX_TEMPO_EV;
    int sigCount = ctx._cntSongTickPerBar;
    if (sigCount > MAX_TICKPERBAR_EV)
        sigCount = MAX_TICKPERBAR_EV;

    double elapsed = 0.0;
    int64_t barStart = 0;
    int64_t bpm = 120;
    int64_t numerator = 4;
    int64_t beatLength = tpqn;
    int ti = 0;
    int si = 0;

    for (int b = 0; b < bars; ++b) {
        // Every entry up to this bar applies in order, the last one for a bar
        // holding: a bar named twice (a meter repeated in several tracks) must
        // not hold the walk back from the later entries.
        while (ti < tempoCount && t.tempo[ti].bar <= b) {
            bpm = t.tempo[ti].bpm;
            ++ti;
        }
        while (si < sigCount && ctx._SongTickPerBar[si].bar <= b) {
            beatLength = ctx._SongTickPerBar[si].beatLength;
            numerator = ctx._SongTickPerBar[si].numerator;
            ++si;
        }
        int64_t product = bpm * tpqn;
        if (product <= 0)
            product = 120 * tpqn; // a zero tempo never reaches the map; keep the default
        const double msPerTick = 60000.0 / double(product);
        const int64_t barLength = numerator * beatLength;
        if (barStart + barLength >= tick)
            return clampToInt(elapsed + double(tick - barStart) * msPerTick);
        elapsed += double(barLength) * msPerTick;
        barStart += barLength;
    }
    return clampToInt(elapsed);
}

int TempoTrascorso(int ticks, int a, int b)
{
    const float divisor = float(b) * float(a);
    if (divisor == 0.0f)
        return 0;
    return clampToInt(double(ticks) * 60000.0 / double(divisor));
}

int convertTicksTimeToMilliSeconds(int ticks, unsigned tpqn, unsigned bpm)
{
    const uint32_t divisor = uint32_t(tpqn) * uint32_t(bpm);
    if (divisor == 0)
        return 0;
    return clampToInt(double(ticks) * 60000.0 / double(divisor));
}

int convertMilliSecondsTimeToTicks(int ms, unsigned tpqn, unsigned bpm)
{
    return clampToInt(double(tpqn) * double(bpm) * double(ms) / 60000.0);
}

#pragma once
// Conversions between ticks and milliseconds.

#include "ExtractContext.h"

#include <cstdint>

// Milliseconds from the song start of a tick of the last normalised song: walks
// the tempo map and the time signatures bar by bar; entries take effect at the
// start of their bar, the last of several for one bar holding.
int tempoTrascorsoDaiTick(const ExtractContext &ctx, int tick, const s_StreamData &stream);

// ticks x 60000 / (b x a), the divisor formed in single precision, truncated.
int TempoTrascorso(int ticks, int a, int b);
// ticks x 60000 / (tpqn x bpm), truncated toward zero.
int convertTicksTimeToMilliSeconds(int ticks, unsigned tpqn, unsigned bpm);
// tpqn x bpm x ms / 60000, truncated.
int convertMilliSecondsTimeToTicks(int ms, unsigned tpqn, unsigned bpm);

#pragma once
// Sequence normalisation: walks one MIDI song (standard file or unpacked
// container), marks beats and bars, keeps the tempo map and part settings and
// hands text, chords, markers and SysEx to the collectors (ExtractHooks).

#include "ExtractContext.h"
#include "ExtractHooks.h"

#include <cstdint>

// Normalises data (a MIDI file or container, length bytes). mode MODE_NORMALISE
// (7) normalises; any other mode is the event cut. With countOnly nothing is
// stored in the output. Answers the bytes produced, 0 on failure (see
// ctx._decodeEndWork / getLoadingError for the status).
int32_t _nomalizeSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                          int32_t length, int mode, bool countOnly);

// Precount bars for the song of the last run; answers 1.
int _calculate_MIDI_precount(ExtractContext &ctx, s_StreamData &stream, int off, int bars,
                             int excludedPart);

// Front entries: full normalisation with an optional precount (precountBars <= 0:
// none) and the event cut (mode 0).
int32_t NormalizeMidiSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                              int32_t length, int precountBars, int excludedPart);
int32_t NormalizeSequenceCutEvent(ExtractContext &ctx, s_StreamData &stream,
                                  const uint8_t *data, int32_t length);

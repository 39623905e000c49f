#pragma once
// Analysis of the System Exclusive messages met while a MIDI song is normalised:
// the maker's text lines, show, chord and syllable commands, XG-style chords, GS
// part messages (rhythm part, receive channel, reverb/chorus) and the SysEx table.

#include "ExtractContext.h"

#include <cstdint>

// The message is in ctx._eventBuffer (F0h, length byte, data; ctx._eventLength bytes).
// Answers 0 to drop it from the normalised sequence, anything else to keep it.
int16_t AnalyseSxs(ExtractContext &ctx, s_StreamData &stream, int bar, int port);

#pragma once
// Text rows, syllables, chords and markers of MIDI songs, collected while the
// normaliser walks the events (see ExtractHooks.h for when each is called).
//
// Rows and syllables: karaoke text events ('@' header, '/' and '\' open rows),
// plain lyric events, the row-and-controller form ('<' rows, '%' chords and
// controller-31 highlight positions). Chords: XF sequencer events, text events
// before the '@' header, '%' lyrics and chords spelt with controllers 98/100.
// Markers: marker events and the private marker meta event.

#include "ExtractContext.h"

#include <cstdint>

// Closes the current text row: end-of-row syllable, channel-label test, store.
// The end-of-row syllable takes endTick (the current tick when negative).
void addNewLiricsRow(ExtractContext &ctx, s_StreamData &stream, int32_t endTick = -1);

// True for a row that names a channel ("CH 1...", "MIDI 10", "canale2"...), compared without case.
bool isChannelLabel(const char *text, int length);

// Chord name of the four XF chord bytes cr ct bn bt; false when there is no chord
// (root 0 or not a note, or a name longer than 15 characters). out holds 16 bytes.
bool xfChordName(const uint8_t *bytes4, char *out);

// Count one more chord, text row or syllable (the entry has been written at the
// current count). At the capacity the run fails ("Too many ...") and false is answered.
bool countChordEvent(ExtractContext &ctx, s_StreamData &stream);
bool countTextRowEvent(ExtractContext &ctx, s_StreamData &stream);
bool countSylEvent(ExtractContext &ctx, s_StreamData &stream);

// A controller-31 style highlight position (controller 31 or the maker's 17h message):
// 127 arms; once armed a value not below the last, and not repeating it on the same
// row, adds a syllable to the last row.
void takeHighlightPosition(ExtractContext &ctx, s_StreamData &stream, uint8_t value);

// Appends a chord {name, current tick}; fails the run at the capacity.
bool storeChord(ExtractContext &ctx, s_StreamData &stream, const char *name, int length);

// Event handlers for the normaliser.
void midiTextEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len);
void midiLyricEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len);
void midiMarkerEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len);
void midiPrivateMarkerEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len);
void midiXfChordEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data7);
void midiController31(ExtractContext &ctx, s_StreamData &stream, uint8_t value);
bool midiController98(ExtractContext &ctx, s_StreamData &stream, uint8_t value);
bool midiController100(ExtractContext &ctx, s_StreamData &stream, uint8_t value);
void midiNewBar(ExtractContext &ctx, s_StreamData &stream);
void midiEndOfTrack(ExtractContext &ctx, s_StreamData &stream);
void midiEndOfRun(ExtractContext &ctx, s_StreamData &stream);

// UTF-8 helpers for cutting stored texts on character boundaries.
// Length of the longest valid UTF-8 prefix of p[0..n) (n when all of it is valid).
int utf8ValidPrefix(const uint8_t *p, int n);
// Length at most max at which p[0..n) may be cut without splitting a UTF-8 sequence
// when the text is UTF-8; texts that are not UTF-8 (Latin-1) are cut at max.
int utf8CutLength(const uint8_t *p, int n, int max);

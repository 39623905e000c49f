#pragma once
// Collectors that the normaliser calls while it walks a MIDI song.
//
// The normaliser itself only walks events, marks beats and bars, keeps the
// tempo map and the part settings. Text, chords, markers, the SysEx analysis,
// key names and container unpacking live in other files of the library, which
// provide these functions; the front fills one ExtractHooks with them and sets
// ExtractContext::hooks before normalising. A null member skips that step
// (the event is then handled as if the collector had taken nothing).
//
// Implemented by:
//   text/lyric/marker/XF/controller/bar/end hooks and analyseSxs -> MidiText / SysexAnalysis
//   keyString                                                   -> SongInfo (getKeyString)
//   prepareStreamQKx                                            -> QkContainer
//
// Data pointers point into ExtractContext::_eventBuffer and stay valid for the call.

#include "ExtractContext.h"

#include <cstdint>

struct ExtractHooks {
    // FF 01 text event, every one in mode 7 (the collector applies SysEx text
    // mode, chords before the '@' header, karaoke rows after it). In the event
    // cut it is called only for text after the '@' header with MODE_KEEP_TEXT set.
    void (*textEvent)(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len) = nullptr;
    // FF 05 lyric event (mode 7: every one; event cut: only with MODE_KEEP_TEXT).
    void (*lyricEvent)(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len) = nullptr;
    // FF 06 marker event within bars 0-999 (mode 7 only).
    void (*markerEvent)(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len) = nullptr;
    // FF 4B whose first data byte is 6; data starts at that 6 (mode 7 only).
    void (*privateMarkerEvent)(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len) = nullptr;
    // FF 7F of length 7 with data 43 7B 01 cr ct bn bt; data points at the 43 (mode 7 only).
    void (*xfChordEvent)(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data7) = nullptr;
    // Controller 31 on status B0h exactly (mode 7 only).
    void (*controller31)(ExtractContext &ctx, s_StreamData &stream, uint8_t value) = nullptr;
    // Controller 98 / 100 on status B0h exactly (mode 7 only). Answer true when the
    // event was taken as part of a controller chord (no part settings then).
    bool (*controller98)(ExtractContext &ctx, s_StreamData &stream, uint8_t value) = nullptr;
    bool (*controller100)(ExtractContext &ctx, s_StreamData &stream, uint8_t value) = nullptr;
    // A new bar began (ctx._bar is the new bar, at most 999): private markers.
    void (*newBar)(ExtractContext &ctx, s_StreamData &stream) = nullptr;
    // The End of Track was read (mode 7), before the status becomes 1.
    void (*endOfTrack)(ExtractContext &ctx, s_StreamData &stream) = nullptr;
    // After the event loop (mode 7): a controller chord still being built is counted.
    void (*endOfRun)(ExtractContext &ctx, s_StreamData &stream) = nullptr;
    // A SysEx message of at most 126 bytes is in ctx._eventBuffer (F0h, length, data).
    // Answer 0 to drop it; ctx._sysexDrop set also drops it.
    int16_t (*analyseSxs)(ExtractContext &ctx, s_StreamData &stream, int bar, int port) = nullptr;
    // Key name of a key signature (sharps > 0, flats < 0; minor != 0), into out (8 bytes).
    void (*keyString)(char *out, int key, int minor) = nullptr;
    // Unpacks a container (ctx, stream): on success the tables' input is
    // ctx._ConvertOutBuffer with the decoded size as length and ctx._HeaderQKx is
    // filled; answers 1, or 0 when refused.
    int (*prepareStreamQKx)(ExtractContext &ctx, s_StreamData &stream) = nullptr;
};

#pragma once
// Per-part programs and controller values, bar by bar, while a song is normalised.

#include "ExtractContext.h"

#include <cstdint>

// Entry of (current bar, part, layer), appended when missing (last entry reused when full).
PARTSET_EV &partSetEntry(ExtractContext &ctx, s_SongTables &tables, int part, int layer);

// Channel message of mode 7 (status with channel, data bytes), part = port x 16 + channel.
// Answers the controller number to write for a control change (a data entry after a
// sound-parameter NRPN is written with its mapped number), otherwise data1.
uint8_t partSettingsChannelMessage(ExtractContext &ctx, s_StreamData &stream, uint8_t status,
                                   uint8_t data1, uint8_t data2);
// Sets the note-map bit of every part holding notes (called at each beat end).
void partSettingsBeatEnd(ExtractContext &ctx, s_StreamData &stream);
// GS reverb/chorus message at offset of message (address low byte at offset + 8,
// value at offset + 9). Answers 1 when a macro was stored. The message may be rewritten.
int substituteRevCho(ExtractContext &ctx, s_StreamData &stream, uint8_t *message, int offset,
                     int messageLength);
// End of a successful run: default reverb/chorus values.
void partSettingsRunEnd(ExtractContext &ctx, s_StreamData &stream);

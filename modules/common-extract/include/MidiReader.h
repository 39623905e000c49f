#pragma once
// Input side of the normaliser: format-1/2 merge into one track and the
// 512-byte sectors the normaliser reads.

#include "ExtractContext.h"

#include <cstdint>

// Largest MIDI-kind input accepted; bigger files are refused before reading.
constexpr int64_t MAX_MIDI_INPUT_BYTES = 4 * 1024 * 1024;

// Starts reading the stream of the tables (input, inputLength): unpacks a
// container through the hooks, merges a format-1/2 file, loads the first
// sector. Answers 1 when the stream can be read.
int DecodeFileInit(ExtractContext &ctx, s_StreamData &stream);
void DecodeFileExit(ExtractContext &ctx);
// Loads the next sector; answers 1 when it holds the end of the stream.
int LoadSmf0Sector(ExtractContext &ctx, s_SongTables &tables);

// Merges a format-1/2 file into a format-0 file at output (capacity bytes).
// Answers the merged length, 0 on failure.
uint32_t convertiMidi1(ExtractContext &ctx, const uint8_t *file, uint8_t *output,
                       uint32_t fileLength, uint32_t capacity);
// Merge loop: bytes written, 0 for running status without status, -1 when full.
int demuxEnvtSmfTyep1(ExtractContext &ctx);
int prepareStreamMidiType1(ExtractContext &ctx, s_StreamData &stream);

// Byte helpers over the merge output position and capacity.
uint32_t WriteVarLen(ExtractContext &ctx, uint32_t value);
uint32_t m_putc(ExtractContext &ctx, uint8_t byte);
uint32_t closeTrkSmf1(ExtractContext &ctx);
// Over an input buffer of the given length (never read past it; 0 beyond).
uint32_t fReadVarLen(const uint8_t *data, uint32_t length, uint32_t &position);
uint8_t f_fgetch(const uint8_t *data, uint32_t length, uint32_t &position);

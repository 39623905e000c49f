#pragma once
// The maker's compressed song containers "_QK3", "_QKX", "_QK4" and "_QK5".
//
// A container is a fixed header (512 bytes; 1024 for "_QK5") followed by the
// size of the decoded stream and an LZHUF bit stream (Lzhuf.h). The decoded
// stream is a format-0 MIDI stream; in "_QK4" its header is 25 bytes long.
//
// Every multi-byte field of a container header is little-endian.

#include "ExtractContext.h"

#include <cstddef>
#include <cstdint>

inline constexpr int QK_HEADER_SIZE = 512;        // "_QK3", "_QKX", "_QK4"
inline constexpr int QK5_HEADER_SIZE = 1024;      // "_QK5"
inline constexpr int QK_HEADER_BUFFER = 1024;     // size of _HeaderQKx

// Header offsets read by the song information and the song settings.
inline constexpr int QKH_LAYER_VALUE5 = 0x12;     // 16 signed bytes (with QKH_EXTRA_MAGIC)
inline constexpr int QKH_BPM = 0x26;              // int16
inline constexpr int QKH_SECOND_SETTING = 0x28;   // uint16
inline constexpr int QKH_FIELDS12 = 0x4A;         // 4 bytes (with QKH_EXTRA_MAGIC)
inline constexpr int QKH_TITLE = 0x7A;
inline constexpr int QKH_MARKER_FLAG = 0xB9;
inline constexpr int QKH_COMPOSER = 0xBA;
inline constexpr int QKH_ARTIST = 0xDA;
inline constexpr int QKH_GENRE = 0xFA;
inline constexpr int QKH_KEY = 0x11A;             // int16 key shift, then int16 field 4
inline constexpr int QKH_PARTS = 0x11E;           // 16 x 9 bytes
inline constexpr int QKH_LAYER_VALUES = 0x1AE;    // 80 bytes, 5 per channel
inline constexpr int QKH_EXTRA = 0x1FE;           // uint16, QKH_EXTRA_MAGIC enables the extra settings
inline constexpr uint16_t QKH_EXTRA_MAGIC = 0x55AA;
inline constexpr int QKH_PARTS_PORT2 = 0x200;     // "_QK5": 16 x 9 bytes
inline constexpr int QKH_DRUM_MASK = 0x2D0;       // "_QK5": uint32

// The decoded "_QK4" stream carries three bytes of its own between the header
// chunk and "MTrk" (offsets 14 to 16), so its header is 25 bytes instead of 22.
// Nothing reads them; encoders write these values.
inline constexpr int QK4_EXTRA_OFFSET = 14;
inline constexpr uint8_t kQk4ExtraHeader[3] = {0x00, 0x00, 0x00};
inline constexpr int QK4_STREAM_HEADER = 25;

// DecodeNext writes at most this many bytes per call.
inline constexpr int QK_DECODE_STEP = 512;
// Largest decoded size accepted: the scratch buffer less one decoding step.
inline constexpr uint32_t QK_MAX_DECODED_SIZE = uint32_t(CONVERT_OUT_BUFFER_SIZE) - QK_DECODE_STEP;

inline uint16_t qkLe16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t qkLe32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Unpacks a container held in file (fileLength bytes) of the given file kind
// (FILETYPE_QK3, FILETYPE_QK4 or FILETYPE_QK5) into out (outCapacity bytes).
// header receives the first 1024 header bytes (zeros where the file has none).
// Answers 1 and the decoded size, or 0 when refused: another kind, a file
// shorter than its header, a decoded size of 0 or one that does not fit.
// A stream cut short decodes on from zero bytes.
int unpackQkContainer(const uint8_t *file, size_t fileLength, int fileKind,
                      uint8_t header[QK_HEADER_BUFFER], uint8_t *out, size_t outCapacity,
                      uint32_t &decodedSize);

// The normaliser's step: unpacks the tables' input into ctx._ConvertOutBuffer
// and makes it the tables' input; fills ctx._HeaderQKx. Answers 1, or 0 when
// the container is refused.
int prepareStreamQKx(ExtractContext &ctx, s_StreamData &stream);

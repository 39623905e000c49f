#pragma once
// MP3 songs: the text blocks stored beside the audio (timed or piped lyrics,
// synchronised lyrics of an ID3v2 SYLT frame, highlight colours, chords) and
// the check of the MPEG audio frames.
//
// Times of the text blocks are hundredths of a second. The reader never reads
// past the buffer it is given; the end of the buffer ends every block.

#include "ExtractContext.h"

#include <QByteArray>

#include <cstdint>

class QIODevice;

// Scrambled blocks (a '(' right after the tag): every byte after the '(' is
// XOR-ed with a key that starts at MP3_CRYPT_START and grows by MP3_CRYPT_STEP
// (mod 256) after each byte. The same for the lyrics, colours and chords.
inline constexpr uint8_t MP3_CRYPT_START = 0x6B;
inline constexpr uint8_t MP3_CRYPT_STEP = 0x35;

// What the front hands over: the first 1,572,864 bytes of the file followed
// by its last 10,000 bytes (not for the x variant nor files under 10,000 bytes).
inline constexpr int64_t MP3_READ_HEAD_BYTES = 1572864;
inline constexpr int64_t MP3_READ_TAIL_BYTES = 10000;

// Reads the buffer handed to the reader from an open file: the first
// MP3_READ_HEAD_BYTES (or the whole file) and then, unless xVariant or the file is
// shorter than MP3_READ_TAIL_BYTES, its last MP3_READ_TAIL_BYTES appended. A file under
// 1.5 MiB thus carries its last 10,000 bytes twice (kept on purpose).
QByteArray mp3ReadBuffer(QIODevice &file, bool xVariant);

// Limits of the blocks.
inline constexpr int MP3_ROW_READ = 59;        // characters read for a timed/piped row
inline constexpr int MP3_ROW_KEEP = 39;        // characters kept of it
inline constexpr int MP3_SYLT_ROW = 40;        // synchronised rows break here
inline constexpr int MP3_CHORD_SEARCH = 100000;

// Finds the text blocks in buffer (length bytes) and fills the rows,
// syllables and chords of the stream's tables; tail: lyrics found in the last
// tail bytes are "in the tail" (the front passes 0). Always answers 1.
int mp3_text_find_type(ExtractContext &ctx, s_StreamData &stream, const uint8_t *buffer,
                       int32_t length, int32_t tail);
// Clears the counts of rows, syllables, chords and markers and the row buffer.
void mp3_text_init(ExtractContext &ctx, s_StreamData &stream);

// ---- frame check ------------------------------------------------------------
struct MP3_CONTROL {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    int32_t id3Size = 0;   // size of the ID3v2 tag, 0 when none
};

extern const int _MP3_bitrate[16][5];     // MPEG-1 L1, L2, L3; MPEG-2 L1; MPEG-2 L2/L3
extern const int _MP3_samplerate[4][4];   // by version bits (2.5, reserved, 2, 1) and rate bits

// Bitrate (kbit/s) of the first good frame, 0 when there is none; moves
// control.data to the first frame and repairs a wrong ID3 tag size.
int _nomalizeMp3(const uint8_t *data, uint32_t length, MP3_CONTROL &control);
int isMp3ValidType(const uint8_t *data, uint32_t length);
// First valid frame header, or nullptr.
const uint8_t *seekToValidMp3Frame(const uint8_t *data, uint32_t length);
// Size of the ID3v2 tag (synchsafe, bytes 6-9) when data start with "ID3", else 0.
int32_t id3_header_lenght(const uint8_t *data, uint32_t length);

// ---- time texts ---------------------------------------------------------------
bool ismp3Time(const char *text, int length);
bool ismp3msecTime(const char *text, int length);
// "[mm:ss.cc]" (hundredths optional, separators ':' or '.') in hundredths.
int getmp3time(const char *text, int length);
// Big-endian 32-bit milliseconds, in hundredths.
int getmp3SylTime(const uint8_t *bytes);

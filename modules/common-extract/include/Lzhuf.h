#pragma once

// LZHUF decoder for the compressed song containers: LZSS over a 4096-byte ring
// window with adaptive Huffman coding of literals and match lengths.
//
// The compressed bytes are taken from the caller's buffer through a 512-byte
// staging buffer; past the end of the input the bit reader supplies zero bytes,
// so a truncated stream decodes to whatever the model yields and never reads
// outside the input. One decoder serves one stream; it holds all its state.

#include <cstddef>
#include <cstdint>

namespace lzhuf {

inline constexpr int N = 4096;                        // ring window
inline constexpr int F = 29;                          // longest match
inline constexpr int THRESHOLD = 2;                   // matches of 2 or fewer are literals
inline constexpr int N_CHAR = 256 - THRESHOLD + F;    // 283: literals and lengths 3..29
inline constexpr int T = N_CHAR * 2 - 1;              // 565 tree nodes
inline constexpr int R = T - 1;                       // root
inline constexpr unsigned MAX_FREQ = 0x8000;          // root frequency that triggers a rebuild
inline constexpr int SECTOR = 512;                    // staging buffer of the compressed input

// Position code tables: the upper 6 bits of a match position and the total
// number of bits its code takes, indexed by the first 8 bits read.
extern const uint8_t _d_code[256];
extern const uint8_t _d_len[256];
// The encoder's side of the same code: code bits (left-aligned in a byte) and
// length for each upper-6-bit value.
extern const uint8_t _p_code[64];
extern const uint8_t _p_len[64];

// The adaptive Huffman model shared by the decoder and the tests' encoder checks.
struct HuffModel
{
    unsigned _freq[T + 1];
    int _prnt[T + N_CHAR];
    int _son[T];

    void start();
    void update(int c);

private:
    void reconst();
};

class Decoder
{
public:
    // input: the compressed bytes that follow the header (and size field) of a
    // container; inputLength may be 0.
    Decoder(const uint8_t *input, size_t inputLength);

    // Writes the next count decompressed bytes to destination, resuming a
    // match that the previous call interrupted. Answers the bytes written
    // (always count: past the end of the input the model runs on zero bits).
    int DecodeNext(int count, uint8_t *destination);

    // Next compressed byte (0 past the end of the input); refills the staging
    // buffer by sectors as it empties.
    uint8_t mgetc();
    // Refills the staging buffer with the next length bytes (fewer at the end).
    void reloadCompressedBuffer(int length);

    uint32_t sectorsRead() const { return _sectorRead; }

private:
    int GetBit();
    int GetByte();
    int DecodeChar();
    int DecodePosition();
    void putByte(uint8_t c, uint8_t *destination, int &written);

    // compressed input
    const uint8_t *_input;
    size_t _inputLength;
    size_t _actualCompressedPtr = 0;      // next input byte to stage
    uint8_t _MIDbuffer[SECTOR] = {};
    uint16_t _cbufpos = 0;
    uint16_t _nByteReadFromBuffer = 0;
    size_t _nByteRead = 0;
    uint32_t _sectorRead = 0;

    // bit reader
    uint16_t _getbuf = 0;
    uint8_t _getlen = 0;

    // model
    uint8_t _text_buf[N];
    int _r = N - F;
    HuffModel _model;

    // interrupted match
    bool _contInside = false;
    int _matchSource = 0;
    int _matchLength = 0;
    int _matchDone = 0;
};

} // namespace lzhuf

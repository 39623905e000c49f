/*
 * Expands data packed with a sliding window and adaptive Huffman codes, in pieces of the size the
 * caller asks for. DecodeNext gets a symbol from DecodeChar, which is either a literal byte or a
 * match length; a match then takes its distance from DecodePosition through fixed prefix-code
 * tables. Both draw on the bit buffer that mgetc refills from a sector-sized copy of the input.
 * HuffModel changes after each symbol, so symbols must be decoded in stream order from a fresh
 * Decoder.
 */
#include "Lzhuf.h"

#include <array>
#include <cstring>

namespace lzhuf {

const uint8_t _p_len[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// Codes are left-aligned in the byte, and each is the previous code plus 1 << (8 - previous
// length). Entry 4 is 0x50 with length 5, the bits 01010.
const uint8_t _p_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

namespace {
// The decoder tables are the inverse of the prefix code above: every byte that
// starts with the code of p decodes to p.
struct PositionTables
{
    std::array<uint8_t, 256> code{};
    std::array<uint8_t, 256> len{};
    constexpr PositionTables()
    {
        // Must hold the same lengths as _p_len, or the decoder tables stop matching the code.
        const uint8_t pl[64] = {
            3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
            6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
            7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
            8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
        };
        int b = 0;
        for (int p = 0; p < 64; ++p) {
            // A 3-bit code leaves five free bits and fills 32 entries, 0x00 to 0x1F; an 8-bit code
            // fills one. The 64 spans add up to 256, so b covers both arrays exactly.
            const int span = 1 << (8 - pl[p]);
            for (int k = 0; k < span; ++k, ++b) {
                code[b] = uint8_t(p);
                len[b] = pl[p];
            }
        }
    }
};
constexpr PositionTables kTables;
static_assert(kTables.code[0x1F] == 0 && kTables.code[0x20] == 1 && kTables.code[0xFF] == 63);
static_assert(kTables.len[0x50] == 5 && kTables.len[0x90] == 6 && kTables.len[0xC0] == 7);
} // namespace

const uint8_t _d_code[256] = {
#define X(i) kTables.code[i]
#define R16(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7), \
    X(i + 8), X(i + 9), X(i + 10), X(i + 11), X(i + 12), X(i + 13), X(i + 14), X(i + 15)
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef X
};
const uint8_t _d_len[256] = {
#define X(i) kTables.len[i]
    R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef X
#undef R16
};

void HuffModel::start()
{
    // A _son value of T or more marks a leaf and holds its symbol plus T. _prnt uses the same
    // numbering, so _prnt[symbol + T] finds the leaf.
    for (int i = 0; i < N_CHAR; ++i) {
        _freq[i] = 1;
        _son[i] = i + T;
        _prnt[i + T] = i;
    }
    // The two children of a node are neighbours, so _son stores only the first.
    for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
        _freq[j] = _freq[i] + _freq[i + 1];
        _son[j] = i;
        _prnt[i] = _prnt[i + 1] = j;
    }
    _freq[T] = 0xFFFF; // sentinel that stops the reordering scan
    _prnt[R] = 0;
}

void HuffModel::reconst()
{
    // Gather the leaves in the first half with their frequencies halved
    // (rounded up), then rebuild the inner nodes keeping the order sorted.
    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (_son[i] >= T) {
            _freq[j] = (_freq[i] + 1) / 2;
            _son[j] = _son[i];
            ++j;
        }
    }
    for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
        const unsigned f = _freq[i] + _freq[i + 1];
        _freq[jj] = f;
        int k = jj - 1;
        // f is at least _freq[i + 1], so the scan stops there at the latest and the new node lands
        // above both its children.
        while (f < _freq[k])
            --k;
        ++k;
        const size_t moved = size_t(jj - k);
        std::memmove(&_freq[k + 1], &_freq[k], moved * sizeof(_freq[0]));
        _freq[k] = f;
        std::memmove(&_son[k + 1], &_son[k], moved * sizeof(_son[0]));
        _son[k] = i;
    }
    // The moves above left the parent links stale, so they are derived again from _son.
    for (int i = 0; i < T; ++i) {
        const int k = _son[i];
        if (k >= T) {
            _prnt[k] = i;
        } else {
            _prnt[k] = _prnt[k + 1] = i;
        }
    }
}

void HuffModel::update(int c)
{
    // Halving has to come before the leaf is looked up, because reconst moves leaves to other
    // nodes.
    if (_freq[R] == MAX_FREQ)
        reconst();
    c = _prnt[c + T];
    do {
        const unsigned k = ++_freq[c];
        int l = c + 1;
        if (k > _freq[l]) {
            // Finds the last node whose count is below k, to swap with it and keep the counts
            // sorted. If node 3 rises to 2 while nodes 4 and 5 hold 1 and node 6 holds 2, nodes 3
            // and 5 swap.
            while (k > _freq[++l]) {
            }
            --l;
            _freq[c] = _freq[l];
            _freq[l] = k;

            const int i = _son[c];
            _prnt[i] = l;
            if (i < T)
                _prnt[i + 1] = l;

            const int j = _son[l];
            _son[l] = i;

            _prnt[j] = c;
            if (j < T)
                _prnt[j + 1] = c;
            _son[c] = j;

            // The counted node now sits at l, so the climb goes on from there. The root's parent
            // is 0, which ends the loop.
            c = l;
        }
    } while ((c = _prnt[c]) != 0);
}

Decoder::Decoder(const uint8_t *input, size_t inputLength)
    : _input(inputLength ? input : nullptr), _inputLength(input ? inputLength : 0)
{
    // Matches may reach back before the first output byte, so the starting window contents are
    // part of the format.
    std::memset(_text_buf, ' ', N - F);
    std::memset(_text_buf + (N - F), 0, F);
    _model.start();
}

void Decoder::reloadCompressedBuffer(int length)
{
    size_t avail = _actualCompressedPtr < _inputLength ? _inputLength - _actualCompressedPtr : 0;
    size_t n = length < 0 ? 0 : size_t(length);
    if (n > SECTOR)
        n = SECTOR;
    if (n > avail)
        n = avail;
    if (n)
        std::memcpy(_MIDbuffer, _input + _actualCompressedPtr, n);
    _actualCompressedPtr += n;
    _nByteRead += n;
    _cbufpos = 0;
    _nByteReadFromBuffer = uint16_t(n);
}

uint8_t Decoder::mgetc()
{
    if (_cbufpos >= _nByteReadFromBuffer) {
        if (_actualCompressedPtr >= _inputLength)
            return 0; // past the end: zero bytes
        reloadCompressedBuffer(SECTOR);
        ++_sectorRead;
    }
    return _MIDbuffer[_cbufpos++];
}

int Decoder::GetBit()
{
    // Valid bits sit at the top of the 16-bit buffer. With 3 bits left, the next byte is shifted
    // by 5 to land right below them, giving 11.
    while (_getlen <= 8) {
        _getbuf = uint16_t(_getbuf | (unsigned(mgetc()) << (8 - _getlen)));
        _getlen = uint8_t(_getlen + 8);
    }
    const int bit = (_getbuf >> 15) & 1;
    _getbuf = uint16_t(_getbuf << 1);
    --_getlen;
    return bit;
}

int Decoder::GetByte()
{
    while (_getlen <= 8) {
        _getbuf = uint16_t(_getbuf | (unsigned(mgetc()) << (8 - _getlen)));
        _getlen = uint8_t(_getlen + 8);
    }
    const int byte = (_getbuf >> 8) & 0xFF;
    _getbuf = uint16_t(_getbuf << 8);
    _getlen = uint8_t(_getlen - 8);
    return byte;
}

int Decoder::DecodeChar()
{
    // Siblings are adjacent, so adding the bit to the first child's index picks the branch.
    unsigned c = unsigned(_model._son[R]);
    while (c < unsigned(T)) {
        c += unsigned(GetBit());
        c = unsigned(_model._son[c]);
    }
    c -= unsigned(T);
    _model.update(int(c));
    return int(c);
}

int Decoder::DecodePosition()
{
    // The first byte holds the whole prefix code plus the first low bits; length - 2 more bits
    // complete the six low ones. Byte 0x50 gives code 4 and length 5; if the three further bits
    // are 101, the result is 4 * 64 + 5 = 261.
    unsigned i = unsigned(GetByte());
    const unsigned c = unsigned(_d_code[i]) << 6;
    unsigned j = _d_len[i] - 2u;
    while (j--)
        i = (i << 1) + unsigned(GetBit());
    return int(c | (i & 0x3F));
}

void Decoder::putByte(uint8_t c, uint8_t *destination, int &written)
{
    destination[written++] = c;
    _text_buf[_r] = c;
    _r = (_r + 1) & (N - 1);
}

int Decoder::DecodeNext(int count, uint8_t *destination)
{
    int written = 0;
    if (count <= 0)
        return 0;
    // Finishes a match that the previous call had to cut off when its count ran out.
    if (_contInside) {
        while (_matchDone < _matchLength && written < count) {
            putByte(_text_buf[(_matchSource + _matchDone) & (N - 1)], destination, written);
            ++_matchDone;
        }
        if (_matchDone < _matchLength)
            return written;
        _contInside = false;
    }
    while (written < count) {
        const int c = DecodeChar();
        if (c < 256) {
            putByte(uint8_t(c), destination, written);
            continue;
        }
        // Position 0 means the byte just written. Symbol 256 is the shortest match, THRESHOLD + 1
        // bytes.
        _matchSource = (_r - DecodePosition() - 1) & (N - 1);
        _matchLength = c - 255 + THRESHOLD;
        _matchDone = 0;
        // Copying one byte at a time lets a match overlap its own output: position 0 repeats the
        // last byte.
        while (_matchDone < _matchLength && written < count) {
            putByte(_text_buf[(_matchSource + _matchDone) & (N - 1)], destination, written);
            ++_matchDone;
        }
        if (_matchDone < _matchLength) {
            _contInside = true;
            return written;
        }
    }
    // A positive count is filled completely, even past the end of the input, where zero bits keep
    // being decoded. The caller must know the unpacked size.
    return written;
}

} // namespace lzhuf

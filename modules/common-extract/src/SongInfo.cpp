/*
 * Works out what a song file is and fills a SONG_INFO with its title, artist, genre, composer,
 * key, tempo and length. GetSongInfoFromFile takes the type from the extension, writes default
 * texts, reads a limited number of bytes and hands them to the MIDI, container or MP3 reader,
 * which overwrites what it finds. The raw texts become UTF-8 only at the end, so the readers store
 * bytes in whatever encoding the file used. The readers work on memory alone and bound their reads
 * by the length given. Two further functions turn marker events into time-stamped text lines and
 * back.
 */
#include "SongInfo.h"

#include "QkContainer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// Keys are upper case, so the suffix must be upper-cased before the lookup. An extension that is
// not listed yields 0, which GetSongInfoFromFile refuses. Containers start out as 0x1 like plain
// MIDI and get their own number once their first bytes are read.
const QMap<QString, uint32_t> mapFileExtToFrmBaseType = {
    {"MID", 0x1}, {"MIDI", 0x1}, {"KAR", 0x1}, {"QK3", 0x1}, {"QK4", 0x1}, {"QK5", 0x1},
    {"MP3", 0x2},
    {"WAV", 0x4}, {"AAC", 0x4}, {"OGG", 0x4}, {"FLAC", 0x4}, {"AIF", 0x4}, {"AU", 0x4},
    {"MP4", 0x8}, {"MOV", 0x8}, {"MKV", 0x8},
    {"MTA", 0x10}, {"MTV", 0x20},
    {"XMID", 0x8001}, {"XQK3", 0x8001}, {"XMP3", 0x8002},
};

// Keys are a base type with a format number in the second byte: a .qk4 file starts as 0x1 and
// becomes 0x201 when containerSongInfo adds its bits. Bit 0x8000 marks the x variants, so 0x8001
// with 0x101 gives 0x8101, "xQK3".
const QMap<uint32_t, QString> mapFrmFullTypeToFrmDesc = {
    {0x0, "???"}, {0x1, "MIDI"}, {0x101, "QK3"}, {0x201, "QK4"}, {0x401, "QK5"}, {0x2, "MP3"},
    {0x104, "WAV"}, {0x204, "AAC"}, {0x304, "OGG"}, {0x404, "FLAC"}, {0x504, "AIF"}, {0x604, "AU"},
    {0x108, "MP4"}, {0x208, "MOV"}, {0x308, "MKV"}, {0x10, "MTA"}, {0x20, "MTV"},
    {0x8001, "xMIDI"}, {0x8101, "xQK3"}, {0x8201, "xQK4"}, {0x8401, "xQK5"}, {0x8002, "xMP3"},
};

// The index is the number of sharps or flats in the key signature, so the order follows the circle
// of fifths: two sharps give "D" in major and "B" in minor. getKeyString relies on each table
// having exactly eight names.
const char *const _keyDiesisMag_int[8] = {"C", "G", "D", "A", "E", "B", "F#", "C#"};
const char *const _keyBemolleMag_int[8] = {"C", "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
const char *const _keyDiesisMin_int[8] = {"A", "E", "B", "F#", "C#", "G#", "D#", "A#"};
const char *const _keyBemolleMin_int[8] = {"A", "D", "G", "C", "F", "Bb", "Eb", "Ab"};

// The position is the ID3v1 genre byte (17 is "Rock"), so names must not be sorted, removed or
// inserted. The last name, "Drumstep", is at 170, the bound that getMp3SongInfoId3v1 tests.
const char *const _ID3v1_genres[ID3V1_GENRES] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrum. Pop", "Instrum. Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Indust.", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progress. Rock", "Psychadel. Rock",
    "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",
    "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
    "LagMusic", "Art Rock", "Deep House", "Tech House", "Deepstep", "Dubstep", "Future House",
    "Subground", "Trap", "EBM", "Progressive House", "Melbourne Bounce", "Dutch House",
    "Electro House", "Boiler Room", "HardTekno", "Minimal House", "Ambient House", "Chill Out",
    "Dub", "Hardstyle", "Freestyle", "Drumstep",
};

namespace {

constexpr char kUnknown[] = "<UNKNOWN>";
constexpr char kNoKey[] = "- - -";
// These widths count text bytes; the fields that GetSongInfoFromFile rewrites must be larger than
// their width, so that a zero byte still fits behind a full text.
constexpr int kTextWidth = 128;   // title, artist, composer
constexpr int kGenreWidth = 48;
constexpr int kShortWidth = 20;   // key, bpm and length texts

// The field is zeroed first and its last byte is never written, so a text that is too long is cut
// and still terminated.
template <size_t N>
void setText(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// Copies at most maxBytes bytes of data[from..) up to a zero byte, never past
// length nor the width of the field (which is zero-filled and terminated).
template <size_t N>
void copyBytes(char (&field)[N], const uint8_t *data, int64_t length, int64_t from, int64_t maxBytes)
{
    std::memset(field, 0, N);
    // A start at or past the end gives an empty field, so callers can pass positions computed from
    // file data without testing them first.
    if (from < 0 || from >= length || maxBytes <= 0)
        return;
    int64_t n = std::min<int64_t>({maxBytes, length - from, int64_t(N) - 1});
    for (int64_t i = 0; i < n && data[from + i]; ++i)
        field[i] = char(data[from + i]);
}

// UTF-8 of text, cut to at most maxBytes on a character boundary.
QByteArray utf8Cut(const QString &text, int maxBytes)
{
    QByteArray u = text.toUtf8();
    if (u.size() <= maxBytes)
        return u;
    // u[n] exists because the text is longer than maxBytes. With maxBytes 4, "abcé" is 5 bytes
    // long and u[4] is the second byte of "é", so n drops to 3 and "abc" is left.
    int n = maxBytes;
    while (n > 0 && (uint8_t(u[n]) & 0xC0) == 0x80)
        --n; // u[n] continues a sequence: cut before that sequence's start
    return u.left(n);
}

// Takes the smaller of the given width and the field's room less one, so the zero fill always
// leaves a terminator behind the copied bytes.
template <size_t N>
void setUtf8(char (&field)[N], const QString &text, int width)
{
    const QByteArray u = utf8Cut(text, std::min<int>(width, int(N) - 1));
    std::memset(field, 0, N);
    std::memcpy(field, u.constData(), size_t(u.size()));
}

// Decimal number at the start of a text (leading blanks and sign as atoi).
int leadingNumber(const char *text) { return std::atoi(text); }

// Joins four bytes of seven bits each, ignoring the top bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
// The result stays below 2^28, so adding header sizes to it in 64 bits cannot overflow.
uint32_t synchsafe(const uint8_t *p)
{
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7)
        | uint32_t(p[3] & 0x7F);
}

// Reads a variable-length quantity of at most 4 bytes, never past length.
bool readVlq(const uint8_t *data, int64_t length, int64_t &pos, uint32_t &value)
{
    // Seven bits are added per byte until one has its top bit clear: 81 48 gives 1 * 128 + 72 =
    // 200. On failure pos has already moved on, so the caller must not go on reading from it.
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= length)
            return false;
        const uint8_t b = data[pos++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    // A fourth byte ends the number even when its top bit is set, which keeps the value below
    // 2^28.
    return true;
}

bool startsWith(const uint8_t *data, int64_t length, const char *tag)
{
    // The length is tested before the bytes are touched, so a null pointer with length 0 simply
    // gives false.
    const int64_t n = int64_t(std::strlen(tag));
    return length >= n && std::memcmp(data, tag, size_t(n)) == 0;
}

// The maker's messages F0 L 00 20 24 00 cmd.
bool isMakerSysex(const uint8_t *data, int64_t length, int64_t pos, uint8_t cmd)
{
    // The length byte at pos + 1 is left out of the comparison. A match proves only that the bytes
    // up to pos + 6 exist, so callers must test each byte behind the command themselves.
    static const uint8_t head[] = {0x00, 0x20, 0x24, 0x00};
    return pos + 6 < length && std::memcmp(data + pos + 2, head, 4) == 0 && data[pos + 6] == cmd;
}

bool containerSongInfo(const uint8_t *data, int32_t length, SONG_INFO &info)
{
    uint8_t sub = 0;
    // Kinds 2 to 4 are the containers; the other results mean a MIDI file, an ID3 tag or nothing
    // known.
    const int kind = getFileType(data, size_t(length), sub);
    if (kind < 2 || kind > 4)
        return false;
    // The bits are added to the base type from the extension, so a plain .mid name on a "_QK3"
    // file ends as 0x101. The fourth letter alone tells "_QKX" from "_QK3", as getFileType returns
    // 2 for both.
    if (kind == 2)
        info.type |= data[3] == 'X' ? 0x8101u : 0x101u;
    else
        info.type |= kind == 3 ? 0x201u : 0x401u;

    // Every field is read only where the bytes exist.
    auto byteAt = [&](int off) -> uint8_t { return off < length ? data[off] : 0; };
    // Leading blanks are skipped inside the 32-byte title field and the copy length shrinks with
    // them: after 5 blanks at most 27 bytes are copied, so the title cannot run into the data
    // behind it.
    int t = QKH_TITLE;
    while (t < QKH_TITLE + 32 && byteAt(t) == ' ')
        ++t;
    char title[130];
    copyBytes(title, data, length, t, QKH_TITLE + 32 - t);
    // A blank or empty title keeps what info.title already holds, which is the file name when the
    // call comes from GetSongInfoFromFile.
    if (title[0])
        std::memcpy(info.title, title, sizeof title);
    info.markerFlag = byteAt(QKH_MARKER_FLAG);
    copyBytes(info.composer, data, length, QKH_COMPOSER, kTextWidth);
    copyBytes(info.artist, data, length, QKH_ARTIST, kTextWidth);
    copyBytes(info.genre, data, length, QKH_GENRE, 50);
    info.bpm = int16_t(byteAt(QKH_BPM) | (byteAt(QKH_BPM + 1) << 8));
    // For kind 2 no key is read and the text becomes "0". Here the key is a signed decimal number,
    // not a name as getKeyString makes.
    const int key = kind == 2 ? 0 : int16_t(byteAt(QKH_KEY) | (byteAt(QKH_KEY + 1) << 8));
    std::snprintf(info.key, sizeof info.key, "%d", key);
    return true;
}

} // namespace

QString decodeChars(const char *bytes, int length)
{
    if (!bytes || length <= 0)
        return QString();
    const QByteArrayView view(bytes, length);
    QString text;
    // a byte-order mark within the text up to its terminating zero names the codec
    const size_t z = strnlen(bytes, size_t(length));
    // The mark is looked for only in front of the first zero byte, so zero fill or leftovers
    // behind the text cannot be taken for one.
    const auto *u = reinterpret_cast<const uint8_t *>(bytes);
    std::optional<QStringConverter::Encoding> bom;
    if (z >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        bom = QStringConverter::Utf8;
    else if (z >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        bom = QStringConverter::Utf16LE;
    else if (z >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        bom = QStringConverter::Utf16BE;
    if (bom) {
        QStringDecoder dec(*bom);
        text = dec.decode(view);
    } else {
        // Without a mark, UTF-8 is tried first because text in an 8-bit character set rarely
        // passes as valid UTF-8. Stateless makes a sequence cut off at the end count as an error
        // instead of being held back for a next call.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(view);
        if (utf8.hasError()) {
            // ISO 8859-15: Latin-1 with eight letters and the euro sign replaced
            text.resize(length);
            // One invalid sequence sends the whole text through this path, one character per byte:
            // a lone E9 followed by zero is invalid UTF-8 and becomes "é". The switch lists only
            // the codes where the set differs from Latin-1.
            for (int i = 0; i < length; ++i) {
                const uint8_t c = uint8_t(bytes[i]);
                char16_t u = c;
                switch (c) {
                case 0xA4: u = 0x20AC; break;
                case 0xA6: u = 0x0160; break;
                case 0xA8: u = 0x0161; break;
                case 0xB4: u = 0x017D; break;
                case 0xB8: u = 0x017E; break;
                case 0xBC: u = 0x0152; break;
                case 0xBD: u = 0x0153; break;
                case 0xBE: u = 0x0178; break;
                default: break;
                }
                text[i] = QChar(u);
            }
        }
    }
    // The full length is decoded, zero bytes included, so an empty field arrives as a string of
    // U+0000 characters and is turned into an empty text here.
    if (!text.isEmpty() && text.at(0).unicode() == 0)
        return QString();
    return text;
}

// Tells a file by its first bytes: 1 for MIDI, 2 for "_QK3" or "_QKX", 3 for "_QK4", 4 for "_QK5",
// 5 for an ID3 tag and 0 for anything else. containerSongInfo depends on these numbers.
int getFileType(const uint8_t *data, size_t length, uint8_t &subKind)
{
    subKind = 0;
    if (!data)
        return 0;
    const int64_t len = int64_t(length);
    if (startsWith(data, len, "MThd")) {
        // Byte 9 is the low byte of the MIDI format word, which follows the tag and the four-byte
        // chunk length; a file too short to hold it reports 0.
        subKind = length > 9 ? data[9] : 0;
        return 1;
    }
    if (startsWith(data, len, "_QK3") || startsWith(data, len, "_QKX"))
        return 2;
    if (startsWith(data, len, "_QK4"))
        return 3;
    if (startsWith(data, len, "_QK5"))
        return 4;
    if (startsWith(data, len, "ID3"))
        return 5;
    return 0;
}

// A negative key counts flats, a positive one sharps: -3 with minor set gives "Cm". The mask keeps
// the index inside the tables, so 8 wraps to 0. out must hold 4 bytes, enough for "C#m" and its
// zero.
void getKeyString(char *out, int key, int minor)
{
    const int n = (key < 0 ? -key : key) & 7;
    const char *name = minor ? (key < 0 ? _keyBemolleMin_int[n] : _keyDiesisMin_int[n])
                             : (key < 0 ? _keyBemolleMag_int[n] : _keyDiesisMag_int[n]);
    std::snprintf(out, 4, minor ? "%sm" : "%s", name);
}

bool getMidiSongInfo(const uint8_t *data, int32_t length, SONG_INFO &info)
{
    if (!data || length < 0)
        length = 0;
    // The comma expression clears the type and yields false when a file starts like a container
    // but is none of the known kinds.
    if (length >= 4 && std::memcmp(data, "_QK", 3) == 0)
        return containerSongInfo(data, length, info) || (info.type = 0, false);
    if (!startsWith(data, length, "MThd")) {
        info.type = 0;
        return false;
    }

    // This value stays when no tempo is found. The title is saved because a track name found below
    // may have to be given up again.
    info.bpm = 1;
    char savedTitle[130];
    std::memcpy(savedTitle, info.title, sizeof savedTitle);
    if (length == 0)
        return true;

    bool title = false, artist = false, genre = false, composer = false, marker = false,
         tempo = false, key = false, songLength = false, maker = false;
    bool artistFromMsg = false, keyFromMsg = false;
    // Ends the scan once nothing is left to find. The maker sign is not lost by stopping early:
    // the genre comes only from an FF 4B event, and taking one sets maker as well.
    auto allFound = [&] { return title && artist && genre && composer && marker && tempo && key && songLength; };

    const int64_t len = length;
    int64_t pos = 0;
    while (pos < len && !allFound()) {
        // Chunks, delta times and running status are not parsed; the scan just looks for the next
        // F0 or FF byte. A hit can therefore lie inside other data, which is why each event is
        // checked before it is believed.
        while (pos < len && data[pos] != 0xF0 && data[pos] != 0xFF)
            ++pos;
        if (pos >= len)
            break;
        const int64_t at = pos;
        int64_t next = at + 1;
        if (data[at] == 0xF0) {
            const int64_t l = at + 1 < len ? data[at + 1] : 0;
            if (!artist && !artistFromMsg && isMakerSysex(data, len, at, 0x05)) {
                if (l >= 8) {
                    // min(L - 7, 41) bytes, the last replaced by a zero
                    char text[42] = {};
                    const int64_t n = std::min<int64_t>({l - 7, 41, len - (at + 7)});
                    if (n > 0) {
                        std::memcpy(text, data + at + 7, size_t(n));
                        text[n - 1] = 0;
                    }
                    // Only a text in brackets counts as an artist: "( Trio )" loses the bracket
                    // and blank in front, then the closing bracket and the blank before it,
                    // leaving "Trio". A text of blanks alone still counts as found and gives an
                    // empty artist.
                    if (text[0] == '(') {
                        const char *s = text + 1;
                        while (*s == ' ')
                            ++s;
                        QByteArray a(s);
                        while (a.endsWith(' '))
                            a.chop(1);
                        if (a.endsWith(')'))
                            a.chop(1);
                        while (a.endsWith(' '))
                            a.chop(1);
                        copyBytes(info.artist, reinterpret_cast<const uint8_t *>(a.constData()), a.size(), 0,
                                  kTextWidth);
                        artist = artistFromMsg = true;
                    }
                }
                // Two bytes for F0 and the length, plus the L bytes that follow, lead past the
                // message, even when its text was not used.
                next = at + l + 2;
            } else if (!key && !keyFromMsg && isMakerSysex(data, len, at, 0x3F)) {
                const int b1 = at + 7 < len ? data[at + 7] : 0;
                const int b2 = at + 8 < len ? data[at + 8] : 0;
                // The first byte is a positive shift, the second a negative one used when the
                // first is 0: 2, 0 gives "2" and 0, 3 gives "-3".
                std::snprintf(info.key, sizeof info.key, "%i", b1 != 0 ? b1 : -b2);
                // key itself stays false, so the scan goes on and a later key signature event
                // replaces this number with a key name.
                keyFromMsg = true;
                next = at + l + 2;
            }
            pos = next;
            continue;
        }

        // FF type <VLQ length> data
        if (at + 1 >= len)
            break;
        const uint8_t type = data[at + 1];
        int64_t p = at + 2;
        uint32_t vlen = 0;
        if (!readVlq(data, len, p, vlen))
            break;
        const int64_t dataStart = p;
        const int64_t dataLen = std::min<int64_t>(vlen, len - dataStart); // what exists of the event
        // The full stored length is used for the jump, even when the data ends earlier; pos then
        // passes the end and the loop stops. Reads of the event's bytes must use dataLen instead.
        const int64_t after = dataStart + int64_t(vlen);
        bool taken = false;
        switch (type) {
        case 0x51:
            if (!tempo && dataLen >= 3) {
                // The tempo is stored as microseconds per quarter note: 07 A1 20 is 500000, and
                // 60000000 / 500000 gives 120. A value of 0 would divide by zero, so it is passed
                // over and a later tempo can still be taken.
                const uint32_t us = (uint32_t(data[p]) << 16) | (uint32_t(data[p + 1]) << 8) | data[p + 2];
                if (us != 0) {
                    info.bpm = int32_t(60000000u / us);
                    tempo = taken = true;
                }
            }
            break;
        case 0x06:
            // Only the presence of a marker matters, so the first one settles it and its text is
            // not read.
            if (!marker) {
                info.markerFlag = 1;
                marker = taken = true;
            }
            break;
        case 0x4B:
            if (dataLen >= 1) {
                // tag byte, then length - 1 bytes of text (none when length <= 1)
                const uint8_t tag = data[dataStart];
                const int64_t textLen = dataLen - 1;
                const int64_t from = dataStart + 1;
                char num[kShortWidth + 1];
                // The first value found for a field wins, across sources too: the tempo text under
                // tag 5 is ignored once an FF 51 event has set the tempo, and the other way round.
                // from + textLen is passed as the end of the data, so a text cannot run into the
                // next event.
                switch (tag) {
                case 2:
                    if (!artist) { copyBytes(info.artist, data, from + textLen, from, kTextWidth); artist = taken = true; }
                    break;
                case 1:
                    if (!genre) { copyBytes(info.genre, data, from + textLen, from, kGenreWidth); genre = taken = true; }
                    break;
                case 3:
                    if (!composer) { copyBytes(info.composer, data, from + textLen, from, kTextWidth); composer = taken = true; }
                    break;
                case 5:
                    if (!tempo) {
                        copyBytes(num, data, from + textLen, from, kShortWidth);
                        info.bpm = leadingNumber(num);
                        tempo = taken = true;
                    }
                    break;
                case 4:
                    if (!songLength) {
                        copyBytes(num, data, from + textLen, from, kShortWidth);
                        info.length = leadingNumber(num);
                        songLength = taken = true;
                    }
                    break;
                default:
                    break;
                }
                // Any field taken from an FF 4B event shows the maker's format, which lets the
                // track name stand as the title.
                if (taken)
                    maker = true;
            }
            break;
        case 0x03:
            // The first track name is taken provisionally; it survives only if maker is set by the
            // end of the scan.
            if (!title) {
                copyBytes(info.title, data, dataStart + dataLen, dataStart, kTextWidth);
                title = taken = true;
            }
            break;
        case 0x02:
            if (!title) {
                char copy[128];
                copyBytes(copy, data, dataStart + dataLen, dataStart, 127);
                QByteArray head = QByteArray(copy).left(7).toUpper();
                if (head.contains("KELVARA"))
                    maker = true;
                taken = true;
            }
            break;
        case 0x01:
            // A text event such as "@T  Song" gives the title "Song" and is itself a maker sign,
            // so this title is not undone at the end.
            if (!title && dataLen >= 2 && data[dataStart] == '@' && data[dataStart + 1] == 'T') {
                int64_t s = dataStart + 2;
                while (s < dataStart + dataLen && data[s] == ' ')
                    ++s;
                copyBytes(info.title, data, dataStart + dataLen, s, std::min<int64_t>(dataLen - 2, kTextWidth));
                title = maker = taken = true;
            }
            break;
        case 0x59:
            if (!key && dataLen >= 2) {
                // The first byte is signed, so FD 01 means -3 and minor and gives "Cm". A key
                // number stored earlier from a maker's message is overwritten.
                char name[8] = {};
                getKeyString(name, int8_t(data[dataStart]), data[dataStart + 1]);
                setText(info.key, name);
                key = taken = true;
            }
            break;
        default:
            break;
        }
        // When nothing was taken, the FF may have been an ordinary data byte and its length
        // meaningless, so the search resumes at the very next byte instead of jumping over real
        // events.
        pos = taken ? after : at + 1;
    }

    // In a file without any maker sign the track name is dropped and the title the caller put in
    // comes back.
    if (title && !maker)
        std::memcpy(info.title, savedTitle, sizeof savedTitle);
    return true;
}

// Looks for seven text frames by their four-letter ids and takes the first of each. It returns
// true only when a title, artist or genre was found, but a composer, tempo, key or length already
// stored stays in info even when it returns false.
bool getMp3SongInfoId3v2(const uint8_t *data, int32_t length, SONG_INFO &info)
{
    if (!data || !startsWith(data, length, "ID3"))
        return false;
    // The tag's size excludes its own 10-byte header, hence the addition. The tag may be longer
    // than the bytes read, so the smaller of both ends the search.
    const int64_t extent = length >= 11 ? int64_t(synchsafe(data + 6)) + 10 : 0;
    const int64_t end = std::min<int64_t>(extent, length);
    if (end <= 0)
        return false;

    struct Frame { const char *id; bool taken; };
    Frame frames[] = {{"TIT2", false}, {"TPE1", false}, {"TCON", false}, {"TCOM", false},
                      {"TBPM", false}, {"TKEY", false}, {"TLEN", false}};
    int left = 7;
    int64_t pos = 0;
    while (left > 0) {
        // Frames are found by searching for a "T" and comparing ids, so frames of other kinds need
        // no parsing; they are crossed byte by byte.
        while (pos < end && data[pos] != 'T')
            ++pos;
        if (pos >= end)
            break;
        int match = -1;
        if (pos + 4 <= length) {
            for (int i = 0; i < 7; ++i)
                if (!frames[i].taken && std::memcmp(data + pos, frames[i].id, 4) == 0)
                    match = i;
        }
        // The size field needs four bytes behind the id, so a match too close to the end of the
        // data is passed over like a mismatch.
        if (match < 0 || pos + 8 > length) {
            ++pos;
            continue;
        }
        const int64_t size = synchsafe(data + pos + 4);
        const int limit = match <= 1 || match == 3 ? kTextWidth : match == 2 ? kGenreWidth : kShortWidth;
        // n - 1 text bytes after the 10-byte header and the encoding byte; a
        // size of 0 or 1 gives an empty text, and the copy stays within the bytes read
        const int64_t n = std::min<int64_t>(size, limit);
        const int64_t from = pos + 11;
        // This buffer is as large as the title, artist and composer fields and is zero-filled by
        // copyBytes, so copying it whole also clears the default text. Changing one of these sizes
        // means changing the others.
        char text[kTextWidth + 2];
        copyBytes(text, data, length, from, n - 1);
        switch (match) {
        case 0: std::memcpy(info.title, text, sizeof text); break;
        case 1: std::memcpy(info.artist, text, sizeof text); break;
        case 2: std::memcpy(info.genre, text, sizeof info.genre); break;
        case 3: std::memcpy(info.composer, text, sizeof text); break;
        case 4: info.bpm = leadingNumber(text); break;
        case 5: std::memcpy(info.key, text, sizeof info.key); info.key[sizeof info.key - 1] = 0; break;
        case 6: {
            const int v = leadingNumber(text);
            // Numbers above 1000 are taken as milliseconds and the rest as seconds: 215000 becomes
            // 215, while 240 stays 240.
            info.length = v > 1000 ? v / 1000 : v;
            break;
        }
        }
        frames[match].taken = true;
        --left;
        // Jumps over the 10-byte frame header and the stored size, so letters inside a frame that
        // was taken are not mistaken for ids.
        pos = pos + size + 10;
    }
    return frames[0].taken || frames[1].taken || frames[2].taken;
}

// Reads the fixed tag in the last 128 bytes of the data: title at 3, artist at 33, genre number at
// 127. data must therefore end where the file ends, which GetSongInfoFromFile arranges. An empty
// title or artist leaves the present text in place.
bool getMp3SongInfoId3v1(const uint8_t *data, int32_t length, SONG_INFO &info)
{
    if (!data || length <= 128)
        return false;
    const uint8_t *tag = data + length - 128;
    if (std::memcmp(tag, "TAG", 3) != 0)
        return false;
    const bool hasTitle = tag[3] != 0;
    const bool hasArtist = tag[33] != 0;
    if (hasTitle)
        copyBytes(info.title, tag, 128, 3, 30);
    if (hasArtist)
        copyBytes(info.artist, tag, 128, 33, 30);
    // The genre is taken only when both texts are there, and a number beyond the table is ignored.
    if (hasTitle && hasArtist && tag[127] <= 170)
        setText(info.genre, _ID3v1_genres[tag[127]]);
    return hasTitle || hasArtist;
}

// The older tag is tried only when the newer one gave no title, artist or genre; fields are not
// mixed, so an artist missing from a tag that has a title stays at its default.
bool getMp3SongInfo(const uint8_t *data, int32_t length, SONG_INFO &info)
{
    return getMp3SongInfoId3v2(data, length, info) || getMp3SongInfoId3v1(data, length, info);
}

void getAudSongInfo(const QString &, const QString &, SONG_INFO &) {}

bool GetSongInfoFromFile(SONG_INFO &info, const QString &path)
{
    // Clearing the whole structure first means type is 0 when the path or extension is refused.
    std::memset(&info, 0, sizeof info);
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists() || !fi.isFile())
        return false;
    const QString suffix = fi.suffix().toUpper();
    info.type = mapFileExtToFrmBaseType.value(suffix, 0);
    if (info.type == 0)
        return false;

    // Defaults go in before any reader runs, because the readers write only what they find.
    // completeBaseName keeps inner dots: "a.b.mp3" gives "a.b".
    const QString baseName = fi.completeBaseName();
    setUtf8(info.title, baseName, kTextWidth);
    setText(info.artist, kUnknown);
    setText(info.genre, kUnknown);
    setText(info.composer, kUnknown);
    setText(info.key, kNoKey);

    const uint32_t code = info.type;
    const bool midi = code == 0x1 || code == 0x8001;
    const bool mp3 = code == 0x2 || code == 0x8002;
    if (midi || mp3) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = file.read(SONG_INFO_READ_BYTES);
        // The minimum sizes also guarantee that the signature bytes tested below exist and that an
        // MP3 is long enough for the tail arithmetic.
        if (bytes.size() < (midi ? 22 : 128))
            return false;
        const qint64 fileSize = file.size();
        if (mp3 && fileSize > bytes.size()) {
            // the ID3v1 tag sits in the last 128 bytes
            if (bytes.size() > fileSize - 128)
                bytes.truncate(qsizetype(fileSize - 128));
            if (!file.seek(fileSize - 128))
                return false;
            const QByteArray tail = file.read(128);
            if (tail.size() != 128)
                return false;
            bytes += tail;
        }
        const auto *d = reinterpret_cast<const uint8_t *>(bytes.constData());
        const int32_t n = int32_t(bytes.size());
        if (midi) {
            if (!getMidiSongInfo(d, n, info)) {
                info.type = 0;
                return false;
            }
        } else {
            // An MP3 must open with an ID3 tag, with the set bits of an MPEG frame sync (FF, then
            // E1 or more), or with two zero bytes.
            const bool accepted = std::memcmp(d, "ID3", 3) == 0 || (d[0] == 0xFF && d[1] >= 0xE1)
                || (d[0] == 0 && d[1] == 0);
            if (!accepted) {
                info.type = 0;
                return false;
            }
            // The result is not used: an MP3 without tags is still accepted and keeps the default
            // texts.
            getMp3SongInfo(d, n, info);
        }
    } else if (code == KIND_VIDEO) {
        // Each value contains the base bit 0x8, so .mov goes from 0x8 to 0x208, the key of "MOV"
        // in mapFrmFullTypeToFrmDesc.
        if (suffix.endsWith("MP4"))
            info.type |= 0x108;
        else if (suffix.endsWith("MOV"))
            info.type |= 0x208;
        else if (suffix.endsWith("MKV"))
            info.type |= 0x308;
    }

    // Text fields to UTF-8: decoded over the field's full width, trimmed.
    auto fix = [](char *field, int width, int stored, const char *fallback, const QString &fallbackText) {
        QString text;
        if (field[0])
            text = decodeChars(field, width).trimmed();
        // The zero bytes behind the text were decoded along with it, so the text ends at the first
        // U+0000.
        const qsizetype zero = text.indexOf(QChar(0));
        if (zero >= 0)
            text.truncate(zero);
        // Cleared only now, since decodeChars has just read these bytes. Everything written below
        // is at most width bytes, so the zero fill terminates it.
        std::memset(field, 0, size_t(stored));
        if (text.isEmpty()) {
            if (fallback)
                std::strncpy(field, fallback, size_t(stored) - 1);
            else {
                // A null fallback is how the title is told apart: it falls back to the file's base
                // name, which may need cutting, unlike the short fixed texts.
                const QByteArray u = utf8Cut(fallbackText, width);
                std::memcpy(field, u.constData(), size_t(u.size()));
            }
            return;
        }
        // Text can grow when it becomes UTF-8: 100 bytes of E9 turn into 200, so the result is cut
        // to the width once more.
        const QByteArray u = utf8Cut(text, width);
        std::memcpy(field, u.constData(), size_t(u.size()));
    };
    fix(info.title, kTextWidth, sizeof info.title, nullptr, baseName);
    fix(info.artist, kTextWidth, sizeof info.artist, kUnknown, {});
    fix(info.genre, kGenreWidth, sizeof info.genre, kUnknown, {});
    fix(info.composer, kTextWidth, sizeof info.composer, kUnknown, {});
    fix(info.key, kShortWidth, sizeof info.key, kNoKey, {});
    return true;
}

int ConvMarkersFromEventsToDataStr(const QList<MARKER_EV> &markers, QByteArray &out)
{
    QString text;
    for (const MARKER_EV &m : markers) {
        // Ticks here are hundredths of a second. Tick 6543 is 65430 ms, which splits into 1
        // minute, 5 seconds and 43 hundredths and is written as "[01:05.43]".
        const int64_t t = int64_t(m.tick) * 10;
        const int64_t min = t / 60000;
        const int64_t sec = (t % 60000) / 1000;
        const int64_t hun = (t % 60000 % 1000) / 10;
        text += QStringLiteral("[%1:%2.%3]")
                    .arg(min, 2, 10, QLatin1Char('0'))
                    .arg(sec, 2, 10, QLatin1Char('0'))
                    .arg(hun, 2, 10, QLatin1Char('0'));
        // The name may fill its array without a terminating zero, so the search for its end stops
        // at the array's size.
        text += QString::fromLatin1(m.name, qsizetype(strnlen(m.name, sizeof m.name)));
        text += QStringLiteral("\r\n");
    }
    out = text.toLatin1();
    return int(markers.size());
}

int ConvMarkersFromDataStrToEvents(const QByteArray &text, QList<MARKER_EV> &markers)
{
    markers.clear();
    static const QRegularExpression re(QStringLiteral("\\[(\\d{2,2}):(\\d{2,2}).(\\d{2,2})\\](.*)"));
    const QStringList parts = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    // The part behind the last line break is not read; it is empty in the writer's output, which
    // ends each marker with a break. Lines without a time stamp are skipped.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto m = re.match(parts[i]);
        if (!m.hasMatch())
            continue;
        MARKER_EV ev{};
        // This reverses the writer's split: "[01:05.43]" gives 43 + (5 + 1 * 60) * 100 = 6543.
        ev.tick = m.captured(3).toInt() + (m.captured(2).toInt() + m.captured(1).toInt() * 60) * 100;
        // bar receives the time rounded to whole seconds: 6543 gives 65 and 6550 gives 66.
        // Two-digit fields keep this within 16 bits.
        ev.bar = uint16_t((ev.tick + 50) / 100);
        // ev starts out zeroed and the name is cut one short of the limit, so a terminating zero
        // remains.
        const QByteArray name = m.captured(4).toLatin1().left(MARKER_NAME_CHARS - 1);
        std::memcpy(ev.name, name.constData(), size_t(name.size()));
        markers.append(ev);
    }
    return int(markers.size());
}

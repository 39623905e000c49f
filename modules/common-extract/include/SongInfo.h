#pragma once
// Song information and file kinds.
//
// Before a song is analysed, its kind comes from the file's extension (refined
// by its first bytes) and its title, artist, genre, composer, tempo, key,
// length and marker flag from the first 2048 bytes of the file (plus the last
// 128 of an MP3 file). Nothing else of the file is read here.

#include "ExtractRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

// Kind code: bits 0-7 the base kind, 8-14 the sub-kind, bit 15 the x variant.
enum SongKind : uint32_t {
    KIND_NONE = 0,
    KIND_MIDI = 0x1,
    KIND_MP3 = 0x2,
    KIND_AUDIO = 0x4,
    KIND_VIDEO = 0x8,
    KIND_MTA = 0x10,
    KIND_MTV = 0x20,
    KIND_X = 0x8000,
    KIND_BASE_MASK = 0xFF,
};

struct SONG_INFO {
    char title[130];
    char artist[130];
    char genre[50];
    char composer[130];
    int32_t bpm;
    char key[24];
    int32_t length;      // seconds
    uint8_t markerFlag;  // 1 when the file carries markers
    uint32_t type;       // kind code (SongKind)
};

// Upper-case extension -> kind code (21 entries).
extern const QMap<QString, uint32_t> mapFileExtToFrmBaseType;
// Kind code -> short description (22 entries), for display.
extern const QMap<uint32_t, QString> mapFrmFullTypeToFrmDesc;

// Key names by number of sharps or flats (0-7).
extern const char *const _keyDiesisMag_int[8];
extern const char *const _keyBemolleMag_int[8];
extern const char *const _keyDiesisMin_int[8];
extern const char *const _keyBemolleMin_int[8];
// Genre names of the ID3v1 genre byte 0-170.
inline constexpr int ID3V1_GENRES = 171;
extern const char *const _ID3v1_genres[ID3V1_GENRES];

// Bytes read for the song information.
inline constexpr int SONG_INFO_READ_BYTES = 2048;

// Fills info from the file at path; false when the file is refused (its type
// is then 0, or the type of its extension when opening or reading failed).
bool GetSongInfoFromFile(SONG_INFO &info, const QString &path);

// Readers over the bytes read (never past length).
bool getMidiSongInfo(const uint8_t *data, int32_t length, SONG_INFO &info);
bool getMp3SongInfo(const uint8_t *data, int32_t length, SONG_INFO &info);
bool getMp3SongInfoId3v2(const uint8_t *data, int32_t length, SONG_INFO &info);
bool getMp3SongInfoId3v1(const uint8_t *data, int32_t length, SONG_INFO &info);
// Audio files carry no information that is read.
void getAudSongInfo(const QString &path, const QString &name, SONG_INFO &info);

// Text of length bytes: the codec a byte-order mark names, else UTF-8, else
// (an invalid UTF-8 sequence) ISO 8859-15. A result starting with the zero
// character is empty.
QString decodeChars(const char *bytes, int length);

// Kind of the bytes: 0 none, 1 standard MIDI file (subKind = its format byte),
// 2 "_QK3"/"_QKX", 3 "_QK4", 4 "_QK5", 5 starts with "ID3".
int getFileType(const uint8_t *data, size_t length, uint8_t &subKind);

// Key name of a key signature (key > 0 sharps, < 0 flats; minor != 0 appends
// "m") into out, which holds at least 4 characters.
void getKeyString(char *out, int key, int minor);

// Markers as text lines "[mm:ss.cc]name\r\n" (ticks taken as hundredths of a
// second), and back. Both answer the number of markers.
int ConvMarkersFromEventsToDataStr(const QList<MARKER_EV> &markers, QByteArray &out);
int ConvMarkersFromDataStrToEvents(const QByteArray &text, QList<MARKER_EV> &markers);

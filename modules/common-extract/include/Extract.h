#pragma once
// The library's access layer for its users: static functions only. The stream
// records (s_StreamData and what it points at) and the context of one
// extraction are the caller's; an index must lie between 0 and the count less
// one, which the accessors do not check.

#include "ExtractContext.h"
#include "ExtractRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

struct SONG_INFO;
struct MP3_CONTROL;

class Extract
{
public:
    Extract() = delete;

    // ---- song tables ---------------------------------------------------------
    static uint16_t GetMidiTpqn(const s_StreamData &stream);
    static int16_t GetNumTextLines(const s_StreamData &stream);
    static const TEXTLINE_EV &GetTextLineStructItem(const s_StreamData &stream, int i);
    static int16_t GetNumSylEvent(const s_StreamData &stream);
    static const SYL_EV &GetSylEventStructItem(const s_StreamData &stream, int i);
    static int16_t GetNumChordEvent(const s_StreamData &stream);
    static const CHORD_EV &GetChordsEventStructItem(const s_StreamData &stream, int i);
    static int16_t GetNumMarkers(const s_StreamData &stream);
    static const MARKER_EV &GetMarkerStructItem(const s_StreamData &stream, int i);
    static int GetNumBarsBeats(const ExtractContext &ctx);
    static const BARBEAT_EV &GetBarBeatStructItem(const ExtractContext &ctx, int i);

    // ---- readers ---------------------------------------------------------------
    static int32_t NormalizeMidiSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                                         int32_t length, int precountBars, int excludedPart);
    static int32_t NormalizeSequenceCutEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                                             int32_t length);
    static int Mp3TextFindType(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int32_t length,
                               int32_t n);
    static int NormalizeMp3Sequence(const uint8_t *data, uint32_t length, MP3_CONTROL &control);

    // ---- time base -------------------------------------------------------------
    static int TempoTrascorsoDaiTick(const ExtractContext &ctx, const s_StreamData &stream, int tick);

    // ---- song information and texts -----------------------------------------
    static bool GetSongInfoFromFile(SONG_INFO &info, const QString &path);
    static QString decodeChars(const char *bytes, int length);
    static int ConvMarkersFromEventsToDataStr(const QList<MARKER_EV> &markers, QByteArray &out);
    static int ConvMarkersFromDataStrToEvents(const QByteArray &text, QList<MARKER_EV> &markers);
    // Upper-case extension to kind code, and kind code to its description.
    static const QMap<QString, uint32_t> &mapFileExtToFrmBaseType;
    static const QMap<uint32_t, QString> &mapFrmFullTypeToFrmDesc;

    // ---- chord names -----------------------------------------------------------
    // Transposes chord (a buffer of at least CHORD_NAME_BUFFER bytes) by amount
    // semitones and, when keepEnglish is 0, gives it Italian note names.
    static void TransposeAndTraslateChord(char *chord, int amount, int keepEnglish);
};

/*
 * Gives callers one class through which they run the extraction and read its results. The
 * Normalize and Mp3TextFindType members start a run that fills the stream's tables and the
 * context, and the Get members then read counts and entries from there, so a run has to come
 * first. Nothing is stored in Extract itself: the caller keeps the same context and stream
 * together for a song.
 */
#include "Extract.h"

#include "ChordNames.h"
#include "Mp3Reader.h"
#include "Normaliser.h"
#include "SongInfo.h"
#include "TimeBase.h"

uint16_t Extract::GetMidiTpqn(const s_StreamData &stream) { return uint16_t(stream.outStream->tpqn); }

int16_t Extract::GetNumTextLines(const s_StreamData &stream) { return stream.songTables->textLineCount; }

// The index is not checked, so it has to lie between 0 and GetNumTextLines less one. The reference
// points into the stream's tables and shows whatever a later run writes there; the same holds for
// the other entry getters.
const TEXTLINE_EV &Extract::GetTextLineStructItem(const s_StreamData &stream, int i)
{
    return stream.songTables->textLines[i];
}

int16_t Extract::GetNumSylEvent(const s_StreamData &stream) { return stream.songTables->sylCount; }

const SYL_EV &Extract::GetSylEventStructItem(const s_StreamData &stream, int i)
{
    return stream.songTables->syls[i];
}

int16_t Extract::GetNumChordEvent(const s_StreamData &stream) { return stream.songTables->chordCount; }

const CHORD_EV &Extract::GetChordsEventStructItem(const s_StreamData &stream, int i)
{
    return stream.songTables->chords[i];
}

int16_t Extract::GetNumMarkers(const s_StreamData &stream) { return stream.songTables->markerCount; }

const MARKER_EV &Extract::GetMarkerStructItem(const s_StreamData &stream, int i)
{
    return stream.songTables->markers[i];
}

// Bars and beats live in the context, not in the stream, so pass the context the song was
// normalised with.
int Extract::GetNumBarsBeats(const ExtractContext &ctx) { return ctx._cntBarPos; }

const BARBEAT_EV &Extract::GetBarBeatStructItem(const ExtractContext &ctx, int i) { return ctx._BarPositions[i]; }

int32_t Extract::NormalizeMidiSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                                       int32_t length, int precountBars, int excludedPart)
{
    // The leading :: picks the free function; without it the name would find this member again and
    // the call would never end.
    return ::NormalizeMidiSequence(ctx, stream, data, length, precountBars, excludedPart);
}

int32_t Extract::NormalizeSequenceCutEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                                           int32_t length)
{
    return ::NormalizeSequenceCutEvent(ctx, stream, data, length);
}

int Extract::Mp3TextFindType(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int32_t length,
                             int32_t n)
{
    return mp3_text_find_type(ctx, stream, data, length, n);
}

int Extract::NormalizeMp3Sequence(const uint8_t *data, uint32_t length, MP3_CONTROL &control)
{
    return _nomalizeMp3(data, length, control);
}

int Extract::TempoTrascorsoDaiTick(const ExtractContext &ctx, const s_StreamData &stream, int tick)
{
    // The free function takes tick before stream, the reverse of this member's order.
    return tempoTrascorsoDaiTick(ctx, tick, stream);
}

bool Extract::GetSongInfoFromFile(SONG_INFO &info, const QString &path) { return ::GetSongInfoFromFile(info, path); }

QString Extract::decodeChars(const char *bytes, int length) { return ::decodeChars(bytes, length); }

int Extract::ConvMarkersFromEventsToDataStr(const QList<MARKER_EV> &markers, QByteArray &out)
{
    return ::ConvMarkersFromEventsToDataStr(markers, out);
}

int Extract::ConvMarkersFromDataStrToEvents(const QByteArray &text, QList<MARKER_EV> &markers)
{
    return ::ConvMarkersFromDataStrToEvents(text, markers);
}

// References to the maps of the song information; bound at load time.
const QMap<QString, uint32_t> &Extract::mapFileExtToFrmBaseType = ::mapFileExtToFrmBaseType;
const QMap<uint32_t, QString> &Extract::mapFrmFullTypeToFrmDesc = ::mapFrmFullTypeToFrmDesc;

void Extract::TransposeAndTraslateChord(char *chord, int amount, int keepEnglish)
{
    // With keepEnglish 0 the transposed name is also put into Italian: "Am" raised by 2 becomes
    // "Bm", then "Sim". The name is rewritten in place, so chord needs room for CHORD_NAME_BUFFER
    // bytes.
    transposeChord(chord, amount, keepEnglish);
}

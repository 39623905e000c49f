#pragma once
// Working state of one extraction.
//
// Every piece of state that the readers, the normaliser and its collectors
// share lives here instead of in globals, so that extractions on different
// threads neither race nor carry state from one file to the next. The front
// (ExtractTool) owns one context per extraction and passes it to every call.
// Per-run state is reset by resetForRun() at the start of every normalisation.
//
// Fields are grouped by the code that fills them; collectors of other files
// (text, chords, markers, SysEx analysis, containers) own their groups.

#include "ExtractRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ExtractHooks;

// Normaliser status (_decodeEndWork): 0 while decoding, 1 after the End of
// Track, negative after an error.
enum ExtractStatus : int32_t {
    ST_DONE = 1,
    ST_DECODING = 0,
    ST_OVERFLOW = -2,        // output capacity reached, or input ran out
    ST_EMPTY = -4,
    ST_BAD_DELTA = -5,
    ST_BAD_SYSTEM = -6,      // F1h-F4h, F6h-FEh
    ST_BAD_DATA_BYTE = -7,
    ST_TOO_MANY_SYLS = -8,
    ST_TOO_MANY_CHORDS = -9,
    ST_TOO_MANY_BARS = -10,  // also: tempo map full
    ST_TOO_MANY_ROWS = -11,
    ST_BAD_TPQN = -12,       // division 0, or SMPTE division
    ST_DECODER_INIT = -13,   // input decoder failed to start (bad file, container refused)
};

// Mode bits of the normaliser.
enum NormaliseMode : int {
    MODE_KEEP_TEXT = 0x01,
    MODE_KEEP_MARKERS = 0x02,
    MODE_CHORDS = 0x04,
    MODE_NORMALISE = 0x07,   // full normalisation (mode 7); anything else is the event cut
};

// State of one track while a format-1 file is merged.
struct MergeTrack {
    uint32_t tick;      // absolute tick of the next event
    uint32_t pos;       // read position in the file
    uint32_t last;      // position of the last byte of the track's data
    uint8_t ended;
    uint16_t runningStatus; // 0 when none
};

struct ExtractContext {
    ExtractContext();
    ExtractContext(const ExtractContext &) = delete;
    ExtractContext &operator=(const ExtractContext &) = delete;

    // Clears every per-run field (called at the start of each normalisation).
    void resetForRun();

    // Collectors provided by the other parts of the library (see ExtractHooks.h).
    // Null, or a null member, skips that collector.
    const ExtractHooks *hooks = nullptr;

    // ---- status and shared values -----------------------------------------
    int32_t _decodeEndWork = 1;
    int32_t _workTpqn = 480;       // working ticks per quarter note
    int32_t _usPerTick = 1;        // microseconds per tick (never below 1)
    int32_t _totCharDecoded = 0;   // bytes produced by the last run

    // ---- buffers of a run ---------------------------------------------------
    std::vector<uint8_t> _inputCopy;          // input + 100 zero bytes
    std::unique_ptr<uint8_t[]> _ConvertOutBuffer; // CONVERT_OUT_BUFFER_SIZE bytes while a run lasts

    // ---- input cursor (512-byte sectors) -----------------------------------
    uint8_t _appendBuffer[SECTOR_SIZE + 4] = {};
    uint16_t _ByteDecoded = 0;    // valid bytes in _appendBuffer
    uint32_t _cntBD = 0;          // sectors loaded
    bool _isEOF = false;
    uint32_t _streamPos = 0;      // offset of the next sector in the stream
    uint32_t _sectorPos = 0;      // read position within _appendBuffer

    // ---- format-1 merge -----------------------------------------------------
    MergeTrack _track[32] = {};
    const uint8_t *_ff_mf1 = nullptr;  // the file being merged
    uint32_t _fileLength = 0;
    int _nTracks = 0;
    int _endTracks = 0;
    uint32_t _globalTick = 0;
    uint32_t _nowTick = 0;
    uint32_t _deltaTime = 0;
    uint32_t _n = 0;
    uint32_t _prevTrackDataLength = 0;
    uint32_t _lastEndTick = 0;         // latest tick at which a track ended
    uint8_t *_ptrOutBuf = nullptr;
    uint32_t _outCount = 0;
    uint32_t _outCapacity = 0;

    // ---- container ----------------------------------------------------------
    uint8_t _HeaderQKx[1024] = {};     // header of the container, for settings and song info

    // ---- bars, beats, time signatures --------------------------------------
    BARBEAT_EV _BarPositions[MAX_BARBEAT_EV] = {};
    int _cntBarPos = 0;
    TICKPERBAR_EV _SongTickPerBar[MAX_TICKPERBAR_EV] = {};
    int _cntSongTickPerBar = 0;

    // ---- normaliser ---------------------------------------------------------
    int _mode = MODE_NORMALISE;
    bool _countOnly = false;
    bool _keepText = true;
    bool _keepMarkers = true;
    bool _chordDetect = true;
    // Current event: meta  = FFh, type, length, data...;
    //                SysEx = F0h, length, data... (as handed to the SysEx analysis)
    uint8_t _eventBuffer[3 + 126 + 3] = {};
    int _eventLength = 0;              // bytes used in _eventBuffer
    bool _sysexDrop = false;           // set by the SysEx analysis to drop the message
    uint8_t _runningStatus = 0;
    int32_t _deltaFactor = 1;
    int _headerLength = 22;
    int _noteOn[MAX_PARTS] = {};
    // precount
    int32_t _Offset4Precount = 0;
    bool _usedPrecount = false;
    bool _extract_fastRun = false;
    bool _precountApplied = false;
    // beat machine
    int _bar = 0;
    int _beat = 0;
    int _numerator = 4;
    int _denominator = 4;
    int32_t _beatLength = 480;
    int32_t _halfBeatLength = 240;
    int32_t _ticksSinceMark = 0;
    int32_t _pendingDelta = 0;
    bool _halfBeatMarked = false;
    int _port = 0;                     // 0 or 1, from F5h
    int32_t _timeLength = 0;           // value of the private meta event 4Bh
    uint8_t _partOrder[16] = {};       // part order table of the SysEx analysis

    // ---- part settings ------------------------------------------------------
    bool _nrpnFlag[MAX_PARTS] = {};
    uint8_t _nrpnNumber[MAX_PARTS] = {};
    int32_t _noteNum[MAX_PARTS] = {};     // note-on count
    int32_t _noteScore[MAX_PARTS] = {};   // velocity sum

    // ---- text, chords, markers (filled by the text collectors) -------------
    char _bufferMevText[TEXTLINE_CHARS] = {};
    int _ptrTextLine = 0;              // write position in _bufferMevText
    int _cntSyl = 0;                   // visible characters of the current row
    int _ptrChordLine = -1;            // write position of a controller chord, -1 none
    bool _lyricsPresent = false;
    bool _atHeaderSeen = false;        // '@' karaoke header seen
    bool _soltonText = false;          // row-and-controller lyric form
    bool _SysExChord = false;          // chords come from the private SysEx messages
    bool _YamahaChord = false;         // an XF chord was seen
    bool _isSysExMode = false;         // SysEx text mode
    bool _lyricEventSeen = false;      // a lyric event (FF 05) was met
    int _cc31LastValue = 0;
    int _cc31LastRows = -1;            // row count when the last value was taken
    int _cc31LastClosedRow = -1;       // row last closed by an end marker
    bool _chorusSeen = false;
    int _chorusState = 0;
    bool _verseSeen = false;
    int32_t _firstVerseMs = 0;
    MARKER_EV _privMarkers[MAX_MARKER_SLOTS] = {};
    int _privMarkerCount = 0;
    bool _privMarkersActive = false;

    // ---- SysEx analysis -----------------------------------------------------
    bool _sysTextValid[4] = {};
    int _sysTextOffset = 0;
    int _sysPtrCnt = 0;
    uint8_t _gsRxChannelMap[16] = {};  // GS part block -> receive channel
};

// State queries about the last run.
inline int isDecoding(const ExtractContext &ctx) { return ctx._decodeEndWork == 0 ? 1 : 0; }
inline int getLoadingError(const ExtractContext &ctx)
{
    return ctx._decodeEndWork == 1 ? 0 : -ctx._decodeEndWork;
}
inline int32_t getTotCharDecoded(const ExtractContext &ctx) { return ctx._totCharDecoded; }
inline bool isSysExMode(const ExtractContext &ctx) { return ctx._isSysExMode; }
int32_t EXTRACT_GetNoteNum(const ExtractContext &ctx, int part);
int32_t EXTRACT_GetNoteScore(const ExtractContext &ctx, int part);

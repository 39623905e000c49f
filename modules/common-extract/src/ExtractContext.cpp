/*
 * Returns a context to its starting state, so that nothing of one song leaks into the next, and
 * answers note counts and scores per part. The counters, flags and tables cleared by resetForRun
 * are what the reader, the normaliser and the text collectors share during a run. The hooks
 * pointer, _workTpqn and _ConvertOutBuffer are left as they are.
 */
#include "ExtractContext.h"

#include <cstring>

ExtractContext::ExtractContext() = default;

void ExtractContext::resetForRun()
{
    _decodeEndWork = 0;
    _usPerTick = 1;
    _totCharDecoded = 0;

    std::memset(_appendBuffer, 0, sizeof _appendBuffer);
    _ByteDecoded = 0;
    _cntBD = 0;
    _isEOF = false;
    _streamPos = 0;
    _sectorPos = 0;

    std::memset(_BarPositions, 0, sizeof _BarPositions);
    _cntBarPos = 0;
    std::memset(_SongTickPerBar, 0, sizeof _SongTickPerBar);
    _cntSongTickPerBar = 0;

    std::memset(_eventBuffer, 0, sizeof _eventBuffer);
    _eventLength = 0;
    _sysexDrop = false;
    _runningStatus = 0;
    _deltaFactor = 1;
    _headerLength = 22;
    std::memset(_noteOn, 0, sizeof _noteOn);
    _Offset4Precount = 0;
    _usedPrecount = false;
    _precountApplied = false;
    _bar = 0;
    _beat = 0;
    _numerator = 4;
    _denominator = 4;
    // Both lengths derive from _workTpqn, which has to hold its value before the reset; they match
    // the 4/4 signature set just above.
    _beatLength = _workTpqn;
    _halfBeatLength = _workTpqn / 2;
    _ticksSinceMark = 0;
    _pendingDelta = 0;
    _halfBeatMarked = false;
    _port = 0;
    _timeLength = 0;
    // Part order of the SysEx analysis: 1..15 -> 0..8, 10..15.
    _partOrder[0] = 0;
    // Entries 0 and 1 both give 0 and entry 10 gives 10, so the value 9 does not occur in the
    // table.
    for (int i = 1; i < 16; ++i)
        _partOrder[i] = uint8_t(i <= 9 ? i - 1 : i);

    std::memset(_nrpnFlag, 0, sizeof _nrpnFlag);
    std::memset(_nrpnNumber, 0, sizeof _nrpnNumber);
    std::memset(_noteNum, 0, sizeof _noteNum);
    std::memset(_noteScore, 0, sizeof _noteScore);

    std::memset(_bufferMevText, 0, sizeof _bufferMevText);
    _ptrTextLine = 0;
    _cntSyl = 0;
    // Starts at -1 because 0 is already a usable index.
    _ptrChordLine = -1;
    _lyricsPresent = false;
    _atHeaderSeen = false;
    _soltonText = false;
    _SysExChord = false;
    _YamahaChord = false;
    _isSysExMode = false;
    _lyricEventSeen = false;
    _cc31LastValue = 0;
    // No row count is negative, so -1 matches none before the first highlight position.
    _cc31LastRows = -1;
    _cc31LastClosedRow = -1;
    _chorusSeen = false;
    _chorusState = 0;
    _verseSeen = false;
    _firstVerseMs = 0;
    std::memset(_privMarkers, 0, sizeof _privMarkers);
    _privMarkerCount = 0;
    _privMarkersActive = false;

    std::memset(_HeaderQKx, 0, sizeof _HeaderQKx);

    // SysEx text state and the GS receive-channel map belong to one song.
    std::memset(_sysTextValid, 0, sizeof _sysTextValid);
    _sysTextOffset = 0;
    _sysPtrCnt = 0;
    std::memset(_gsRxChannelMap, 0, sizeof _gsRxChannelMap);
}

int32_t EXTRACT_GetNoteNum(const ExtractContext &ctx, int part)
{
    // A part outside 0 to MAX_PARTS - 1 answers 0, the same as a part without notes.
    return (part >= 0 && part < MAX_PARTS) ? ctx._noteNum[part] : 0;
}

int32_t EXTRACT_GetNoteScore(const ExtractContext &ctx, int part)
{
    return (part >= 0 && part < MAX_PARTS) ? ctx._noteScore[part] : 0;
}

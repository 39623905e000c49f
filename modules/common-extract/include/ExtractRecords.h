#pragma once
// Records and fixed-capacity tables of one extraction.
//
// The front owns one set of these records per extraction (s_StreamData points at
// the others). Everything that used to be process-wide working state lives in
// ExtractContext (ExtractContext.h), also one per extraction.
//
// Every table has a fixed capacity; a limit is tested before an entry is
// written, and the first entry that does not fit fails the run.

#include <cstdint>

struct SONG_INFO; // song information record (title, artist, ..., kind code)

// ---- capacities -------------------------------------------------------------
constexpr int MAX_TEXT_ROWS = 500;
constexpr int MAX_SYLS = 2500;
constexpr int MAX_CHORDS = 1000;
constexpr int MAX_MARKER_SLOTS = 170;   // 169 of them are counted
constexpr int MAX_MARKERS_COUNTED = 169;
constexpr int MAX_TEMPO_EV = 150;
constexpr int MAX_PARTSET_EV = 850;
constexpr int MAX_BARS = 1000;
constexpr int MAX_BARBEAT_EV = 4000;
constexpr int MAX_TICKPERBAR_EV = 100;
constexpr int MAX_PARTS = 32;            // two ports of 16 channels
constexpr int MAX_LAYERS = 4;
constexpr int INIT_EVENTS_BYTES = 640;   // 160 entries of 4 bytes
constexpr int SYSEX_TABLE_ENTRIES = 100;
constexpr int SYSEX_TABLE_ENTRY_BYTES = 104;
constexpr int SYSEX_TABLE_BYTES = SYSEX_TABLE_ENTRIES * SYSEX_TABLE_ENTRY_BYTES; // 10400

constexpr int TEXTLINE_CHARS = 42;       // 41 visible + terminating zero
constexpr int TEXTLINE_MAX_VISIBLE = 41;
constexpr int CHORD_NAME_CHARS = 16;     // 15 + terminating zero
constexpr int MARKER_NAME_CHARS = 16;

constexpr uint8_t SYL_END_OF_ROW = 127;  // syllable position marking a row's end

// Output capacity of the normalised sequence.
constexpr int32_t _XBUF_CSHARP_SIZE = 524288;
// Size of the per-run scratch buffer (merged or unpacked input stream).
constexpr int32_t CONVERT_OUT_BUFFER_SIZE = 1024 * 1024;
// Input sectors handed to the normaliser.
constexpr int SECTOR_SIZE = 512;

// File types stored in s_FileParams::fileType (from the bytes of the file).
enum ExtractFileType : int32_t {
    FILETYPE_NONE = 0,
    FILETYPE_SMF = 1,    // standard MIDI file
    FILETYPE_QK3 = 2,    // "_QK3" / "_QKX" container
    FILETYPE_QK4 = 3,    // "_QK4" container (25-byte decoded header)
    FILETYPE_QK5 = 4,    // "_QK5" container
    FILETYPE_ID3 = 5,    // starts with "ID3"
};

// ---- table entries ----------------------------------------------------------
struct TEMPO_EV {
    int16_t bar;
    uint16_t bpm;        // beats per minute, unsigned 16-bit
};

struct TEXTLINE_EV {
    char text[TEXTLINE_CHARS]; // zero-terminated, at most 41 visible bytes
    int32_t tick;              // tick of the row's first syllable
};

struct SYL_EV {
    uint8_t pos;   // visible characters of the row up to this syllable (1-126), 127 = end of row
    int16_t row;   // row index
    int32_t tick;
};

struct CHORD_EV {
    char name[CHORD_NAME_CHARS];
    int32_t tick;
};

struct MARKER_EV {
    char name[MARKER_NAME_CHARS];
    uint16_t bar;
    int32_t tick;
};

struct BARBEAT_EV {
    int16_t bar;
    int16_t beat;
    int32_t tick;
};

// One entry per time-signature event.
struct TICKPERBAR_EV {
    int32_t beatLength; // ticks of one beat
    int32_t bar;
    int32_t numerator;
};

// Per bar, part and layer: controller values and program. 255 = not set.
struct PARTSET_EV {
    uint8_t part;        // port x 16 + channel
    uint8_t layer;       // 0-3
    uint8_t expression;  // CC11
    uint8_t volume;      // CC7
    uint8_t pan;         // CC10
    uint8_t bank;        // CC0
    uint8_t program;
    uint8_t chorus;      // CC93
    uint8_t reverb;      // CC91
    uint8_t sustain;     // CC64
    uint8_t portamento;  // CC65
    uint8_t release;     // CC72
    uint8_t attack;      // CC73
    uint8_t cutoff;      // CC74
    uint8_t resonance;   // CC71
    uint8_t decay;       // CC75
    uint8_t sostenuto;   // CC66
    int16_t pitchBend;   // first data byte high, second low
    int16_t bar;
};

// ---- song settings ----------------------------------------------------------
enum DbLayerFlags : uint8_t {
    DBL_USED = 0x01,
    DBL_DRUM = 0x02,
    DBL_LOCKED = 0x04,
};

struct DBLAYER {
    uint8_t state;        // 2 = solo
    uint8_t program;      // 255 = not set
    uint8_t bank;         // 255 = not set
    int16_t settings[4];
    uint8_t settingByte;
    int16_t signedSetting;
    uint8_t settingByte2;
    uint8_t flags;        // DbLayerFlags
};

struct DBSTRUCT {
    uint8_t field1[2];    // settings message 5Fh (255 after preparation)
    uint8_t field2[2];    // settings message 4Fh (255 after preparation)
    int16_t keyShift;     // settings message 3Fh
    int16_t value2;       // settings message 2Fh
    DBLAYER layer[MAX_PARTS][MAX_LAYERS];
    int16_t layerValues[MAX_PARTS][MAX_LAYERS][6]; // settings message 1Eh
    int16_t anySolo;      // 1 when some layer's state is 2
    // Master reverb and chorus, -1 while not set.
    int16_t masterReverbMacro;
    int16_t masterReverbLevel;
    int16_t masterChorusMacro;
    int16_t masterChorusLevel;
};

// ---- stream records ---------------------------------------------------------
struct INSTR_EV {
    uint8_t program;  // 255 = not set
    uint8_t bank;     // 255 = not set
};

struct s_FileParams {
    int32_t fileType = 0;       // ExtractFileType
    uint8_t chorusMacro = 255;  // 255 while not set
    uint8_t chorusLevel = 255;
    uint8_t reverbMacro = 255;
    uint8_t reverbLevel = 255;
    uint8_t subType = 0;        // SMF format number, 0 for the other kinds
    uint8_t portFlags = 0;      // bit 0: a note sounded on the second port
    INSTR_EV instruments[MAX_PARTS][MAX_LAYERS] = {};
    DBSTRUCT *settings = nullptr;
};

struct s_OutStream {
    uint8_t *buffer = nullptr;  // normalised sequence
    int32_t capacity = 0;       // bytes available at buffer (writes stay below min(capacity, _XBUF_CSHARP_SIZE))
    int16_t tpqn = 0;           // working ticks per quarter note
    int32_t produced = 0;       // bytes produced
    int16_t numerator = 0;      // current time signature
    int16_t denominator = 0;
};

struct s_SongTables {
    int16_t partSetCount;
    uint16_t tempoCount;
    int16_t bars;
    int16_t reserved;
    int16_t cc31Armed;        // controller 31 with value 127 seen
    int16_t endBar;           // bar of a "finale"/"fine" marker less 4
    int32_t lastNoteTick;
    int32_t currentTick;      // absolute tick of the event being read
    int32_t previewTick;      // 7 s before the marker after a chorus marker
    int32_t chorusTick;
    int32_t inputLength;      // bytes of the input stream
    const uint8_t *input;     // input stream (private copy, or merged/unpacked stream)
    char key[8];
    DBSTRUCT *settings;

    TEMPO_EV tempo[MAX_TEMPO_EV];
    PARTSET_EV partSet[MAX_PARTSET_EV];
    uint8_t noteMap[MAX_PARTS][MAX_LAYERS][MAX_BARS]; // bit n: a note in beat n (0-7)
    uint8_t currentLayer[MAX_PARTS];
    uint8_t currentBank[MAX_PARTS];
    int32_t barOutputOffset[MAX_BARS];
    int32_t barStartTick[MAX_BARS];
    uint8_t initEvents1[INIT_EVENTS_BYTES];
    int16_t initEvents1Count; // bytes
    uint8_t initEvents2[INIT_EVENTS_BYTES];
    int16_t initEvents2Count; // bytes
    uint8_t sysexTable[SYSEX_TABLE_BYTES]; // 100 x {int16 bar, int16 port, message[100]}
    int16_t sysexCount;
    TEXTLINE_EV textLines[MAX_TEXT_ROWS];
    int16_t textLineCount;
    CHORD_EV chords[MAX_CHORDS];
    int16_t chordCount;
    SYL_EV syls[MAX_SYLS];
    int16_t sylCount;
    MARKER_EV markers[MAX_MARKER_SLOTS];
    int16_t markerCount;
    int16_t precountBars;
    int16_t cc31Seen;
    int16_t privateTextSeen;  // a private SysEx text message (command 17h) was met
};

struct s_StreamData {
    SONG_INFO *songInfo = nullptr;
    uint8_t flags = 0;
    uint8_t *outBuffer = nullptr;
    uint32_t resultLength = 0;  // length of the normalised sequence (stored by the front)
    s_FileParams *fileParams = nullptr;
    s_SongTables *songTables = nullptr;
    s_OutStream *outStream = nullptr;
    DBSTRUCT *settings = nullptr;
};

// Points the stream at its records and clears them: the records are zeroed,
// the file parameters and tables point at the settings, the output stream at
// outBuffer (capacity bytes), and the reverb level is marked unset.
void initStreamRecords(s_StreamData &stream, SONG_INFO *songInfo, s_FileParams &fileParams,
                       s_SongTables &tables, s_OutStream &out, DBSTRUCT &settings,
                       uint8_t *outBuffer, int32_t capacity);

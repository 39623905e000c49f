#pragma once
// Instrument and drum-kit name sets of the sound-bank versions, their lookups,
// program slider groups, drum-note sub-families and small text helpers.
//
// The current sets are process-wide and change only through
// MIDI_CONST_SetTrkGsNames; until then every lookup answers "<No Instrument>", 0 or -1.

#include <cstddef>
#include <cstdint>

struct GsInstrumentEntry {
    uint8_t program;
    uint8_t bank;
    uint8_t insert;
    uint8_t reserved[9];
    int32_t sliderGroup; // 0-5
    const char *name;
};

struct GsDrumKitEntry {
    uint8_t program;
    uint8_t bank;
    uint8_t reserved[6];
    const char *name;
};

struct GsNameCounts {
    int drumKits;
    int instruments;
};

// Selects the sets of a sound-bank version; extended and mode receive the
// version's flags (bank mode: 0, 1 or 2).
GsNameCounts MIDI_CONST_SetTrkGsNames(int version, int &extended, int &mode);

const char *instrumentName(int i);
uint8_t instrumentPrgChg(int i);
uint8_t instrumentBank(int i);
uint8_t instrumentInsert(int i);
const char *drumkitName(int i);
uint8_t drumkitPrgChg(int i);
uint8_t drumkitBank(int i);

int16_t findInstrumentPos(uint8_t program, uint8_t bank, uint8_t insert);
int findDrumKitPos(uint8_t program, uint8_t bank);
const char *getInstrumentOrDrumKitName(uint8_t program, uint8_t bank, uint8_t insert, bool drum);
uint8_t EXTR_INFO_getInstrumentInsert(uint8_t program, uint8_t bank, uint8_t insert);

int getInstrumentFamily(int program, int ignored, bool drum);
uint8_t GetDrumKitFamilyMap(int note);
// Program change (C0h-CFh) to a program that no drum kit has: becomes program 0.
bool changeUnknownDrumKit(uint8_t *event);

extern const uint8_t _sliderGroupInstrMap[128];
extern const char *const _DrumKitSubFamily[10];
extern const uint8_t _DrumKitFamilyMap[64]; // drum notes 25 to 88

// Text and number helpers.
char *strlwr_s(char *text, size_t length);
char *strupr_s(char *text, size_t length);
char *strlwr(char *text);
char *strupr(char *text);
char *_itoa_k(int ms, char *out); // out: at least 16 bytes
bool isAlphaNumChar(char c);
int semiMute(int v);

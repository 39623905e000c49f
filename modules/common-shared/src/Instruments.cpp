/*
 * Builds the instrument and drum-kit sets once, on first use, and answers lookups from the pair
 * that is currently selected. MIDI_CONST_SetTrkGsNames switches the pair and its sizes under
 * g_mutex; the lookups take a snapshot through current() and search it without holding the lock.
 * That works because the sets are constant and live until the program ends. Before the first
 * selection the snapshot is empty, so searches find nothing and index lookups give their defaults.
 */
#include "Instruments.h"

#include "ExtractLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char kNoInstrument[] = "<No Instrument>";
// Passed to logMsg as the file, so only the part after the last slash, "MIDI_const", shows in the
// log.
const char kLogSource[] = "modules/common-shared/MIDI_const";

// The name pointers in entries point into the strings in names. Moving a set keeps them valid, but
// a copy would still point into the original, and changing names after sortAndName could leave
// them dangling.
struct InstrumentSet {
    std::vector<GsInstrumentEntry> entries;
    std::vector<std::string> names;
};
struct DrumKitSet {
    std::vector<GsDrumKitEntry> entries;
    std::vector<std::string> names;
};

// Sorts the entries by program then bank; the names go on in table order after sorting.
template <typename Set>
void sortAndName(Set &set)
{
    std::stable_sort(set.entries.begin(), set.entries.end(), [](const auto &a, const auto &b) {
        return a.program != b.program ? a.program < b.program : a.bank < b.bank;
    });
    for (size_t i = 0; i < set.entries.size(); ++i)
        set.entries[i].name = set.names[i].c_str();
}

// Placeholder sets: neutral names, sorted by program then bank.
InstrumentSet makeInstruments(const char *tag, int count)
{
    InstrumentSet set;
    set.names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "%s Sound %03d", tag, i + 1);
        set.names.emplace_back(name);
    }
    // The index runs through all 128 programs before the bank goes up: 130 gives program 2, bank
    // 1. Sorting then puts the banks of a program side by side, so in the set of 222, program 0
    // bank 1 moves from index 128 to 1 and is named "SV Sound 002".
    for (int i = 0; i < count; ++i) {
        GsInstrumentEntry e{};
        e.program = uint8_t(i % 128);
        e.bank = uint8_t(i / 128);
        e.insert = 0;
        e.sliderGroup = _sliderGroupInstrMap[e.program];
        set.entries.push_back(e);
    }
    sortAndName(set);
    return set;
}

DrumKitSet makeDrumKits(const char *tag, int count)
{
    DrumKitSet set;
    for (int i = 0; i < count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "%s Kit %02d", tag, i + 1);
        set.names.emplace_back(name);
    }
    for (int i = 0; i < count; ++i) {
        GsDrumKitEntry e{};
        // Kits are 8 programs apart, 16 to a bank: index 17 gives 136 % 128 = 8 in bank 1.
        e.program = uint8_t((i * 8) % 128);
        e.bank = uint8_t(i / 16);
        set.entries.push_back(e);
    }
    sortAndName(set);
    return set;
}

struct AllSets {
    InstrumentSet _trkGsNames_StandardVirtualSF = makeInstruments("SV", 222);
    InstrumentSet _trkGsNames_VirtualSF = makeInstruments("VS", 182);
    InstrumentSet _trkGsNames_030619 = makeInstruments("E1", 578);
    InstrumentSet _trkGsNames_TinskSF = makeInstruments("TS", 314);
    InstrumentSet _trkGsNames_990001 = makeInstruments("X1", 598);
    InstrumentSet _trkGsNames_990002 = makeInstruments("X2", 601);
    InstrumentSet _trkGsNames_181218 = makeInstruments("DF", 386);
    DrumKitSet _GSshrtDrumKit_StandardVirtualSF = makeDrumKits("SV", 10);
    DrumKitSet _GSshrtDrumKit_VirtualSF = makeDrumKits("VS", 18);
    DrumKitSet _GSshrtDrumKit_030619 = makeDrumKits("E1", 61);
    DrumKitSet _GSshrtDrumKit_TinskSF = makeDrumKits("TS", 24);
    DrumKitSet _GSshrtDrumKit_990001 = makeDrumKits("X1", 62);
    DrumKitSet _GSshrtDrumKit_990002 = makeDrumKits("X2", 62);
    DrumKitSet _GSshrtDrumKit_181218 = makeDrumKits("DF", 46);
};

const AllSets &sets()
{
    static const AllSets all;
    return all;
}

// The current sets: empty until a version is selected.
std::mutex g_mutex;
const InstrumentSet *_trkGsNames = nullptr;
const DrumKitSet *_GSshrtDrumKit = nullptr;
int _GS_INSTR_NAMES_SIZE = 0;
int _GS_DRUMKIT_NAMES_SIZE = 0;

struct Current {
    const GsInstrumentEntry *instruments = nullptr;
    int instrumentCount = 0;
    const GsDrumKitEntry *kits = nullptr;
    int kitCount = 0;
};

// Copies pointers and counts under one lock, so a lookup never pairs one set's entries with
// another's size, even if the selection changes while it runs.
Current current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Current c;
    if (_trkGsNames) {
        c.instruments = _trkGsNames->entries.data();
        c.instrumentCount = _GS_INSTR_NAMES_SIZE;
    }
    if (_GSshrtDrumKit) {
        c.kits = _GSshrtDrumKit->entries.data();
        c.kitCount = _GS_DRUMKIT_NAMES_SIZE;
    }
    return c;
}

// The bit test also turns away a -1 that was stored as an unsigned 16-bit number, 65535.
bool badIndex(int i, int count) { return (i & 0x8000) || i < 0 || i >= count; }

// Bank 255 counts as bank 0; without this case the mask would make it 127. Otherwise the top bit
// is dropped, so 129 matches bank 1.
uint8_t bankKey(uint8_t bank) { return bank == 255 ? 0 : uint8_t(bank & 0x7F); }

} // namespace

const uint8_t _sliderGroupInstrMap[128] = {
    // 0-13: 3, 14: 0, 15-23: 3
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    // 24-31: 2
    2, 2, 2, 2, 2, 2, 2, 2,
    // 32-39: 1
    1, 1, 1, 1, 1, 1, 1, 1,
    // 40-45: 4, 46: 2, 47-55: 4
    4, 4, 4, 4, 4, 4, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    // 56-79: 5
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    // 80-83: 3, 84: 2, 85-87: 3
    3, 3, 3, 3, 2, 3, 3, 3,
    // 88-103: 4
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    // 104-107: 2, 108: 3, 109: 5, 110: 4, 111: 5
    2, 2, 2, 2, 3, 5, 4, 5,
    // 112-119: 0, 120: 2, 121-127: 0
    0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
};

const char *const _DrumKitSubFamily[10] = {
    "All Others", "Drum Bass", "Snares", "Toms", "Hi Hats",
    "Cymbals", "Latin Perc", "Timbales", "Shakered", "Human",
};

const uint8_t _DrumKitFamilyMap[64] = {
    0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 9, 2, 3, 4, 3, 4, 3, 4, 3, 3,
    5, 3, 5, 5, 5, 8, 5, 0, 5, 0, 5, 6, 6, 6, 6, 6, 7, 7, 0, 0, 8, 8,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 71-81
    8,                               // 82
    0, 0, 0, 0, 0, 0,                // 83-88
};

// Both reference parameters are pure outputs: they are reset first, whatever the caller passed. An
// unlisted version gets the 181218 sets, with mode 2 if it is above 990000; 990003, for example,
// gives extended 0 and mode 2.
GsNameCounts MIDI_CONST_SetTrkGsNames(int version, int &extended, int &mode)
{
    extended = 0;
    mode = 0;
    if (version == 191110)
        logMsg(3, kLogSource, __LINE__, "Crypted Sound Bank mode 1");
    else if (version > 990000)
        logMsg(3, kLogSource, __LINE__, "Crypted Sound Bank mode 2");

    const AllSets &all = sets();
    const InstrumentSet *instruments = &all._trkGsNames_181218;
    const DrumKitSet *kits = &all._GSshrtDrumKit_181218;
    switch (version) {
    case 0:
        instruments = &all._trkGsNames_StandardVirtualSF;
        kits = &all._GSshrtDrumKit_StandardVirtualSF;
        break;
    case 1:
        instruments = &all._trkGsNames_VirtualSF;
        kits = &all._GSshrtDrumKit_VirtualSF;
        break;
    case 190603:
    case 190621:
    case 191110:
        instruments = &all._trkGsNames_030619;
        kits = &all._GSshrtDrumKit_030619;
        extended = 1;
        mode = version == 191110 ? 1 : 0;
        break;
    case 500000:
        instruments = &all._trkGsNames_TinskSF;
        kits = &all._GSshrtDrumKit_TinskSF;
        break;
    case 990001:
        instruments = &all._trkGsNames_990001;
        kits = &all._GSshrtDrumKit_990001;
        extended = 1;
        mode = 2;
        break;
    case 990002:
        instruments = &all._trkGsNames_990002;
        kits = &all._GSshrtDrumKit_990002;
        extended = 1;
        mode = 2;
        break;
    default:
        mode = version > 990000 ? 2 : 0;
        break;
    }
    // The sets are already built by now, so the lock covers only the switch. The two pointers and
    // two sizes must change together for current() to stay consistent.
    std::lock_guard<std::mutex> lock(g_mutex);
    _trkGsNames = instruments;
    _GSshrtDrumKit = kits;
    _GS_INSTR_NAMES_SIZE = int(instruments->entries.size());
    _GS_DRUMKIT_NAMES_SIZE = int(kits->entries.size());
    // Kits come first in the result; both fields are int, so swapping them would still compile.
    return GsNameCounts{_GS_DRUMKIT_NAMES_SIZE, _GS_INSTR_NAMES_SIZE};
}

const char *instrumentName(int i)
{
    const Current c = current();
    return badIndex(i, c.instrumentCount) ? kNoInstrument : c.instruments[i].name;
}
uint8_t instrumentPrgChg(int i)
{
    const Current c = current();
    return badIndex(i, c.instrumentCount) ? 0 : c.instruments[i].program;
}
uint8_t instrumentBank(int i)
{
    const Current c = current();
    return badIndex(i, c.instrumentCount) ? 0 : c.instruments[i].bank;
}
uint8_t instrumentInsert(int i)
{
    const Current c = current();
    return badIndex(i, c.instrumentCount) ? 0 : c.instruments[i].insert;
}
const char *drumkitName(int i)
{
    const Current c = current();
    return badIndex(i, c.kitCount) ? kNoInstrument : c.kits[i].name;
}
uint8_t drumkitPrgChg(int i)
{
    const Current c = current();
    return badIndex(i, c.kitCount) ? 0 : c.kits[i].program;
}
uint8_t drumkitBank(int i)
{
    const Current c = current();
    return badIndex(i, c.kitCount) ? 0 : c.kits[i].bank;
}

// Looks for program, bank and insert together, and falls back to the first entry matching program
// and bank alone. In the set of 222, program 5 bank 1 sits at position 11 with insert 0; asking
// for insert 3 remembers 11, finds nothing better and returns 11. Program 255 or no match gives
// -1.
int16_t findInstrumentPos(uint8_t program, uint8_t bank, uint8_t insert)
{
    if (program == 255)
        return -1;
    const Current c = current();
    const uint8_t p = program & 0x7F;
    const uint8_t b = bankKey(bank);
    int remembered = -1;
    for (int i = 0; i < c.instrumentCount; ++i) {
        if ((c.instruments[i].program & 0x7F) != p)
            continue;
        const uint8_t limit = bankKey(c.instruments[i].bank);
        // The scan starts at the entry itself and stops at the first higher bank. A wanted higher
        // bank is found when the outer loop reaches its own entry.
        for (int j = i; j < c.instrumentCount && bankKey(c.instruments[j].bank) <= limit; ++j) {
            const GsInstrumentEntry &e = c.instruments[j];
            if ((e.program & 0x7F) != p || bankKey(e.bank) != b)
                continue;
            if (e.insert == insert)
                return int16_t(j);
            if (remembered < 0)
                remembered = j;
        }
    }
    return int16_t(remembered);
}

// Unlike the instrument search there is no fallback: a known program in an unknown bank gives -1.
// A table entry with program 255 ends the search.
int findDrumKitPos(uint8_t program, uint8_t bank)
{
    if (program == 255)
        return -1;
    const Current c = current();
    const uint8_t p = program & 0x7F;
    const uint8_t b = bankKey(bank);
    for (int i = 0; i < c.kitCount; ++i) {
        if (c.kits[i].program == 255)
            return -1;
        if ((c.kits[i].program & 0x7F) != p)
            continue;
        const uint8_t limit = bankKey(c.kits[i].bank);
        for (int j = i; j < c.kitCount && bankKey(c.kits[j].bank) <= limit; ++j) {
            if (c.kits[j].program == 255)
                return -1;
            if ((c.kits[j].program & 0x7F) == p && bankKey(c.kits[j].bank) == b)
                return j;
        }
    }
    return -1;
}

const char *getInstrumentOrDrumKitName(uint8_t program, uint8_t bank, uint8_t insert, bool drum)
{
    if (program == 255)
        return kNoInstrument;
    if (drum) {
        const int i = findDrumKitPos(program, bank);
        return i < 0 ? kNoInstrument : drumkitName(i);
    }
    const int i = findInstrumentPos(program, bank, insert);
    return i < 0 ? kNoInstrument : instrumentName(i);
}

// The answer can differ from the insert asked for, since findInstrumentPos may settle for another
// entry of the same program and bank.
uint8_t EXTR_INFO_getInstrumentInsert(uint8_t program, uint8_t bank, uint8_t insert)
{
    const int i = findInstrumentPos(program, bank, insert);
    return i < 0 ? 0 : instrumentInsert(i);
}

int getInstrumentFamily(int program, int, bool drum)
{
    // The order of the tests matters: a program above 127 gives -1 even for drums, while a
    // negative one gives 0 for drums.
    if (program > 127)
        return -1;
    if (drum)
        return 0;
    if (program < 0)
        return -1;
    return _sliderGroupInstrMap[program];
}

uint8_t GetDrumKitFamilyMap(int note)
{
    if (note < 25 || note > 88)
        return 0;
    return _DrumKitFamilyMap[note - 25];
}

// The event must hold two bytes. The program is compared unmasked and without its bank, and while
// no set is selected there are no kits, so every program change becomes 0.
bool changeUnknownDrumKit(uint8_t *event)
{
    if (!event || (event[0] & 0xF0) != 0xC0)
        return false;
    const Current c = current();
    for (int i = 0; i < c.kitCount; ++i)
        if (c.kits[i].program == event[1])
            return false;
    event[1] = 0;
    return true;
}

// Changes ASCII letters only, so the bytes of UTF-8 characters stay intact. Stops at length or the
// terminator, and a null text is returned as null.
char *strlwr_s(char *text, size_t length)
{
    for (size_t i = 0; text && i < length && text[i]; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = char(text[i] - 'A' + 'a');
    return text;
}

char *strupr_s(char *text, size_t length)
{
    for (size_t i = 0; text && i < length && text[i]; ++i)
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = char(text[i] - 'a' + 'A');
    return text;
}

char *strlwr(char *text)
{
    // At most 100 characters are changed; the rest of a longer text keeps its case. The cast is
    // needed because tolower is undefined for negative char values.
    for (int i = 0; text && i < 100 && text[i]; ++i)
        text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    return text;
}

char *strupr(char *text)
{
    for (int i = 0; text && i < 100 && text[i]; ++i)
        text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    return text;
}

// From 1000 on, the value is split into thousands and a three-digit rest: 1005 gives "1.005",
// while 999 stays "999".
char *_itoa_k(int ms, char *out)
{
    if (ms < 1000)
        std::snprintf(out, 16, "%i", ms % 1000);
    else
        std::snprintf(out, 16, "%i.%03i", ms / 1000, ms % 1000);
    return out;
}

bool isAlphaNumChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Halves the value and keeps seven bits: 100 gives 50 and 255 gives 127, but 256 wraps to 0.
int semiMute(int v) { return (v >> 1) & 0x7F; }

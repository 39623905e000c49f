/*
 * Fills a DBSTRUCT with per-part and per-layer sound settings, read either from the maker's system
 * exclusive messages in a MIDI file or from the fixed header of a QK container. initDBSTRUCT has
 * to run first, because the loaders write only what they find and add flags to those already set;
 * soloRecal then derives the solo state from the loaded layers. searchParamEvent locates the same
 * kind of messages without applying them, and findBarInfoGenEdit merges the part settings of the
 * song tables.
 */
#include "SongSettings.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kMakerHeader[4] = {0x00, 0x20, 0x24, 0x00};
// Only this many bytes from the start of a MIDI file are searched for settings.
constexpr int kScanLimit = 8192;

// "Signed" value of two bytes v, m: v when not 0, else -m.
int16_t signedPair(const uint8_t *p) { return p[0] != 0 ? int16_t(p[0]) : int16_t(-int(p[1])); }

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Total length of the settings message starting at p (F0h), 0 when it is none.
int settingsMessageLength(const uint8_t *p, int avail, bool withValues)
{
    // Only the first seven bytes are known to exist after this test. The length returned is fixed
    // by the command, so a caller must check that it fits before reading the message.
    if (avail < 7 || p[0] != 0xF0 || std::memcmp(p + 2, kMakerHeader, 4) != 0)
        return 0;
    switch (p[6]) {
    case 0x1F:
        return 29;
    case 0x2F:
    case 0x3F:
        return 10;
    // searchParamEvent passes false, so these two kinds end its run of messages, while
    // loadSongSettings_MID applies them.
    case 0x4F:
    case 0x5F:
        return withValues ? 10 : 0;
    case 0x1E:
        return 23;
    default:
        return 0;
    }
}

void applySettingsMessage(const uint8_t *m, DBSTRUCT &s)
{
    switch (m[6]) {
    case 0x1F: {
        // The masks keep the part within 0 to 31 and the layer within 0 to 3, whatever the file
        // holds.
        const int ch = m[7] & 0x1F;
        const int layer = m[25] & 0x03;
        DBLAYER &l = s.layer[ch][layer];
        l.state = m[8];
        l.program = m[9];
        l.bank = m[10];
        for (int i = 0; i < 4; ++i)
            l.settings[i] = signedPair(m + 11 + 2 * i);
        l.settingByte = m[19];
        l.signedSetting = signedPair(m + 20);
        // A byte of 0x80 or more carries no value, so the present setting is kept.
        if (m[22] < 0x80)
            l.settingByte2 = m[22];
        // Flags are added, never replaced, so the drum flag from initDBSTRUCT survives.
        l.flags |= DBL_USED;
        if (m[24] != 0)
            l.flags |= DBL_LOCKED;
        break;
    }
    case 0x2F:
        s.value2 = signedPair(m + 7);
        break;
    case 0x3F:
        s.keyShift = signedPair(m + 7);
        break;
    case 0x4F:
        s.field2[0] = m[7];
        s.field2[1] = m[8];
        break;
    case 0x5F:
        s.field1[0] = m[7];
        s.field1[1] = m[8];
        break;
    case 0x1E: {
        const int ch = m[7] & 0x1F;
        const int layer = m[20] & 0x03;
        for (int i = 0; i < 6; ++i)
            s.layerValues[ch][layer][i] = signedPair(m + 8 + 2 * i);
        break;
    }
    default:
        break;
    }
}

} // namespace

void initDBSTRUCT(DBSTRUCT &s)
{
    std::memset(&s, 0, sizeof s);
    // 255 marks a value nobody has set, since 0 is a valid program and bank.
    s.field1[0] = s.field1[1] = 255;
    s.field2[0] = s.field2[1] = 255;
    for (int ch = 0; ch < MAX_PARTS; ++ch) {
        for (int l = 0; l < MAX_LAYERS; ++l) {
            s.layer[ch][l].program = 255;
            s.layer[ch][l].bank = 255;
            // Counting from 0, these are the tenth channels of each block of sixteen, the usual
            // MIDI drum channels.
            if (ch == 9 || ch == 25)
                s.layer[ch][l].flags = DBL_DRUM;
        }
    }
    s.masterReverbMacro = -1;
    s.masterReverbLevel = -1;
    s.masterChorusMacro = -1;
    s.masterChorusLevel = -1;
}

int16_t soloRecal(DBSTRUCT &s)
{
    // Recomputed from nothing, so it must be called again whenever a layer's state changes; one
    // layer in state 2 is enough.
    s.anySolo = 0;
    for (int ch = 0; ch < MAX_PARTS; ++ch)
        for (int l = 0; l < MAX_LAYERS; ++l)
            if (s.layer[ch][l].state == 2)
                s.anySolo = 1;
    return s.anySolo;
}

bool loadSongSettings_MID(const uint8_t *data, int32_t length, DBSTRUCT &s)
{
    if (!data || length <= 0) {
        soloRecal(s);
        return true;
    }
    const int end = std::min<int32_t>(length, kScanLimit);
    int p = 0;
    for (;;) {
        while (p < end && data[p] != 0xF0)
            ++p;
        if (p >= end)
            break;
        // 29 is the longest message, so past this test any message can be read whole. When it
        // fails, messages applied earlier stay in s and soloRecal is not run.
        if (end - p < 29)
            return false;
        const int len = settingsMessageLength(data + p, end - p, true);
        if (len > 0) {
            applySettingsMessage(data + p, s);
            p += len;
        } else {
            // An F0 that starts no settings message may be plain data, so only that byte is
            // skipped.
            ++p;
        }
    }
    soloRecal(s);
    return true;
}

// h must hold at least 512 bytes, and 724 when it starts with "_QK5", since no length is passed to
// check against.
bool loadSongSettings_QKx(const uint8_t *h, DBSTRUCT &s)
{
    for (int c = 0; c < 16; ++c) {
        const uint8_t *e = h + 286 + 9 * c;
        if (e[1] == 255)
            continue;
        DBLAYER &l = s.layer[c][0];
        l.state = e[0];
        // The top bit of the program or bank is the lock mark, not part of the number: 0x85 means
        // program 5, locked.
        l.program = e[1] & 0x7F;
        l.bank = e[2] & 0x7F;
        for (int i = 0; i < 4; ++i)
            l.settings[i] = int8_t(e[3 + i]);
        l.settingByte = e[7];
        l.signedSetting = int8_t(e[8]);
        l.flags |= DBL_USED;
        if ((e[1] & 0x80) || (e[2] & 0x80))
            l.flags |= DBL_LOCKED;
    }
    if (le16(h + 510) == 0x55AA) {
        s.field1[0] = h[74];
        s.field1[1] = h[75];
        s.field2[0] = h[76];
        s.field2[1] = h[77];
        for (int c = 0; c < 16; ++c) {
            int16_t *v = s.layerValues[c][0];
            // The five bytes per part are stored in another order than layerValues uses, and the
            // sixth value comes from a separate table at 18, so the offsets must not be put in
            // sequence.
            v[0] = int8_t(h[434 + 5 * c]);
            v[1] = int8_t(h[430 + 5 * c]);
            v[2] = int8_t(h[431 + 5 * c]);
            v[3] = int8_t(h[433 + 5 * c]);
            v[4] = int8_t(h[432 + 5 * c]);
            v[5] = int8_t(h[18 + c]);
        }
    }
    // The word packs two pairs of part and value, one per byte: 0x3A92 gives part 9 the value 2
    // and part 3 the value 10. Zero means no pair is stored.
    const uint16_t w = le16(h + 40);
    if (w != 0) {
        s.layer[(w >> 4) & 0x0F][0].settingByte2 = uint8_t(w & 0x0F);
        s.layer[w >> 12][0].settingByte2 = uint8_t((w >> 8) & 0x0F);
    }
    s.keyShift = int16_t(le16(h + 282));
    s.value2 = int16_t(le16(h + 284));
    if (std::memcmp(h, "_QK5", 4) == 0) {
        for (int c = 0; c < 16; ++c) {
            const uint8_t *e = h + 512 + 9 * c;
            DBLAYER &l = s.layer[16 + c][0];
            l.state = e[0];
            l.program = e[1];
            l.bank = e[2];
            for (int i = 0; i < 4; ++i)
                l.settings[i] = int8_t(e[3 + i]);
            l.settingByte = e[7];
            l.signedSetting = int8_t(e[8]);
        }
        // Bit n stands for part n, and a mask other than 0 replaces the default drum parts: 0x200
        // leaves only part 9. Zero keeps the defaults.
        const uint32_t drums = le32(h + 720);
        if (drums != 0) {
            for (int n = 0; n < 32; ++n) {
                if (drums & (1u << n))
                    s.layer[n][0].flags |= DBL_DRUM;
                else
                    s.layer[n][0].flags &= uint8_t(~DBL_DRUM);
            }
        }
    }
    soloRecal(s);
    return true;
}

bool searchParamEvent(const uint8_t *data, int32_t length, int16_t &start, int16_t &size)
{
    auto nextF0 = [&](int32_t from) {
        while (from < length && data[from] != 0xF0)
            ++from;
        return from;
    };
    start = 22;
    size = 0;
    if (!data || length <= 0)
        return false;
    int32_t p = nextF0(0);
    int len = p < length ? settingsMessageLength(data + p, length - p, false) : 0;
    if (len == 0 || p + len > length)
        return false;
    // start points one byte before F0, at the delta time, and each message counts one byte more
    // for the same reason: lengths 29 and 10 give 30 + 11 = 41.
    start = int16_t(p - 1);
    int32_t total = len + 1;
    p += len;
    for (;;) {
        p = nextF0(p);
        if (p >= length)
            break;
        len = settingsMessageLength(data + p, length - p, false);
        if (len == 0 || p + len > length)
            break;
        total += len + 1;
        p += len;
    }
    size = int16_t(std::min<int32_t>(total, INT16_MAX));
    return true;
}

int findBarInfoGenEdit(int part, PARTSET_EV &out, const s_SongTables &tables)
{
    // 255 means not set. For each field the first event of the part that sets it wins: program 5
    // without a volume, then program 7 with volume 100, gives program 5 and volume 100. The result
    // is in out; the return value is -1 in every case.
    std::memset(&out, 255, sizeof out);
    const int count = std::clamp<int>(tables.partSetCount, 0, MAX_PARTSET_EV);
    for (int i = 0; i < count; ++i) {
        const PARTSET_EV &e = tables.partSet[i];
        if (e.part != part)
            continue;
        auto take = [](uint8_t &dst, uint8_t src) {
            if (dst == 255)
                dst = src;
        };
        take(out.bank, e.bank);
        take(out.program, e.program);
        take(out.volume, e.volume);
        take(out.pan, e.pan);
        take(out.chorus, e.chorus);
        take(out.reverb, e.reverb);
        take(out.cutoff, e.cutoff);
        take(out.resonance, e.resonance);
        take(out.release, e.release);
        take(out.attack, e.attack);
        take(out.decay, e.decay);
        take(out.sostenuto, e.sostenuto);
    }
    return -1;
}

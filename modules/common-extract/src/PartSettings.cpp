/*
 * Turns MIDI channel messages and reverb/chorus messages into per-part tables. Channel messages
 * fill a bar-by-bar settings list, a note map with one bit per beat, a short list of initial
 * events and the instrument layers of each part. The program change picks a part's current layer,
 * and later notes and controllers are filed under it, so messages must arrive in song order with
 * the context's bar and beat already set. Reverb and chorus values go both to the file parameters
 * and to master settings that keep the first value they receive. The run-end step fills whatever
 * is still unset.
 */
#include "PartSettings.h"

#include <cstring>

namespace {

void setNoteBit(ExtractContext &ctx, s_SongTables &t, int part)
{
    // The mask keeps the layer index within 0 to 3 whatever the table holds.
    const int layer = t.currentLayer[part] & 3;
    // Beats past the eighth have no bit in the byte, so they are dropped, as are bars outside the
    // map. Beat 2 sets bit value 4.
    if (ctx._bar >= 0 && ctx._bar < MAX_BARS && ctx._beat >= 0 && ctx._beat < 8)
        t.noteMap[part][layer][ctx._bar] |= uint8_t(1u << ctx._beat);
}

void addInitialEvent(ExtractContext &ctx, s_SongTables &t, int part, uint8_t status, uint8_t cc,
                     uint8_t value)
{
    // Only events up to bar 1 count as initial; later ones are ignored.
    if (ctx._bar > 1)
        return;
    uint8_t *buf = part < 16 ? t.initEvents1 : t.initEvents2;
    int16_t &count = part < 16 ? t.initEvents1Count : t.initEvents2Count;
    // An event is stored whole or not at all: without room for all four bytes it is dropped and
    // the count stays put.
    if (count < 0 || count + 4 > INIT_EVENTS_BYTES)
        return;
    buf[count] = 3;
    buf[count + 1] = status;
    buf[count + 2] = cc;
    buf[count + 3] = value;
    count = int16_t(count + 4);
}

} // namespace

// Finds the entry for this bar, part and layer, or appends one, so several controllers in one bar
// share a single entry. The caller writes its value through the returned reference.
PARTSET_EV &partSetEntry(ExtractContext &ctx, s_SongTables &t, int part, int layer)
{
    int count = t.partSetCount;
    if (count < 0)
        count = t.partSetCount = 0;
    if (count > MAX_PARTSET_EV)
        count = t.partSetCount = MAX_PARTSET_EV;
    // Searching from the end and stopping at the first earlier bar keeps this short, but it relies
    // on entries being appended in rising bar order.
    for (int i = count - 1; i >= 0 && t.partSet[i].bar >= ctx._bar; --i) {
        PARTSET_EV &e = t.partSet[i];
        if (e.bar == ctx._bar && e.part == part && e.layer == layer)
            return e;
    }
    if (count >= MAX_PARTSET_EV)
        return t.partSet[MAX_PARTSET_EV - 1]; // full: the last entry takes the values
    PARTSET_EV &e = t.partSet[count];
    // 255 in a byte field marks a value not set in this bar; the fields set to 64 below start from
    // the controller midpoint instead.
    std::memset(&e, 255, sizeof e);
    e.part = uint8_t(part);
    e.layer = uint8_t(layer);
    e.bar = int16_t(ctx._bar);
    e.release = e.attack = e.cutoff = e.resonance = e.decay = e.sostenuto = 64;
    t.partSetCount = int16_t(count + 1);
    return e;
}

// Marks the current beat for parts with notes still held, so a long note covers the beats after
// its start. Must run before the context moves on to the next beat.
void partSettingsBeatEnd(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = *stream.songTables;
    for (int part = 0; part < MAX_PARTS; ++part)
        if (ctx._noteOn[part] > 0)
            setNoteBit(ctx, t, part);
}

// Returns the first data byte, except that a translated NRPN data entry returns the controller
// number it stands for.
uint8_t partSettingsChannelMessage(ExtractContext &ctx, s_StreamData &stream, uint8_t status,
                                   uint8_t data1, uint8_t data2)
{
    s_SongTables &t = *stream.songTables;
    s_FileParams &fp = *stream.fileParams;
    DBSTRUCT &s = *stream.settings;
    // Port 1, channel index 9 gives part 25. The mask works as a wrap only while MAX_PARTS is a
    // power of two.
    const int part = (ctx._port * 16 + (status & 0x0F)) & (MAX_PARTS - 1);
    const int layer = t.currentLayer[part] & 3;

    switch (status & 0xF0) {
    case 0x90: {
        // A note-on with velocity 0 is a note-off in MIDI, so it neither marks the map nor counts.
        if (data2 == 0)
            break;
        // Marking at the start as well catches notes released before the beat ends.
        setNoteBit(ctx, t, part);
        // Drum parts often play without a program change, so the first note claims layer 0 with
        // program 0. A later, different program then takes another layer unless layer 0 is locked.
        if ((part == 9 || part == 25) && ctx._bar <= 999) {
            DBLAYER &l = s.layer[part][0];
            if (l.program == 255) {
                l.program = 0;
                l.flags |= DBL_USED;
                if (l.bank == 255)
                    l.bank = 0;
                fp.instruments[part][0] = INSTR_EV{0, l.bank};
            }
        }
        ++ctx._noteNum[part];
        ctx._noteScore[part] += data2;
        if (part >= 16)
            fp.portFlags |= 1;
        break;
    }
    case 0xC0: {
        const uint8_t program = data1;
        DBLAYER *layers = s.layer[part];
        int chosen = -1;
        // Takes the first layer that is free, already holds this program or is locked. With layer
        // 0 holding 5 unlocked and layer 1 free, program 7 goes to layer 1.
        for (int l = 0; l < MAX_LAYERS; ++l) {
            if (layers[l].program == 255) {
                layers[l].program = program;
                layers[l].flags |= DBL_USED;
                chosen = l;
                break;
            }
            if (layers[l].program == program || (layers[l].flags & DBL_LOCKED)) {
                chosen = l;
                break;
            }
        }
        if (chosen >= 0) {
            if (layers[chosen].bank == 255)
                layers[chosen].bank = t.currentBank[part];
            fp.instruments[part][chosen] = INSTR_EV{program, layers[chosen].bank};
        } else {
            chosen = 0; // all layers hold other programs: layer 0, list unchanged
        }
        t.currentLayer[part] = uint8_t(chosen);
        // Uses the newly chosen layer, not the one read at the top, so the program lands where the
        // following controllers will go.
        PARTSET_EV &e = partSetEntry(ctx, t, part, chosen);
        e.program = program;
        e.bank = t.currentBank[part];
        break;
    }
    case 0xE0:
        // Keeps the two raw bytes side by side rather than a 14-bit number: a centred bend, 0x00
        // 0x40, is stored as 64.
        partSetEntry(ctx, t, part, layer).pitchBend = int16_t((data1 << 8) | data2);
        break;
    case 0xB0: {
        uint8_t cc = data1;
        const uint8_t v = data2;
        switch (cc) {
        case 0: {
            partSetEntry(ctx, t, part, layer).bank = v;
            if (ctx._bar <= 2 && s.layer[part][layer].bank == 255)
                s.layer[part][layer].bank = v;
            // Remembered per part because the next program change copies it into its entry and
            // into a layer with no bank yet.
            t.currentBank[part] = v;
            break;
        }
        case 7: partSetEntry(ctx, t, part, layer).volume = v; break;
        case 10: partSetEntry(ctx, t, part, layer).pan = v; break;
        case 11: partSetEntry(ctx, t, part, layer).expression = v; break;
        case 64: partSetEntry(ctx, t, part, layer).sustain = v; break;
        case 65: partSetEntry(ctx, t, part, layer).portamento = v; break;
        case 66: partSetEntry(ctx, t, part, layer).sostenuto = v; break;
        case 71: partSetEntry(ctx, t, part, layer).resonance = v; break;
        case 72: partSetEntry(ctx, t, part, layer).release = v; break;
        case 73: partSetEntry(ctx, t, part, layer).attack = v; break;
        case 74: partSetEntry(ctx, t, part, layer).cutoff = v; break;
        case 75: partSetEntry(ctx, t, part, layer).decay = v; break;
        case 91: partSetEntry(ctx, t, part, layer).reverb = v; break;
        case 93: partSetEntry(ctx, t, part, layer).chorus = v; break;
        // Only an NRPN high byte of 1 arms the translation in the data entry below.
        case 99: ctx._nrpnFlag[part] = (v == 1); break;
        case 98:
            ctx._nrpnNumber[part] = v;
            addInitialEvent(ctx, t, part, status, cc, v);
            break;
        // Translates an armed NRPN into the matching sound controller. After 99=1 and 98=0x20, a
        // data entry of 80 sets cutoff to 80, is recorded as controller 74 and makes the function
        // return 74.
        case 6: {
            if (ctx._nrpnFlag[part]) {
                uint8_t mapped = 0;
                switch (ctx._nrpnNumber[part]) {
                case 0x20: mapped = 74; break;
                case 0x21: mapped = 71; break;
                case 0x63: mapped = 73; break;
                case 0x64: mapped = 75; break;
                case 0x66: mapped = 72; break;
                default: break;
                }
                if (mapped) {
                    PARTSET_EV &e = partSetEntry(ctx, t, part, layer);
                    switch (mapped) {
                    case 74: e.cutoff = v; break;
                    case 71: e.resonance = v; break;
                    case 73: e.attack = v; break;
                    case 75: e.decay = v; break;
                    case 72: e.release = v; break;
                    default: break;
                    }
                    cc = mapped;
                }
                // One data entry uses up the arming; another needs a new controller 99 first.
                ctx._nrpnFlag[part] = false;
            }
            addInitialEvent(ctx, t, part, status, cc, v);
            break;
        }
        case 1:
        case 5:
        case 100:
        case 101:
            addInitialEvent(ctx, t, part, status, cc, v);
            break;
        default:
            break;
        }
        return cc;
    }
    default:
        break;
    }
    return data1;
}

// Reads an address byte at offset + 8 and its value at offset + 9. Returns 1 for the two macro
// addresses, leaving the message as it is, and 0 otherwise, even when a level byte has been
// rewritten in place.
int substituteRevCho(ExtractContext &, s_StreamData &stream, uint8_t *message, int offset,
                     int messageLength)
{
    if (!message || offset < 0 || offset + 9 >= messageLength)
        return 0;
    s_FileParams &fp = *stream.fileParams;
    DBSTRUCT &s = *stream.settings;
    const uint8_t address = message[offset + 8];
    uint8_t &value = message[offset + 9];
    switch (address) {
    case 0x30: {
        const uint8_t macro = value >= 8 ? 4 : value;
        fp.reverbMacro = macro;
        if (s.masterReverbMacro == -1)
            s.masterReverbMacro = macro;
        return 1;
    }
    case 0x33: {
        fp.reverbLevel = value;
        // An unset master adopts the song's level. From then on the master, not the incoming
        // value, decides what is written back.
        if (s.masterReverbLevel == -1)
            s.masterReverbLevel = value;
        const int level = s.masterReverbLevel;
        // 7282/65536 is about 1/9, so this scales the distance from 64 by two thirds: level 100
        // gives 88, and 0 to 127 maps to 22 to 106.
        value = uint8_t(64 + (6 * (level - 64) * 7282) / 65536);
        return 0;
    }
    case 0x38: {
        const uint8_t macro = value >= 8 ? 2 : value;
        fp.chorusMacro = macro;
        if (s.masterChorusMacro == -1)
            s.masterChorusMacro = macro;
        return 1;
    }
    case 0x3A: {
        fp.chorusLevel = value;
        if (s.masterChorusLevel == -1)
            s.masterChorusLevel = value;
        const int level = s.masterChorusLevel;
        // Same scheme with a factor of four ninths around 54: level 100 gives 70, and 0 to 127
        // maps to 26 to 82.
        value = uint8_t(54 + (4 * (level - 64) * 7282) / 65536);
        return 0;
    }
    default:
        return 0;
    }
}

void partSettingsRunEnd(ExtractContext &, s_StreamData &stream)
{
    s_FileParams &fp = *stream.fileParams;
    // File defaults come first, since the master values below copy them and would otherwise pick
    // up the 255 marker.
    if (fp.chorusMacro == 255)
        fp.chorusMacro = 2;
    if (fp.chorusLevel == 255)
        fp.chorusLevel = 100;
    if (fp.reverbMacro == 255)
        fp.reverbMacro = 4;
    if (fp.reverbLevel == 255)
        fp.reverbLevel = 100;
    if (!stream.settings)
        return;
    DBSTRUCT &s = *stream.settings;
    if (s.masterChorusMacro == -1)
        s.masterChorusMacro = fp.chorusMacro;
    if (s.masterChorusLevel == -1)
        s.masterChorusLevel = fp.chorusLevel;
    if (s.masterReverbMacro == -1)
        s.masterReverbMacro = fp.reverbMacro;
    if (s.masterReverbLevel == -1)
        s.masterReverbLevel = fp.reverbLevel;
}

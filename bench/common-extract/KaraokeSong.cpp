/*
 * Builds a MIDI file in memory from loop counters and small tables, so each call returns the same
 * bytes. Each track collects its events in time order, with every tick turned into a distance from
 * the previous one. Once the five tracks are filled, each is closed with an end marker and a
 * length and appended behind the file header.
 */
#include "KaraokeSong.h"

#include <QList>

namespace {

struct Track {
    QByteArray data;
    quint32 last = 0;

    // Writes the distance to the previous event as a variable-length number. The low seven bits
    // are taken first and the groups are then emitted in reverse, with the top bit set on all but
    // the last byte: 480 becomes 0x83 0x60. Five groups hold 35 bits, enough for any quint32.
    void delta(quint32 tick)
    {
        Q_ASSERT(tick >= last); // events are written in time order
        quint32 d = tick - last;
        last = tick;
        quint8 bytes[5];
        int n = 0;
        bytes[n++] = d & 0x7F;
        while (d >>= 7)
            bytes[n++] = 0x80 | (d & 0x7F);
        while (n)
            data.append(char(bytes[--n]));
    }
    void event(quint32 tick, std::initializer_list<int> bytes)
    {
        delta(tick);
        for (int b : bytes)
            data.append(char(b));
    }
    void meta(quint32 tick, int type, const QByteArray &payload)
    {
        delta(tick);
        data.append(char(0xFF));
        data.append(char(type));
        data.append(char(payload.size())); // every payload here is below 128 bytes
        data.append(payload);
    }
    QByteArray chunk()
    {
        QByteArray out("MTrk");
        // The end-of-track event follows at distance zero. The explicit size keeps the zero bytes,
        // which a plain C string would cut off.
        const QByteArray body = data + QByteArray("\x00\xFF\x2F\x00", 4);
        const quint32 n = quint32(body.size());
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return out + body;
    }
};

} // namespace

QByteArray makeKaraokeSong()
{
    constexpr int bars = 150;
    constexpr quint32 beat = 480;
    QList<Track> tracks(5);

    Track &conductor = tracks[0];
    conductor.meta(0, 0x03, "Generated Karaoke Song");
    // 0x07A120 is 500000 microseconds per quarter note.
    conductor.meta(0, 0x51, QByteArray("\x07\xA1\x20", 3));
    conductor.meta(0, 0x58, QByteArray("\x04\x02\x18\x08", 4));
    static const int roots[] = {0x31, 0x36, 0x34, 0x35}; // C A F G
    static const int types[] = {0x00, 0x08, 0x00, 0x13};  // Maj min Maj 7
    for (int bar = 0; bar < bars; ++bar) {
        const int k = bar % 4;
        conductor.meta(bar * 4 * beat, 0x7F,
                       QByteArray::fromRawData("\x43\x7B\x01", 3) + char(roots[k]) + char(types[k])
                           + QByteArray("\x7F\x00", 2));
        // A marker falls on each sixteenth bar: 16 is a Verse, 32 a Chorus, 48 a Verse again.
        if (bar % 16 == 0)
            conductor.meta(bar * 4 * beat, 0x06, bar == 0 ? "Intro" : (bar % 32 ? "Verse" : "Chorus"));
    }

    // Melody: eighth notes on channel 1 with running status.
    Track &melody = tracks[1];
    melody.event(0, {0xC0, 0});
    melody.event(0, {0xB0, 7, 100});
    bool first = true;
    for (quint32 t = 0; t < bars * 4 * beat; t += beat / 2) {
        const int note = 60 + int((t / (beat / 2)) % 12);
        // The first note must carry its own status byte, because the controller event before it
        // left 0xB0 as the running status.
        if (first) {
            melody.event(t, {0x90, note, 90});
            first = false;
        } else {
            melody.event(t, {note, 90});
        }
        // Velocity 0 ends the note without a new status byte. It comes 10 ticks before the next
        // note, which keeps the ticks rising.
        melody.event(t + beat / 2 - 10, {note, 0});
    }

    Track &bass = tracks[2];
    bass.event(0, {0xC1, 33});
    for (quint32 t = 0; t < bars * 4 * beat; t += beat) {
        bass.event(t, {0x91, 36 + int((t / beat) % 5), 100});
        bass.event(t + beat - 20, {0x81, 36 + int((t / beat) % 5), 64});
    }

    Track &drums = tracks[3];
    for (quint32 t = 0; t < bars * 4 * beat; t += beat / 2) {
        if (t % (16 * beat) == 0)
            drums.event(t, {0xB9, 10, 64});
        drums.event(t, {0x99, (t / (beat / 2)) % 2 ? 42 : 36, 110});
        drums.event(t + 60, {0x89, (t / (beat / 2)) % 2 ? 42 : 36, 0});
    }

    Track &words = tracks[4];
    words.meta(0, 0x01, "@KMIDI KARAOKE FILE");
    words.meta(0, 0x01, "@T Generated Karaoke Song");
    static const char *const syllables[] = {"Sing", "a", "long", "with", "me", "to", "night", "and"};
    int n = 0;
    for (quint32 t = 4 * beat; t < bars * 4 * beat; t += beat, ++n) {
        QByteArray s = syllables[n % 8];
        // A backslash opens a new paragraph every 32 syllables and a slash a new line every 8.
        if (n % 8 == 0)
            s.prepend(n % 32 == 0 ? '\\' : '/');
        else
            s.prepend(' ');
        words.meta(t, 0x01, s);
    }

    QByteArray file("MThd\x00\x00\x00\x06\x00\x01", 10);
    file.append(char(0)).append(char(tracks.size())).append(char(beat >> 8)).append(char(beat & 0xFF));
    for (Track &t : tracks)
        file.append(t.chunk());
    return file;
}

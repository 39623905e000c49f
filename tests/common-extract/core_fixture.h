/*
 * Lets a test run the normaliser on a fixture file and examine both its output and what it passed
 * to the hooks. An Extraction owns the context, records and output buffer of a run; since hooks
 * receive only the context, it enters itself in a static registry where seenOf() finds it by the
 * context's address. The finished buffer goes through parseOutput, which yields events with
 * absolute ticks. LogCapture works apart from this and takes over Qt's process-wide message
 * handler while it lives.
 */
#pragma once
// Helpers of the core tests: fixture files, one extraction's records, a parser
// of the normalised output and collectors that record what the normaliser hands on.

#include "ExtractContext.h"
#include "ExtractHooks.h"
#include "Normaliser.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core_test {

// A file that cannot be opened gives an empty vector and no error, so a missing fixture shows up
// only in the test's own checks.
inline std::vector<uint8_t> fixture(const std::string &name)
{
    std::ifstream in(std::string(X1_MIDI_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the collectors saw.
struct Seen {
    struct Item {
        int type;
        std::string text;
        int32_t tick;
        int bar;
    };
    std::vector<Item> items;
};

// Declared ahead because the hooks inside Extraction call it, while its body needs the complete
// Extraction.
inline Seen *seenOf(ExtractContext &ctx);

// One extraction: context, records and an output buffer.
struct Extraction {
    ExtractContext ctx;
    s_StreamData stream;
    s_FileParams fp;
    std::unique_ptr<s_SongTables> tables{new s_SongTables()};
    s_OutStream out;
    DBSTRUCT settings{};
    std::vector<uint8_t> outBuf = std::vector<uint8_t>(_XBUF_CSHARP_SIZE + 6, 0);
    ExtractHooks hooks;
    Seen seen;

    Extraction()
    {
        // Ties the records to this object's own members, and the context and registry keep its
        // address too, so an Extraction has to stay where it was built.
        initStreamRecords(stream, nullptr, fp, *tables, out, settings, outBuf.data(),
                          int32_t(outBuf.size()));
        ctx.hooks = &hooks;
        registry().push_back(this);
    }
    // Leaves the registry so that seenOf() cannot touch a destroyed object. The loop stops after
    // the erase because that invalidates the iterator.
    ~Extraction()
    {
        auto &r = registry();
        for (auto it = r.begin(); it != r.end(); ++it)
            if (*it == this) {
                r.erase(it);
                break;
            }
    }

    // Records text, lyric and marker events with their tick.
    void recordText()
    {
        // The bytes are copied into a string, and the numbers 1, 5 and 6 are the MIDI meta types
        // of text, lyric and marker. Unless recordText() is called, seen stays empty.
        hooks.textEvent = [](ExtractContext &c, s_StreamData &s, const uint8_t *d, int n) {
            seenOf(c)->items.push_back({1, std::string((const char *)d, size_t(n)), s.songTables->currentTick, c._bar});
        };
        hooks.lyricEvent = [](ExtractContext &c, s_StreamData &s, const uint8_t *d, int n) {
            seenOf(c)->items.push_back({5, std::string((const char *)d, size_t(n)), s.songTables->currentTick, c._bar});
        };
        hooks.markerEvent = [](ExtractContext &c, s_StreamData &s, const uint8_t *d, int n) {
            seenOf(c)->items.push_back({6, std::string((const char *)d, size_t(n)), s.songTables->currentTick, c._bar});
        };
    }

    // Can be called repeatedly on one object. What the hooks recorded is not cleared in between,
    // so a test has to empty seen itself.
    int32_t run(const std::vector<uint8_t> &data, int mode = MODE_NORMALISE, bool countOnly = false)
    {
        return _nomalizeSequence(ctx, stream, data.data(), int32_t(data.size()), mode, countOnly);
    }

    static std::vector<Extraction *> &registry()
    {
        static std::vector<Extraction *> r;
        return r;
    }
};

// Gives null for a context outside any Extraction; the hooks above use the result unchecked.
inline Seen *seenOf(ExtractContext &ctx)
{
    for (Extraction *e : Extraction::registry())
        if (&e->ctx == &ctx)
            return &e->seen;
    return nullptr;
}

// One event of a normalised sequence.
struct OutEvent {
    uint32_t tick;
    uint8_t status;
    std::vector<uint8_t> data; // meta: type first, then the data
};

// Parses a normalised single-track output (every event carries its status).
// ok is false when the stream is not well formed.
inline std::vector<OutEvent> parseOutput(const uint8_t *p, int32_t n, int headerLength, bool &ok)
{
    std::vector<OutEvent> evs;
    ok = true;
    int32_t i = headerLength;
    uint32_t tick = 0;
    // Reads a variable-length number of at most four bytes, 7 bits each, high group first: 83 60
    // is 3 * 128 + 96 = 480.
    auto var = [&]() {
        uint32_t v = 0;
        for (int k = 0; k < 4 && i < n; ++k) {
            const uint8_t b = p[i++];
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return v;
    };
    while (i < n) {
        tick += var();
        // A delta time with no event behind it makes the stream malformed.
        if (i >= n) {
            ok = false;
            break;
        }
        // tick is the running sum of the deltas, so events hold absolute times.
        OutEvent e{tick, p[i++], {}};
        int count = 0;
        if (e.status == 0xFF) {
            if (i + 1 >= n) { ok = false; break; }
            e.data.push_back(p[i++]);
            count = p[i++];
        } else if (e.status == 0xF0) {
            count = p[i++];
        } else if (e.status >= 0xA8 && e.status <= 0xAA) {
            count = 2;
        } else if (e.status == 0xF5 || (e.status >= 0xC0 && e.status <= 0xDF)) {
            // Has to come before the general range below, which would read two data bytes for
            // these statuses.
            count = 1;
        } else if (e.status >= 0x80 && e.status < 0xF0) {
            count = 2;
        } else {
            ok = false;
            break;
        }
        // An event that would cross the end is not stored; those before it are still returned.
        if (i + count > n) { ok = false; break; }
        e.data.insert(e.data.end(), p + i, p + i + count);
        i += count;
        evs.push_back(std::move(e));
    }
    return evs;
}

// Captures the messages logged while it lives.
struct LogCapture {
    struct Line {
        QtMsgType type;
        std::string text;
    };
    LogCapture()
    {
        // Lines are shared by all captures, so a new one starts by emptying them. The lock covers
        // messages logged from other threads.
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Qt takes a plain function pointer, so this is static and its storage is too. Messages are
    // kept and not passed on to the previous handler.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({type, msg.toStdString()});
    }
    bool contains(const std::string &part) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto &l : lines())
            if (l.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<Line> &lines()
    {
        static std::vector<Line> l;
        return l;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    QtMessageHandler previous = nullptr;
};

} // namespace core_test

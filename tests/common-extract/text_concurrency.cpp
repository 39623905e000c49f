// Extractions on several threads at once: each tool keeps its own state, so the
// results equal those of single-threaded runs.
#include "ExtractTool.h"
#include "text_fixture.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares extractions run in parallel with results computed beforehand on one thread. Each
// fixture is reduced to one string; thread t repeats fixture t and compares its string with
// expected[t], so the list needs as many entries as there are threads.
const char *const kFixtures[16] = {
    "k_hello_f0.mid", "k_hello_f1.mid", "text_chords.mid", "xf_chords.mid",
    "lyric_plain.mid", "lyric_cc31.mid", "sysex_text.mid", "sysex_syl.mid",
    "settings_1f.mid", "markers.mid", "channel_label.mid", "cc_chords.mid",
    "utf8_lyrics.mid", "rows501.mid", "qk/hello.qk5", "mp3/timed.mp3",
};

std::string signature(const char *fixture)
{
    ExtractTool tool(std::strchr(fixture, '/') ? x3Fixture(fixture) : x2Fixture(fixture));
    // A refused file yields its error code as the signature, so failures are compared as well.
    if (!tool.ready)
        return "not ready " + std::to_string(tool.loadingError());
    std::string s = compact(tool.getParsedJsonText(-250)) + compact(tool.getParsedJsonChords(100))
                    + compact(tool.toJson());
    for (const MARKER_EV &m : tool.result().markers)
        s += std::string(m.name) + "@" + std::to_string(m.tick) + ";";
    s += "bars " + std::to_string(tool.result().barsBeats.size());
    return s;
}

TEST(ExtractConcurrency, SixteenThreadsGiveTheSingleThreadedResults)
{
    constexpr int kThreads = 16;
    constexpr int kRounds = 50;
    std::vector<std::string> expected;
    for (const char *f : kFixtures)
        expected.push_back(signature(f));

    // Silence the per-extraction debug lines of 800 runs.
    QLoggingCategory::setFilterRules(QStringLiteral("extract.tool.debug=false"));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run. The shared
    // expected strings are complete by now and only read.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                if (signature(kFixtures[t]) != expected[size_t(t)])
                    ++mismatches;
        });
    // Joining comes before the counter is read and before the locals captured by reference go
    // away.
    for (std::thread &th : threads)
        th.join();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(mismatches.load(), 0);
    // The set is varied: every fixture gives its own result.
    EXPECT_NE(expected[0], expected[2]);
    // Entry 13 is rows501.mid, which must be refused; rfind from position 0 tests only the start
    // of the string.
    EXPECT_EQ(expected[13].rfind("not ready", 0), 0u);
}

} // namespace

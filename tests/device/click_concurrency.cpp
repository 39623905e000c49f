// Several threads render their own documents into one folder at once; each file matches its
// own document. (Run under ThreadSanitizer too: see audio/README.md.)
#include "click_fixture.h"

#include <QTemporaryDir>

#include <thread>

using namespace clicktest;

TEST(ClickConcurrency, EightThreadsEachGetTheirOwnClicks)
{
    QTemporaryDir dir;
    constexpr int Threads = 8;
    std::vector<ClickTrackResult> results(Threads);
    std::vector<std::thread> pool;
    // Start, spacing and number of beats all vary with i, so swapped or mixed output shows up. For
    // i = 2 that is 8 beats from 0.5 s, 0.4 s apart.
    auto docOf = [](int i) { return beats(0.25 * i, 0.3 + 0.05 * i, 6 + i, 4); };
    for (int i = 0; i < Threads; ++i) {
        // The index is copied because the loop goes on changing it. The results vector already has
        // its full size, so each thread writes only its own element and nothing is reallocated.
        pool.emplace_back([&, i] {
            results[size_t(i)] = click::generateClickTrack(
                json(docOf(i)), dir.path() + QString("/c%1.wav").arg(i), "brite", 1, 0, false);
        });
    }
    // Every thread must be finished before the results and files are read.
    for (auto& t : pool)
        t.join();
    for (int i = 0; i < Threads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[size_t(i)].success);
        click::Plan plan;
        QString message;
        // The expected clicks are planned again on this thread alone, with the same count-in
        // settings as the render.
        ASSERT_TRUE(click::plan(json(docOf(i)), 1, 0, false, &plan, &message));
        EXPECT_EQ(results[size_t(i)].offset, plan.offset);
        const std::vector<qint64> found = onsets(samples(dir.path() + QString("/c%1.wav").arg(i)));
        ASSERT_EQ(found.size(), size_t(plan.clicks.size()));
        for (qsizetype k = 0; k < plan.clicks.size(); ++k)
            EXPECT_NEAR(double(found[size_t(k)]), double(plan.clicks[k].sample), 3.0);
    }
}

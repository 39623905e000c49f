// Loading a whole library through the records, as the API's list queries do:
//   BM_ProjectsWithTracksSheetsClick: getAllProjects, then each project's tracks, lyrics,
//     chords and click information (500 projects x 12 tracks);
//   BM_ShowsWithScenesSlotsProjects: getAllShows, which loads every show's scenes, their slots
//     and each slot's project (50 shows x 10 scenes x 8 slots).
// Each load runs on a worker thread, as the API's loads run on the HTTP workers.
//
//   bench_library [--library DIR] [benchmark options]   run on DIR (default: a new temporary one)
//   bench_library --write-library DIR                   write the library for compare.sh
#include "DbMngr.h"
#include "OClickInfo.h"
#include "OProject.h"
#include "OShow.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// These counts set both what writeLibrary inserts and what the benchmarks expect to read back, so
// a library passed with --library must have been written with the same values or its run is marked
// as an error.
constexpr int kProjects = 500;
constexpr int kTracks = 12;
constexpr int kShows = 50;
constexpr int kScenes = 10;
constexpr int kSlots = 8;

// Must be set before the first useLibrary call, which reads it once. Empty means a temporary
// library.
QString libraryDir; // --library: the library compare.sh also reads with sqlite3

// A lyrics sheet of 20 timed rows, as the extraction front writes them.
QString lyricsContent(int project)
{
    QStringList rows;
    // One argument fills both places marked %3, so a row's first syllable shares the row's
    // end_tick. Row 2 gets 8000 for both and 8500 for its second syllable.
    for (int r = 0; r < 20; ++r)
        rows.append(QStringLiteral("{\"text\":\"row %1 of song %2\",\"end_tick\":%3,\"syl\":[{\"charat\":3,\"tick\":%3},"
                                   "{\"charat\":6,\"tick\":%4}]}")
                        .arg(r)
                        .arg(project)
                        .arg(r * 4000)
                        .arg(r * 4000 + 500));
    return QStringLiteral("{\"data\":[") + rows.join(QLatin1Char(',')) + QStringLiteral("]}");
}

QString chordsContent()
{
    QStringList chords;
    // Even positions hold C and odd ones Am, 2000 ticks apart, from 0 to 78000.
    for (int c = 0; c < 40; ++c)
        chords.append(QStringLiteral("{\"chord\":\"%1\",\"tick\":%2}").arg(c % 2 ? "Am" : "C").arg(c * 2000));
    return QStringLiteral("{\"data\":[") + chords.join(QLatin1Char(',')) + QStringLiteral("]}");
}

// Values are bound by position, so their order must follow the question marks in the statement.
bool run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (q.exec())
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// Prepares a library in `dir` (the device start-up) and fills it in one transaction.
bool writeLibrary(const QString &dir)
{
    QDir().mkpath(dir);
    // The inserts below create no tables, so they depend on this call having prepared the database
    // at getDbFilePath.
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dir);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(dbMngr.getDbFilePath());
        if (!db.open())
            return false;
        QSqlQuery q(db);
        // Without an explicit transaction SQLite would commit each of the thousands of inserts
        // separately.
        ok = q.exec(QStringLiteral("BEGIN"));
        // From here ok carries the first failure onward: it ends the loops, skips the later
        // inserts and finally the COMMIT. Folder ids are not read back. Projects refer to them as
        // 1 to 5, which relies on the tables starting empty and numbering from 1.
        for (int f = 1; ok && f <= 5; ++f)
            ok = run(q, QStringLiteral("INSERT INTO folders(name, color) VALUES(?, '#67ee53')"), {QStringLiteral("Folder %1").arg(f)});
        ok = ok && run(q, QStringLiteral("INSERT INTO media(name, type, length, extension) VALUES('Backdrop', 2, 30, 'mp4')"), {});
        const QString output = QStringLiteral("[true,false,false,false,false,false]");
        // The loop counter doubles as the project's id in the tracks, sheets, click and slot rows.
        // Project 10, for example, is "Song 010" with length 190, folder 1 and the backdrop, which
        // only every tenth project has.
        for (int p = 1; ok && p <= kProjects; ++p) {
            ok = run(q, QStringLiteral("INSERT INTO projects(name, length, last_modified, folder_id, id_media, midi_name) "
                                       "VALUES(?, ?, datetime('now'), ?, ?, '')"),
                     {QStringLiteral("Song %1").arg(p, 3, 10, QLatin1Char('0')), 180 + p % 120, p % 5 + 1, p % 10 == 0 ? 1 : 0});
            // Tracks take the length of their project, and only the first one is put in group 1.
            for (int t = 1; ok && t <= kTracks; ++t)
                ok = run(q, QStringLiteral("INSERT INTO tracks(id_project, name, ord, length, output, extra_output, volume, "
                                           "aux, id_group, stereo_position, last_modified) "
                                           "VALUES(?, ?, ?, ?, ?, '[]', 1000, 1, ?, '', datetime('now'))"),
                         {p, QStringLiteral("Track %1").arg(t), t, 180 + p % 120, output, t == 1 ? 1 : 0});
            // The "ok &&" keeps a failed track insert from being overwritten by a later success.
            ok = ok && run(q, QStringLiteral("INSERT INTO lyrics(id_project, name, content) VALUES(?, 'Lyrics', ?)"), {p, lyricsContent(p)});
            ok = ok && run(q, QStringLiteral("INSERT INTO chords(id_project, name, content) VALUES(?, 'Chords', ?)"), {p, chordsContent()});
            ok = ok && run(q, QStringLiteral("INSERT INTO clickinfo(id_project, bpm, offset, sign, precount) "
                                             "VALUES(?, 120, 250, '4/4', '2 Battute')"), {p});
        }
        for (int s = 1; ok && s <= kShows; ++s) {
            ok = run(q, QStringLiteral("INSERT INTO shows(name) VALUES(?)"), {QStringLiteral("Show %1").arg(s)});
            for (int c = 1; ok && c <= kScenes; ++c) {
                // Scenes get explicit ids that are unique across shows, so the link and slot rows
                // can use them directly: scene 3 of show 2 is 13.
                const int scene = (s - 1) * kScenes + c;
                ok = run(q, QStringLiteral("INSERT INTO scene(id, name) VALUES(?, ?)"), {scene, QStringLiteral("Scene %1").arg(scene)});
                ok = ok && run(q, QStringLiteral("INSERT INTO scenes_shows(id_show, id_scene, ord, link_type, delay) VALUES(?, ?, ?, 1, 2)"),
                               {s, scene, c});
                // Slots 1 to 6 spread over the projects, and the modulo keeps the id within 1 to
                // 500: slot 2 of scene 13 plays project (91 + 2) % 500 + 1 = 94. Slots 7 and 8
                // have project 0; the former carries a tempo of 120, the latter a length of 30.
                for (int k = 1; ok && k <= kSlots; ++k) {
                    // Mostly project slots, a metronome and a blank one in each scene.
                    const int project = k <= 6 ? (scene * 7 + k) % kProjects + 1 : 0;
                    ok = run(q, QStringLiteral("INSERT INTO slots(name, id_scene, ord, id_project, metronome_bpm, autoplay, "
                                               "transition_length, length, last_modified) VALUES(?, ?, ?, ?, ?, 1, 3, ?, datetime('now'))"),
                             {QStringLiteral("Slot %1").arg(k), scene, k, project, k == 7 ? 120.0 : 0.0, k == 8 ? 30 : 0});
                }
            }
        }
        // After a failure this is skipped, and closing the connection discards the open
        // transaction.
        ok = ok && q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is removed,
    // hence the inner block that ends their lives first.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// The library the benchmarks read: the one given, or one written once into a temporary folder.
bool useLibrary()
{
    // The static runs its initializer once and keeps the result, failure included, so both
    // benchmarks and their repeated calls share one library.
    static const bool ready = [] {
        if (!libraryDir.isEmpty()) {
            DbMngr::initDbMngr(QStringLiteral("4.0.0"), libraryDir);
            return true;
        }
        // Static so that the folder outlives this lambda; a plain local would delete the library
        // on return.
        static QTemporaryDir tmp;
        return tmp.isValid() && writeLibrary(tmp.filePath(QStringLiteral("orvex-data")));
    }();
    return ready;
}

// A thread that runs each load, as the HTTP worker threads that serve the API do (the
// application's main thread keeps no connection between statements).
class Worker
{
public:
    Worker() : m_thread([this] { loop(); }) {}
    ~Worker()
    {
        // An empty job is the stop signal. The loop acknowledges it before returning, so this call
        // completes and the join can follow.
        run({});
        m_thread.join();
    }
    // Blocks until the job has finished, which is why jobs may capture the caller's locals by
    // reference. There is a single job slot, so only one thread may call this at a time.
    void run(std::function<void()> job)
    {
        std::unique_lock lock(m_lock);
        m_job = std::move(job);
        m_pending = true;
        m_wake.notify_all();
        // Both directions share one condition variable, so each side waits on its own state of
        // m_pending.
        m_wake.wait(lock, [this] { return !m_pending; });
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_pending; });
            const std::function<void()> job = std::move(m_job);
            // The job runs unlocked, while m_pending stays true and keeps the caller waiting.
            lock.unlock();
            if (job)
                job();
            lock.lock();
            m_pending = false;
            m_wake.notify_all();
            if (!job)
                return;
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_pending = false;
    // Declared last so that the mutex, condition variable and flag are initialized before the
    // thread starts using them.
    std::thread m_thread;
};

void BM_ProjectsWithTracksSheetsClick(benchmark::State &state)
{
    if (!useLibrary()) {
        state.SkipWithError("the library could not be written");
        return;
    }
    // Created outside the timed loop, so thread start-up is not measured, though the handoff of
    // each job is.
    Worker worker;
    qint64 rows = 0;
    for (auto _ : state) {
        worker.run([&rows] {
            // Reset for each load, so the check after the loop sees the last load alone.
            rows = 0;
            for (OProject &project : OProject::getAllProjects()) {
                rows += 1 + project.getAndLoadTracks().size();
                rows += project.getLyricsFromDb().size() + project.getChordsFromDb().size();
                rows += OClickInfo(project.getId()).getId() != 0;
                benchmark::DoNotOptimize(project);
            }
        });
    }
    // Each project counts 1 for itself, 12 tracks, a lyrics sheet, a chords sheet and a click
    // record: 500 * 16 = 8000.
    if (rows != kProjects * (1 + kTracks + 3))
        state.SkipWithError("unexpected number of rows read");
    state.counters["rows"] = double(rows);
}

void BM_ShowsWithScenesSlotsProjects(benchmark::State &state)
{
    if (!useLibrary()) {
        state.SkipWithError("the library could not be written");
        return;
    }
    Worker worker;
    qint64 slotCount = 0;
    for (auto _ : state) {
        worker.run([&slotCount] {
            slotCount = 0;
            // Both arms of the conditional add 1, so slots without a project count too; the test
            // just makes the loop read the project's name. The expected total is 50 * 10 * 8 =
            // 4000.
            for (const OShow &show : OShow::getAllShows())
                for (const OScene &scene : show.getScenes())
                    for (const OSlot &slot : scene.getSlotList())
                        slotCount += slot.getProject().getName().isEmpty() ? 1 : 1;
        });
    }
    if (slotCount != kShows * kScenes * kSlots)
        state.SkipWithError("unexpected number of slots read");
    state.counters["slots"] = double(slotCount);
}

BENCHMARK(BM_ProjectsWithTracksSheetsClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowsWithScenesSlotsProjects)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-library") == 0)
        return writeLibrary(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc >= 3 && std::strcmp(argv[1], "--library") == 0) {
        // The folder is copied before its argv entry is overwritten with the program name. Moving
        // argv by two then leaves a normal command line: "bench --library DIR --flag" becomes
        // "bench --flag". The option is recognized only as the first argument.
        libraryDir = QString::fromLocal8Bit(argv[2]);
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

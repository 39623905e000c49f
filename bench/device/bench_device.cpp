// The device API on a generated library: each document resolved through the operations object
// and written as JSON on the benchmark thread (a worker thread, standing in for an HTTP worker), next to the
// physical floor: one sqlite3 connection opened outside the loop, a few joined statements and
// RapidJSON. Before timing, both answers are checked to parse to equal JSON.
//
//   bench_device [benchmark flags]
//   bench_device --floor-sql library|setlists   (prints the floor's statements)
// ORVEX_BENCH_DIR, when set, is the folder the library is generated in (kept afterwards).

#include "BenchLibrary.h"

#include "ApiJson.h"
#include "DbMngr.h"
#include "MockOrvex.h"
#include "QueryWrapper.h"
#include "Specs.h"

#include "OrvexSchema.h"

#include <benchmark/benchmark.h>
#include <graphqlservice/GraphQLParse.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

namespace {

constexpr char kLibrary[] =
    "{ projects { id name last_modified length_sec loop_video has_midi shared start_offset_millis end_offset_millis "
    "folder { id name color } media { id name format length_sec } click_info { bpm sign precount offset } "
    "lyrics { name content } chords { name content } tracks { id name length_sec aux output extra_output volume "
    "stereo_track_id stereo_pos mute solo exportable output_device group { id name color } } } }";

constexpr char kSetlists[] =
    "{ playlists { id name projects { id name length_sec } } shows { id name length scenes { id name link_type delay "
    "length slots { id type name length autoplay transition_len metronome { bpm metrica } project { id name length_sec } } } } }";

struct Fixture
{
    QString dbFile;
    std::shared_ptr<MockOrvex> service;
    std::shared_ptr<graphql::orvex::Operations> operations;
    sqlite3 *floorDb = nullptr;
};

Fixture *g_fixture = nullptr;

std::string ours(const graphql::peg::ast &document)
{
    return graphql::response::toJSON(
        g_fixture->operations->resolve(nullptr, document, "", graphql::response::Value(graphql::response::Type::Map)).get());
}

std::string floorAnswer(const char *which)
{
    const int outputs = Specs::instance()->outputsCount();
    const int extras = Specs::instance()->extrasCount();
    if (std::strcmp(which, "library") == 0)
        return BenchLibrary::libraryFloor(g_fixture->floorDb, outputs, extras);
    return BenchLibrary::setlistsFloor(g_fixture->floorDb);
}

bool sameJson(const std::string &a, const std::string &b)
{
    const QJsonDocument left = QJsonDocument::fromJson(QByteArray::fromStdString(a));
    const QJsonDocument right = QJsonDocument::fromJson(QByteArray::fromStdString(b));
    return !left.isNull() && left == right;
}

void BM_Ours(benchmark::State &state, const char *text)
{
    const graphql::peg::ast document = graphql::peg::parseString(text);
    std::size_t bytes = 0;
    const qint64 connectionsBefore = DatabaseWrapper::_COUNTER.load();
    for (auto _ : state) {
        const std::string answer = ours(document);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["bytes"] = double(bytes);
    state.counters["connections"] =
        benchmark::Counter(double(DatabaseWrapper::_COUNTER.load() - connectionsBefore), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

void BM_Floor(benchmark::State &state, const char *which)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string answer = floorAnswer(which);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
    }
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    // The floor's statements of one document, for the sqlite3 shell.
    if (argc > 2 && std::strcmp(argv[1], "--floor-sql") == 0) {
        const bool library = std::strcmp(argv[2], "library") == 0;
        for (const std::string &sql : library ? BenchLibrary::librarySql() : BenchLibrary::setlistsSql())
            std::cout << sql << ";\n";
        return 0;
    }

    QCoreApplication app(argc, argv);
    // The library's own log lines would only measure the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir temporary;
    const QByteArray keep = qgetenv("ORVEX_BENCH_DIR");
    const QString volume = keep.isEmpty() ? temporary.path() : QString::fromLocal8Bit(keep);
    QDir().mkpath(volume);
    const QString dataDir = volume + QStringLiteral("/orvex-data");
    QDir(dataDir).removeRecursively();
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), dataDir);
    Specs::instance()->setOutputsCount(6);
    Specs::instance()->setInputsCount(0);
    Specs::instance()->setExtrasCount(0);

    Fixture fixture;
    fixture.dbFile = dataDir + QStringLiteral("/conf/orvexdb");
    if (!BenchLibrary::generate(fixture.dbFile)) {
        std::cerr << "bench_device: cannot generate the library" << std::endl;
        return 1;
    }
    fixture.service = std::make_shared<MockOrvex>();
    fixture.operations = std::make_shared<graphql::orvex::Operations>(fixture.service, fixture.service, fixture.service);
    if (sqlite3_open_v2(fixture.dbFile.toUtf8().constData(), &fixture.floorDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    g_fixture = &fixture;

    struct Document
    {
        const char *name;
        const char *text;
    };
    const Document documents[] = {{"library", kLibrary}, {"setlists", kSetlists}};
    for (const Document &d : documents) {
        const std::string a = ours(graphql::peg::parseString(d.text));
        const std::string b = floorAnswer(d.name);
        if (!sameJson(a, b)) {
            std::cerr << "bench_device: the " << d.name << " answers differ\nours:  " << a.substr(0, 2000)
                      << "\nfloor: " << b.substr(0, 2000) << std::endl;
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("BM_Ours/") + d.name).c_str(), BM_Ours, d.text)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Floor/") + d.name).c_str(), BM_Floor, d.name)->Unit(benchmark::kMillisecond);
    }

    // The benchmarks run on a thread of their own, as the server's HTTP workers do (the main
    // thread keeps no database connection between statements).
    benchmark::Initialize(&argc, argv);
    std::thread worker([] { benchmark::RunSpecifiedBenchmarks(); });
    worker.join();
    benchmark::Shutdown();
    sqlite3_close(fixture.floorDb);
    return 0;
}

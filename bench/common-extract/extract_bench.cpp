// Time to extract the lyrics and chords of a five-minute karaoke song: the
// front's whole path from the file (song information, reading, merge,
// normalisation, text collection) to both content documents as JSON objects
// (what a caller stores; their serialisation is the caller's).
//
//   extract_bench [--song FILE] [benchmark flags]   run the benchmarks (the file
//                                                   benchmark on FILE when given)
//   extract_bench --write-song FILE                 write the song for the node reference
#include "ExtractTool.h"
#include "KaraokeSong.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

QString songFile; // --song: the file that the node reference parses too

QString songPath()
{
    if (!songFile.isEmpty())
        return songFile;
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("karaoke.kar");
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(makeKaraokeSong());
        return p;
    }();
    return path;
}

void BM_ExtractKaraokeFile(benchmark::State &state)
{
    const QString path = songPath();
    for (auto _ : state) {
        ExtractTool tool(path);
        if (!tool.ready) {
            state.SkipWithError("the song was not extracted");
            break;
        }
        benchmark::DoNotOptimize(tool.getParsedJsonText(0));
        benchmark::DoNotOptimize(tool.getParsedJsonChords(0));
    }
}

void BM_ExtractKaraokeBytes(benchmark::State &state)
{
    const QByteArray song = makeKaraokeSong();
    for (auto _ : state) {
        ExtractTool tool(song, 1);
        benchmark::DoNotOptimize(tool.getParsedJsonText(0));
        benchmark::DoNotOptimize(tool.getParsedJsonChords(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * song.size());
}

BENCHMARK(BM_ExtractKaraokeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractKaraokeBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-song") == 0) {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (!f.open(QIODevice::WriteOnly) || f.write(makeKaraokeSong()) < 0)
            return 1;
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--song") == 0) {
        songFile = QString::fromLocal8Bit(argv[2]);
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    // The library's debug lines would dominate the measurement.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

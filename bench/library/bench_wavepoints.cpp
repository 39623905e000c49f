// Wave points of one audio file, as the upload route makes them: `bench_wavepoints FILE` runs the
// analysis once, writes the wave-point file into a temporary folder and prints what it found.
// compare_waves.sh times whole runs of it next to sox on the same file.

#include "MediaTools.h"
#include "OTrack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    MediaTools::preferFfmpegBackend();
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("points.json"));
    QElapsedTimer clock;
    clock.start();
    bool completed = false;
    const QPair<quint32, bool> result = OTrack::generateWavePoints(QString::fromLocal8Bit(argv[1]), json, &completed);
    const qint64 ms = clock.elapsed();
    QFile file(json);
    const qsizetype points =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll())["wavepoints"].toArray().size() : 0;
    std::printf("{\"analysis_ms\":%lld,\"seconds\":%u,\"click\":%s,\"points\":%lld,\"completed\":%s}\n",
                static_cast<long long>(ms), result.first, result.second ? "true" : "false",
                static_cast<long long>(points), completed ? "true" : "false");
    return completed ? 0 : 1;
}

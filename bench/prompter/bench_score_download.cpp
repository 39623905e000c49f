// Downloads one score URL the way the prompter does (streamed into the score folder) and prints
// the time taken and the growth of the peak resident memory during the download, as JSON.
// Usage: bench_score_download <url> <device address>
#include "logger.h"
#include "globals.h"
#include "model/event.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
qint64 statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QCoreApplication app(argc, argv);
    setupApplicationIdentity();
    setConsoleQuiet(true);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <url path on the device> <device address>\n", argv[0]);
        return 2;
    }
    LiveSong song;
    song.deviceAddress = QString::fromLocal8Bit(argv[2]);
    song.deviceId = QStringLiteral("BENCH");
    const QString url = QStringLiteral("http://") + song.deviceAddress + QString::fromLocal8Bit(argv[1]);

    // Start the peak from here: the resident size now is the base.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 base = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&song, &LiveSong::scoresDownloaded, &app, &QCoreApplication::quit);
    song.downloadScores({url});
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 bytes = QFile(song.getScoreLocalPathFromURI(url)).size();
    std::printf("{\"seconds\":%.4f,\"bytes\":%lld,\"rss_growth_kb\":%lld}\n", seconds, static_cast<long long>(bytes),
                static_cast<long long>(statusKb("VmHWM:") - base));
    return bytes > 0 ? 0 : 1;
}

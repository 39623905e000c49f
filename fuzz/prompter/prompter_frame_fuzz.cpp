// Fuzzes one incoming frame text: the link's dispatch into the live song and the remote-control
// messages, the score download through a recording seam that checks every local path, and the
// chord parser with the piano key mapping over every chord of the resulting song.
#include "chord_parser.h"
#include "home_page.h"
#include "karaoke_widgets/chord_diagram.h"
#include "logger.h"
#include "globals.h"
#include "model/event.h"
#include "model/score_download.h"
#include "remote_controller/pin_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Records fetches instead of making them; every local path must lie in the score folder and
// every URL must name the device.
class RecordingFetcher : public ScoreFetcher
{
public:
    explicit RecordingFetcher(const LiveSong *song) : m_song(song) {}
    void fetch(const QUrl &url, const QString &localPath) override
    {
        const QString folder = QDir(m_song->getScoresDirPath()).absolutePath();
        const QFileInfo local(localPath);
        const QString name = local.fileName();
        if (m_song->getScoresDirPath().isEmpty() || local.absolutePath() != folder || name.isEmpty()
            || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))) {
            std::fprintf(stderr, "score path outside the folder: %s\n", qPrintable(localPath));
            std::abort();
        }
        if (url.host() != QLatin1String("127.0.0.1")) {
            std::fprintf(stderr, "score fetched from another host: %s\n", qPrintable(url.toString()));
            std::abort();
        }
        emit finished();
    }
    void abort() override {}

private:
    const LiveSong *m_song;
};

struct World
{
    QTemporaryDir home;
    QCoreApplication *app = nullptr;
    LiveSong *song = nullptr;
    std::unique_ptr<PinController> pins;
    HomePageLink *link = nullptr;
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    world = new World;
    qputenv("HOME", world->home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", (world->home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (world->home.path() + QStringLiteral("/.config")).toUtf8());
    world->app = new QCoreApplication(*argc, *argv);
    setupApplicationIdentity();
    setConsoleQuiet(true);
    world->song = new LiveSong;
    world->song->setScoreFetcher(std::make_unique<RecordingFetcher>(world->song));
    world->pins = PinController::_internal(std::make_unique<MemorySecretStore>(),
                                           world->home.path() + QStringLiteral("/pins.conf"));
    world->link = new HomePageLink(*world->song, *world->pins, nullptr);
    // The page is not shown: no attempt, no network; only the dispatch runs.
    world->link->setPageShown(false);
    world->link->ip = QStringLiteral("127.0.0.1");
    world->song->deviceAddress = QStringLiteral("127.0.0.1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    world->link->webSocketListener(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Let the download and the PIN store finish.
    for (int i = 0; i < 10000 && world->song->isDownloading(); ++i)
        QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    for (const ChordEv &ev : std::as_const(world->song->chords)) {
        ChordComposition chord(ev.chord);
        chord.parseChord(ev.chord);
        chord.normalizeChordText();
        for (const int key : PianoChordHelper::chordKeys(chord))
            PianoChordHelper::getChordOffset(key, QSizeF(408, 162));
    }
    return 0;
}

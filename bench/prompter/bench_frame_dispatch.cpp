// A "play-song" frame of a generated 200-row song (8 syllables a row, 300 chords, 3 scores of 40
// page points; about 200 KB, its song JSON encoded as text inside the frame) through the link's
// listener until the live song is applied, next to the floor: the two JSON decodes of the same
// outer text and inner "data" text (with their UTF-8 conversions) that any reader must do.
#include "home_page.h"
#include "logger.h"
#include "model/event.h"
#include "remote_controller/pin_controller.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds the frame from the inside out: first the song object, then the "data" object around it
// turned into compact JSON text, then the outer object that carries this text as a plain string.
// BM_Dispatch checks the numbers of rows, chords and scores again, so a change here must be made
// there too.
QString makeFrame()
{
    QJsonArray rows;
    int tick = 0;
    for (int r = 0; r < 200; ++r) {
        QJsonArray syl;
        QString text;
        for (int s = 0; s < 8; ++s) {
            text += QStringLiteral("velo%1 ").arg(r * 8 + s);
            // charat is the text length after the syllable was added, so it marks the syllable's
            // end, and the tick is raised before it is stored: the first entry is charat 6 ("velo0
            // ") at tick 310, and row 0 ends at tick 2480.
            syl.append(QJsonObject{{QStringLiteral("charat"), text.size()}, {QStringLiteral("tick"), tick += 310}});
        }
        rows.append(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("end_tick"), tick}, {QStringLiteral("syl"), syl}});
    }
    QJsonArray chords;
    const char *names[] = {"C", "Am7/G", "F#m7b5", "Bbmaj7", "G7sus4", "Dm9"};
    for (int c = 0; c < 300; ++c)
        chords.append(QJsonObject{{QStringLiteral("tick"), c * 200}, {QStringLiteral("chord"), QLatin1String(names[c % 6])}});
    QJsonArray sheets;
    for (int s = 0; s < 3; ++s) {
        QJsonArray pages;
        for (int p = 0; p < 40; ++p)
            pages.append(QJsonObject{{QStringLiteral("tick"), p * 1500}, {QStringLiteral("page"), p + 1}});
        sheets.append(QJsonObject{{QStringLiteral("url"), QStringLiteral(":18080/scores/part%1.pdf").arg(s)},
                                  {QStringLiteral("name"), QStringLiteral("Part %1").arg(s)},
                                  {QStringLiteral("instrument"), QStringLiteral("Keys")},
                                  {QStringLiteral("instrumentId"), s},
                                  {QStringLiteral("id"), s},
                                  {QStringLiteral("pages"), pages}});
    }
    const QJsonObject song{{QStringLiteral("id_device"), QStringLiteral("OX0001")},
                           {QStringLiteral("status"), 1},
                           {QStringLiteral("offset"), 0},
                           {QStringLiteral("title"), QStringLiteral("Generated")},
                           {QStringLiteral("artist"), QStringLiteral("Bench")},
                           {QStringLiteral("text_json"), QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("version"), 1}}},
                           {QStringLiteral("chords_json"), QJsonObject{{QStringLiteral("chords"), chords}}},
                           {QStringLiteral("sheets_json"), QJsonObject{{QStringLiteral("sheets"), sheets}}}};
    // Encoding to text here makes the outer encoder escape the quotes of the whole song, so a
    // reader must decode twice to reach the rows.
    const QString data = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OX0001")}, {QStringLiteral("song"), song}})
            .toJson(QJsonDocument::Compact));
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("play-song")}, {QStringLiteral("data"), data}})
            .toJson(QJsonDocument::Compact));
}

const QString &frame()
{
    // Built on the first call and kept; main() makes that call when it prints the size, so
    // building falls outside both timings.
    static const QString f = makeFrame();
    return f;
}

void BM_Dispatch(benchmark::State &state)
{
    QTemporaryDir dir;
    LiveSong song;
    auto pins = PinController::_internal(std::make_unique<MemorySecretStore>(), dir.path() + QStringLiteral("/p.conf"));
    HomePageLink link(song, *pins, nullptr);
    for (auto _ : state) {
        // Each iteration sends the same text to the same song, so from the second one on the frame
        // meets a song that was already given it.
        link.webSocketListener(frame());
        benchmark::DoNotOptimize(song.songText.rows.size());
    }
    // A listener that dropped the frame would look very fast; the three counts turn that case into
    // an error.
    if (song.songText.rows.size() != 200 || song.chords.size() != 300 || song.scores.size() != 3)
        state.SkipWithError("the song was not applied");
    // size() counts UTF-16 units, which equal UTF-8 bytes here because the generated text is plain
    // ASCII. The floor uses the same figure, so the two rates compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * frame().size());
}

void BM_FloorTwoDecodes(benchmark::State &state)
{
    for (auto _ : state) {
        const QJsonDocument outer = QJsonDocument::fromJson(frame().toUtf8());
        // toString() gives the inner JSON with its escapes already undone, and it goes back to
        // UTF-8 because fromJson() takes bytes.
        const QJsonDocument inner =
            QJsonDocument::fromJson(outer.object().value(QLatin1String("data")).toString().toUtf8());
        benchmark::DoNotOptimize(inner.object().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * frame().size());
}

BENCHMARK(BM_Dispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorTwoDecodes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setConsoleQuiet(true);
    benchmark::Initialize(&argc, argv);
    // Goes to stderr to keep stdout for the benchmark's own report.
    std::fprintf(stderr, "frame: %lld bytes\n", static_cast<long long>(frame().toUtf8().size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

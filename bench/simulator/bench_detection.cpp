// One detection pass of the simulator page over 50 volumes listed in the test file, against a
// floor that reads the same file and looks for each volume's descriptor (one stat each): with
// no device anywhere, and with a device loaded from the 50th volume (the steady state).
// compare.sh prints both, their ratio and the pass's share of its 1 s period.
#include "SimulatorForm.h"
#include "VirtualDevice.h"
#include "WebServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kVolumes = 50;

// 50 stick folders listed as exFAT; the last one holds a device when asked.
class Volumes
{
public:
    explicit Volumes(bool deviceOnLast)
    {
        QFile file(m_dir.filePath(QStringLiteral("volumes")));
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < kVolumes; ++i) {
            const QString root = m_dir.filePath(QStringLiteral("stick%1").arg(i));
            QDir().mkpath(root);
            file.write((root + QStringLiteral("\texfat\n")).toUtf8());
            if (deviceOnLast && i == kVolumes - 1)
                VirtualDevice::createVirtualDevice(root, QStringLiteral("exfat"), QStringLiteral("Orvex"), 32,
                                                   QStringLiteral("Bench"));
        }
        qputenv("ORVEX_VIRTUAL_TEST_VOLUMES", file.fileName().toLocal8Bit());
    }
    ~Volumes() { qunsetenv("ORVEX_VIRTUAL_TEST_VOLUMES"); }
    QString file() const { return m_dir.filePath(QStringLiteral("volumes")); }

private:
    QTemporaryDir m_dir;
};

void detectionPass(benchmark::State &state, bool deviceOnLast)
{
    Volumes volumes(deviceOnLast);
    auto page = std::make_unique<SimulatorForm>();
    page->detectDevice(); // the first pass learns the list (and loads the device)
    if (deviceOnLast && !page->device().isRunning())
        state.SkipWithError("the device on the last volume did not start");
    for (auto _ : state)
        page->detectDevice();
    page->stop(true);
}

void BM_DetectionPass(benchmark::State &state) { detectionPass(state, false); }
BENCHMARK(BM_DetectionPass);
void BM_DetectionPassLoaded(benchmark::State &state) { detectionPass(state, true); }
BENCHMARK(BM_DetectionPassLoaded);

// The same file read, and each volume's descriptor looked for.
void BM_DetectionFloor(benchmark::State &state)
{
    Volumes volumes(false);
    int found = 0;
    for (auto _ : state) {
        QFile file(volumes.file());
        file.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype tab = line.indexOf('\t');
            if (tab > 0)
                found += QFileInfo::exists(QString::fromUtf8(line.left(tab)) + QStringLiteral("/orvex-data/orvex.json"));
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_DetectionFloor);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One read of the mounted volumes: the shell's VolumeSource (filtering and type names)
// against the bare QStorageInfo::mountedVolumes() it is built on. compare.sh runs both in
// a private mount namespace with 50 extra tmpfs mounts.
#include "VolumeSource.h"

#include <QStorageInfo>

#include <benchmark/benchmark.h>

namespace {

void BM_VolumeSourceMounted(benchmark::State &state)
{
    VolumeSource source;
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<Volume> volumes = source.mounted();
        count = volumes.size();
        benchmark::DoNotOptimize(volumes.constData());
    }
    state.counters["volumes"] = double(count);
}
BENCHMARK(BM_VolumeSourceMounted);

void BM_QStorageInfoMounted(benchmark::State &state)
{
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
        count = volumes.size();
        benchmark::DoNotOptimize(volumes.constData());
    }
    state.counters["volumes"] = double(count);
}
BENCHMARK(BM_QStorageInfoMounted);

} // namespace

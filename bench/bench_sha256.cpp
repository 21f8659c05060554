// Streamed SHA-256 of a large file, beside the sha256sum tool on the same file.
#include "util/sha256.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr qint64 kFileSize = 512LL << 20;

// The directory and the path are function-local statics, so the first call writes the file and
// later calls just return its path. The directory comes first because the path's initialiser uses
// it.
const QString& sampleFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("sample.bin");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, '\0');
        for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
            // One byte in each 64 comes from its offset and the rest stay zero: at offset 64 the
            // 64-bit product shifted right by 24 is 10125, whose low byte is 141.
            for (qsizetype i = 0; i < chunk.size(); i += 64) chunk[i] = static_cast<char>((written + i) * 2654435761u >> 24);
            f.write(chunk);
        }
        return p;
    }();
    return path;
}

void BM_Sha256File(benchmark::State& state) {
    const QString path = sampleFile();
    for (auto _ : state) benchmark::DoNotOptimize(quillstone::sha256File(path));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_Sha256sumTool(benchmark::State& state) {
    const QByteArray command = "sha256sum '" + QFile::encodeName(sampleFile()) + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.constData()) != 0) state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
// Wall-clock time is needed because the hashing runs in a child process, whose processor time the
// benchmark thread's own clock does not count.
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();

// Backup and restore of a library holding about 2 GB of capture images, beside
// the plain file tools doing the least comparable work on the same files:
// "cp -r" of the folder followed by "sha256sum" of every copied file.
// Pass --size-mb=N to use another amount of image data.
#include "backup/directory_listing.h"
#include "backup/notebook_backup.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace quillstone;

// The default is 2048 × 1,048,576 = 2,147,483,648 bytes. The fixture reads this once, while it is
// being built, so main must store the requested size before the benchmarks run.
qint64 gTotalBytes = 2048LL << 20;

// One incompressible capture of about 12 MiB.
QByteArray noisePng() {
    // RGB32 keeps each pixel in one 32-bit word, which is what lets the rows below be filled as
    // quint32 values.
    QImage image(2048, 1536, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // The colour bits are random, so PNG has no pattern to shrink; the OR sets the top byte to
        // 0xff, the value RGB32 expects there.
        for (int x = 0; x < image.width(); ++x) line[x] = random->generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

// Members are destroyed in reverse order: the storage goes before the store it was built on, and
// the temporary folder is deleted last, after both are gone.
struct Fixture {
    QTemporaryDir dir;
    QString library;
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    QString backup;
    // Sum of the image bytes written, and the numerator of every throughput figure. It can exceed
    // gTotalBytes because the number of captures is rounded up.
    qint64 bytes = 0;

    Fixture() {
        library = dir.filePath("library");
        QDir().mkpath(library);
        store = std::make_unique<NotebookStore>(library + "/notebook.sqlite");
        storage = std::make_unique<CaptureStorage>(library + "/assets", *store);
        const Project project = store->createProject("벤치");
        const Work work = store->createWork(project.id, "작업");
        const QByteArray png = noisePng();
        // Every capture uses the same PNG, so it is inspected once. Only the hash, dimensions and
        // byte count are used below; each row gets its own id instead of "x".
        const ImageAsset shape = CaptureStorage::inspect(png, "x");
        // Rounds up to whole captures: with a PNG of 10,000,000 bytes, 2,147,483,648 bytes need
        // 215 of them.
        const int count = int((gTotalBytes + png.size() - 1) / png.size());
        // One transaction covers the whole library, so there is one commit instead of one for each
        // capture. The ticket and the asset share an id, the item points to it through assetID,
        // and the file is stored under the same id.
        store->database().write([&](db::Transaction& db) {
            for (int i = 0; i < count; ++i) {
                const QString id = newIdentifier();
                const QString item = newIdentifier();
                db.execute("INSERT INTO capture_tickets (id, itemID, workID, destinationJSON, attachesToNote, status, "
                           "createdAt, failure, source) VALUES (?, ?, ?, NULL, 0, 'ready', ?, NULL, 'capture')",
                           id, item, work.id, nowUtc());
                db.execute("INSERT INTO image_assets VALUES (?, ?, ?, ?, ?, 'ready')", id, shape.sha256, shape.width,
                           shape.height, shape.byteCount);
                db.execute("INSERT INTO items (id, workID, position, source, note, assetID, revision, isFinalized, "
                           "isTrashed, hasRedaction) VALUES (?, ?, ?, 'capture', '', ?, 1, 1, 0, 0)",
                           item, work.id, std::int64_t(i), id);
                QFile file(storage->originalPath(id));
                file.open(QIODevice::WriteOnly);
                file.write(png);
                bytes += png.size();
            }
        });
        backup = dir.filePath("backup");
        // This backup is the input of both restore benchmarks.
        NotebookBackup::create(*store, storage->root(), backup, std::nullopt);
    }
};

// The static is built on the first call and then shared. Each benchmark calls this before its
// loop, so building the library is not timed.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void copyAndHash(benchmark::State& state, const QString& from, const QString& to) {
    // The target must not exist yet, or cp -r would put the copy in a subfolder of it. Hashing
    // starts only if the copy succeeded, and the zero-separated names keep paths with spaces
    // whole.
    const QByteArray command = "cp -r '" + QFile::encodeName(from) + "' '" + QFile::encodeName(to)
        + "' && find '" + QFile::encodeName(to) + "' -type f -print0 | xargs -0 sha256sum >/dev/null";
    if (std::system(command.constData()) != 0) state.SkipWithError("cp or sha256sum failed");
}

void finish(benchmark::State& state, const QString& target) {
    // Deleting the target is not part of the measured work, but the next pass needs the path to be
    // free again.
    state.PauseTiming();
    removeTreeQuietly(target);
    state.ResumeTiming();
}

void BM_Backup(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.dir.filePath("target");
    for (auto _ : state) {
        NotebookBackup::create(*f.store, f.storage->root(), target, std::nullopt);
        finish(state, target);
    }
    // Only image bytes count, not the database, and all four benchmarks use the same figure, so
    // their rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_BackupBaselineCopyAndHash(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.dir.filePath("target");
    for (auto _ : state) {
        copyAndHash(state, f.library, target);
        finish(state, target);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_Restore(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.dir.filePath("restored");
    for (auto _ : state) {
        NotebookBackup::restore(f.backup, target);
        finish(state, target);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_RestoreBaselineCopyAndHash(benchmark::State& state) {
    Fixture& f = fixture();
    const QString target = f.dir.filePath("restored");
    for (auto _ : state) {
        copyAndHash(state, f.backup, target);
        finish(state, target);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

}  // namespace

// Wall time is used because the baselines work in child processes, whose processor time this
// process's own clock would miss.
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BackupBaselineCopyAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RestoreBaselineCopyAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The prefix is 10 characters long, so the number starts at argv[i] + 10; --size-mb=100
        // gives 104,857,600 bytes.
        if (std::strncmp(argv[i], "--size-mb=", 10) == 0) {
            gTotalBytes = std::atoll(argv[i] + 10) << 20;
            // The option is taken out because the check for unrecognized arguments below would
            // reject it. Stepping i back makes the loop look at the argument that moved into this
            // slot.
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Writing shared documents: the PDF of 100 full-HD captures, a 150 MB ZIP
// export and how fast it stops, and the combined image at its largest size.
#include "sharing/document_file_export.h"
#include "sharing/document_image_renderer.h"
#include "sharing/document_pdf.h"
#include "annotation/annotation_store.h"
#include "sharing/sharing_document.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include "support/capture_picture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quillstone;

namespace {

using bench::capturePng;

// Calls the callback at once and unconditionally, so the exports below are timed with no check of
// their own in front of it.
const PublishCheck kFresh = [](const std::function<void()>& reveal) { reveal(); };

// Built on the first call and then shared. Callers fetch it before their timed loop, so drawing
// and encoding the pictures is not part of the result.
const DocumentBody& hundredCaptures() {
    static const DocumentBody document = [] {
        DocumentBody d{QStringLiteral("캡처 100장"), {}};
        for (int i = 1; i <= 100; ++i)
            d.entries.push_back({i, QStringLiteral("%1번째 캡처의 메모입니다. 확인할 부분을 적었습니다.").arg(i), capturePng(i)});
        return d;
    }();
    return document;
}

// About 150 MB of image bytes that do not compress, as PNGs do not.
const DocumentBody& largeBundle() {
    static const DocumentBody document = [] {
        DocumentBody d{QStringLiteral("큰 묶음"), {}};
        for (int i = 1; i <= 50; ++i) {
            QByteArray bytes(3 << 20, Qt::Uninitialized);
            QRandomGenerator generator(static_cast<quint32>(i));
            // The buffer starts uninitialised and is filled in whole 32-bit words: 3,145,728 bytes
            // make 786,432 words with nothing left over. A size that is not a multiple of four
            // would leave its last bytes unset. Seeding with the entry's number gives the same
            // bytes on each run and a different sequence for each entry.
            generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            d.entries.push_back({i, QStringLiteral("메모 %1").arg(i), bytes});
        }
        return d;
    }();
    return document;
}

void BM_PdfOf100Captures(benchmark::State& state) {
    const DocumentBody& document = hundredCaptures();
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        // A new name each round means that no export finds the file of the round before. The files
        // stay until the directory goes at the end of the function.
        const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("d%1.pdf").arg(run++)));
        DocumentFileExport::write(document, DocumentFileExport::Format::pdf, target, kFresh);
    }
}

void BM_ZipExport150MB(benchmark::State& state) {
    const DocumentBody& document = largeBundle();
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("d%1.zip").arg(run++)));
        DocumentFileExport::write(document, DocumentFileExport::Format::zip, target, kFresh);
    }
    // Must match largeBundle(): 50 entries of 3 MiB are 150 MiB. The notes and the archive's own
    // bytes are not counted.
    state.SetBytesProcessed(state.iterations() * 150LL * (1 << 20));
}

// Time from a stop request to the export's end, with the request made at
// different moments of the export (rendering the page, archiving, syncing).
void BM_ZipExportStopLatency(benchmark::State& state) {
    const DocumentBody& document = largeBundle();
    QTemporaryDir dir;
    const int delays[] = {20, 300, 700, 1100, 1500};
    int run = 0;
    double worst = 0;
    for (auto _ : state) {
        // A stop request cannot be taken back, so each round needs a source of its own.
        std::stop_source stop;
        std::chrono::steady_clock::time_point requested;
        // Reads the counter before the file name below increments it, so rounds 0 to 4 take the
        // five delays in order and round 5 starts again at 20 ms. The divisor has to follow the
        // length of the array.
        const int delay = delays[run % 5];
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // The time is noted before the request is made, so the export cannot react to a stop
            // whose start is still unrecorded.
            requested = std::chrono::steady_clock::now();
            stop.request_stop();
        });
        const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("c%1.zip").arg(run++)));
        bool cancelled = false;
        try {
            DocumentFileExport::write(document, DocumentFileExport::Format::zip, target, kFresh, stop.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
        // Taken before the join, so that waiting for the stopper thread does not count as latency.
        const auto ended = std::chrono::steady_clock::now();
        // The stopper writes the request time and this thread reads it below. The join orders the
        // two, and it also keeps the captured locals alive until the thread is done with them.
        stopper.join();
        // An export that ends before its stop request throws nothing and counts as 0. With a delay
        // of 1500 ms and an export of 900 ms, for example, the round adds 0 to the mean and leaves
        // the worst value as it was.
        const double latency = cancelled ? std::chrono::duration<double>(ended - requested).count() : 0;
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_ms"] = worst * 1000;
}

// A library with one work of 100 annotated full-HD captures.
struct AnnotatedLibrary {
    // Members are destroyed in reverse order: the storage goes before the store it was built on,
    // and the directory goes last, once neither of them is left to use its files.
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    QString workID;

    AnnotatedLibrary() {
        store = std::make_unique<NotebookStore>(dir.filePath(QStringLiteral("notebook.sqlite")));
        storage = std::make_unique<CaptureStorage>(dir.filePath(QStringLiteral("assets")), *store);
        const QString projectID = store->createProject(QStringLiteral("벤치")).id;
        workID = store->createWork(projectID, QStringLiteral("캡처 100장")).id;
        for (int i = 1; i <= 100; ++i) {
            const CaptureItem item = storage->save(capturePng(i), CaptureJournal(*store).beginCapture(workID));
            store->updateNote(item.id, QStringLiteral("%1번째 캡처의 메모").arg(i));
            std::vector<AnnotationObject> marks;
            for (int k = 0; k < 4; ++k) {
                AnnotationObject mark;
                mark.id = newIdentifier();
                mark.tool = k % 2 ? AnnotationTool::rectangle : AnnotationTool::ellipse;
                // The marks step down to the right and stay inside the 1920×1080 scene: the last
                // one, k = 3, starts at (1000, 550) and ends at (1260, 670).
                mark.rect = AnnotationRect{100.0 + k * 300, 100.0 + k * 150, 260, 120};
                marks.push_back(mark);
            }
            // The item is read again after the note update, so that the marks are saved against
            // the revision the store holds now and not the one that came with the capture.
            const CaptureItem now = store->item(item.id);
            saveAnnotations(*store, item.id, now.revision, AnnotationScene(1920, 1080, std::nullopt, marks));
        }
    }
};

// Shared by both preparation benchmarks. Whichever runs first builds the 100 captures, before its
// timed loop begins.
AnnotatedLibrary& annotatedLibrary() {
    static AnnotatedLibrary library;
    return library;
}

void BM_PrepareDocumentOf100Captures(benchmark::State& state) {
    AnnotatedLibrary& library = annotatedLibrary();
    for (auto _ : state) benchmark::DoNotOptimize(prepareDocument(*library.storage, library.workID));
}

// Time from a stop request (made when the tenth entry is in) to the end.
void BM_PrepareDocumentStopLatency(benchmark::State& state) {
    AnnotatedLibrary& library = annotatedLibrary();
    for (auto _ : state) {
        std::stop_source stop;
        std::chrono::steady_clock::time_point requested;
        try {
            prepareDocument(*library.storage, library.workID,
                            [&](const DocumentPreparationProgress& progress) {
                                // The measurement depends on a report of exactly 10. Without one
                                // no stop is requested, and the time point keeps its default
                                // value, the clock's epoch, which makes the latency below
                                // meaningless.
                                if (progress.completed == 10) {
                                    requested = std::chrono::steady_clock::now();
                                    stop.request_stop();
                                }
                            },
                            stop.get_token());
        } catch (const Cancelled&) {
        }
        // Measured whether or not the call threw: the empty handler only lets a cancelled
        // preparation reach this line.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count());
    }
}

void BM_CombinedImageLargest(benchmark::State& state) {
    DocumentBody document{QStringLiteral("합친 이미지"), {}};
    for (int i = 1; i <= 20; ++i)
        document.entries.push_back({i, QStringLiteral("메모 %1").arg(i), capturePng(i, 1104, 1000)});
    // Records the height the renderer gives for this document, so that the timing can be read
    // against the size of the image.
    state.counters["height"] = DocumentImageRenderer::height(document);
    for (auto _ : state) benchmark::DoNotOptimize(DocumentImageRenderer::png(document));
}

}  // namespace

BENCHMARK(BM_PrepareDocumentOf100Captures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PrepareDocumentStopLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PdfOf100Captures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipExport150MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Ten rounds go through the five delays twice. Manual time makes the reported figure the latency
// set in the loop; wall-clock time would also include the export before the stop and the wait for
// the thread.
BENCHMARK(BM_ZipExportStopLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CombinedImageLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Outputs of the notebook model on a private X server: the document copy of
// 100 annotated full-HD captures onto the real clipboard (against preparing
// the document and its clipboard forms directly, in the same run), the GUI
// thread's gaps while each export format and that copy run beside a note
// autosave every 200 ms (5 ms probe), and the start of a drag of a 3840 × 2160
// capture with 20 marks (beside the render that follows it).
#include "annotation/annotation_store.h"
#include "model/notebook/notebook_model.h"
#include "model/sharing/shared_image_promise.h"
#include "notebook_fakes.h"
#include "platform/clipboard/system_pasteboard.h"
#include "private_xvfb.h"
#include "sharing/document_clipboard.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "support/capture_picture.h"
#include "support/gap_probe.h"
#include "util/identifiers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace glimmerpad;
using quillstone::DocumentFileExport;

namespace {

using bench::capturePng;
using bench::GapProbe;

std::vector<quillstone::AnnotationObject> marks(int count, int width, int height) {
    std::vector<quillstone::AnnotationObject> objects;
    for (int i = 0; i < count; ++i) {
        quillstone::AnnotationObject mark;
        mark.id = quillstone::newIdentifier();
        mark.tool = i % 2 ? quillstone::AnnotationTool::rectangle : quillstone::AnnotationTool::ellipse;
        mark.rect = quillstone::AnnotationRect{double(i * 37 % (width - 300)), double(i * 53 % (height - 200)), 280, 160};
        objects.push_back(mark);
    }
    return objects;
}

// A library whose selected work holds `count` annotated captures, and a
// second work with one note for the autosave.
struct Library {
    QTemporaryDir temp;
    std::shared_ptr<SystemPasteboard> pasteboard = std::make_shared<SystemPasteboard>();
    std::unique_ptr<NotebookModel> model;
    QString workID;
    QString otherItemID;
    std::vector<QString> itemIDs;

    Library(int count, int width, int height, int markCount) {
        NotebookServices s;
        s.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        s.arguments = {QStringLiteral("glimmerpad")};
        s.controllers = std::make_shared<fakes::FakeControllerFactory>();
        s.pasteboard = pasteboard;
        s.dragOutDirectory = QDir(temp.path()).filePath(QStringLiteral("drag-out"));
        model = std::make_unique<NotebookModel>(std::move(s));
        workID = *model->selectedWorkID();
        quillstone::NotebookStore& store = *model->store();
        for (int i = 0; i < count; ++i) {
            const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(store).beginCapture(workID);
            quillstone::CaptureItem item = model->storage()->save(capturePng(i, width, height), ticket);
            store.updateNote(item.id, QStringLiteral("%1번째 캡처의 메모입니다.").arg(i + 1));
            item = store.item(item.id);
            quillstone::saveAnnotations(store, item.id, item.revision,
                                        quillstone::AnnotationScene(width, height, std::nullopt, marks(markCount, width, height)));
            itemIDs.push_back(item.id);
        }
        const quillstone::Work other = store.createWork(*model->selectedProjectID(), QStringLiteral("다른 작업"));
        otherItemID = store.addItem(other.id, quillstone::SourceKind::note, QStringLiteral("메모"), std::nullopt).id;
        model->reloadItems();
    }
    // Sleeps between events as the application's loop does (the overload with
    // a time limit ignores WaitForMoreEvents and would spin a core).
    void waitIdle() {
        while (model->isExporting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

Library& hundredCaptures() {
    static Library library(100, 1920, 1080, 3);
    return library;
}

double seconds(QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// The copy through the model, down to the clipboard, against the same
// document prepared and rendered into its clipboard forms directly.
void BM_DocumentCopyToClipboard(benchmark::State& state) {
    Library& library = hundredCaptures();
    double copy = 0, direct = 0, write = 0, preparing = 0, directPreparing = 0;
    for (auto _ : state) {
        // The reference first, then the copy, so neither gets a warmer cache.
        QElapsedTimer timer;
        timer.start();
        const quillstone::SharingDocument document = quillstone::prepareDocument(*library.model->storage(), library.workID);
        directPreparing += seconds(timer);
        const auto forms = quillstone::DocumentClipboard::representations(document.body());
        const double reference = seconds(timer);
        // What the clipboard write alone takes (not part of the reference).
        quillstone::PasteboardItem item;
        item.set(quillstone::DocumentClipboard::rtfType, forms.rtf);
        item.set(quillstone::DocumentClipboard::htmlType, forms.html);
        item.set(quillstone::DocumentClipboard::textType, forms.text.toUtf8());
        timer.restart();
        library.pasteboard->write(item);
        write += seconds(timer);

        timer.restart();
        double prepared = 0;
        const QMetaObject::Connection watch = QObject::connect(library.model.get(), &NotebookModel::changed, [&] {
            if (prepared == 0 && library.model->statusMessage().value_or(QString()).startsWith(QStringLiteral("문서 준비 100/100")))
                prepared = seconds(timer);
        });
        library.model->copyWork(true);
        library.waitIdle();
        const double copied = seconds(timer);
        QObject::disconnect(watch);
        preparing += prepared;
        if (library.model->copyFeedback().kind() != CopyFeedback::Kind::copied) {
            state.SkipWithError(library.model->statusMessage().value_or(QString()).toStdString().c_str());
            return;
        }
        state.SetIterationTime(copied);
        copy += copied;
        direct += reference;
    }
    state.counters["copy_s"] = copy / double(state.iterations());
    state.counters["direct_s"] = direct / double(state.iterations());
    state.counters["write_s"] = write / double(state.iterations());
    state.counters["copy_prepared_s"] = preparing / double(state.iterations());
    state.counters["direct_prepared_s"] = directPreparing / double(state.iterations());
    state.counters["ratio"] = copy / direct;
}
BENCHMARK(BM_DocumentCopyToClipboard)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each export format (0..4) and the copy (5), beside the autosave.
void BM_GuiGapsDuringOutput(benchmark::State& state) {
    Library& library = hundredCaptures();
    const int kind = static_cast<int>(state.range(0));
    QTemporaryDir out;
    double maxGap = 0, p99Gap = 0;
    int run = 0;
    for (auto _ : state) {
        GapProbe probe;
        QTimer autosave;
        int edits = 0;
        QObject::connect(&autosave, &QTimer::timeout, [&] {
            library.model->updateNote(library.otherItemID, QStringLiteral("자동 저장 %1").arg(++edits));
        });
        autosave.start(200);
        if (kind < 5) {
            const auto format = DocumentFileExport::allFormats[kind];
            library.model->exportWork(library.workID, format,
                                      out.filePath(QStringLiteral("출력 %1.%2").arg(++run).arg(DocumentFileExport::rawValue(format))));
        } else {
            library.model->copyWork(true);
        }
        library.waitIdle();
        if (library.model->errorMessage()) {
            state.SkipWithError(library.model->errorMessage()->toStdString().c_str());
            return;
        }
        maxGap = std::max(maxGap, probe.maximum());
        p99Gap = std::max(p99Gap, probe.p99());
    }
    state.counters["max_gap_ms"] = maxGap;
    state.counters["p99_gap_ms"] = p99Gap;
    state.SetLabel(kind < 5 ? DocumentFileExport::rawValue(DocumentFileExport::allFormats[kind]).toStdString()
                            : std::string("copy"));
}
BENCHMARK(BM_GuiGapsDuringOutput)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// The drag's start (the promise and its data object) on the GUI thread,
// beside the render it leaves to a worker.
void BM_DragStart(benchmark::State& state) {
    static Library library(1, 3840, 2160, 20);
    const QString itemID = library.itemIDs.front();
    double start = 0, render = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<SharedImagePromise> promise = library.model->makeImagePromise(itemID);
        std::unique_ptr<QMimeData> data(promise ? promise->makeMimeData() : nullptr);
        const double started = seconds(timer);
        if (!promise) {
            state.SkipWithError("no drag");
            return;
        }
        benchmark::DoNotOptimize(promise->file());
        render += seconds(timer);
        start += started;
        state.SetIterationTime(started);
    }
    state.counters["start_ms"] = start * 1000 / double(state.iterations());
    state.counters["render_ms"] = render * 1000 / double(state.iterations());
}
BENCHMARK(BM_DragStart)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    glimmerpad::testing::PrivateXvfb xvfb(1920, 1080);
    if (!xvfb.ok()) return 1;
    qputenv("DISPLAY", xvfb.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

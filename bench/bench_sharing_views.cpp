// Starting a drag of an item's edited image (the model's image promise and
// the drag's data) for a 3840×2160 capture with 20 marks, beside the render
// and write of the PNG that runs behind it.
#include "annotation/annotation_store.h"
#include "model/notebook/notebook_model.h"
#include "model/sharing/shared_image_promise.h"
#include "notebook_fakes.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace quillstone;

namespace {

// Paints a gradient over the whole image, which also sets each pixel of the uninitialised buffer,
// then 60 lines of text 34 pixels apart. The last baseline is at 60 + 59 × 34 = 2066, inside the
// height of 2160. The result is returned as PNG bytes.
QByteArray largeCapturePng() {
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor(240, 242, 245));
    gradient.setColorAt(1, QColor(190, 205, 230));
    painter.fillRect(image.rect(), gradient);
    QFont font;
    font.setPixelSize(28);
    painter.setFont(font);
    for (int line = 0; line < 60; ++line)
        painter.drawText(80, 60 + line * 34, QStringLiteral("%1번째 줄 — 드래그할 캡처의 글자와 표").arg(line));
    // The painter has to be finished with the image before the image is encoded.
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

struct LargeCapture {
    // Declared before the model so that it is destroyed after it: the model's data lives in this
    // directory.
    QTemporaryDir dir;
    std::unique_ptr<glimmerpad::NotebookModel> model;
    QString itemID;

    LargeCapture() {
        glimmerpad::NotebookServices services;
        services.directoryOverride = dir.filePath(QStringLiteral("data"));
        services.arguments = {QStringLiteral("glimmerpad")};
        services.textRecognizer = std::make_shared<glimmerpad::fakes::IdleRecognizer>();
        services.controllers = std::make_shared<glimmerpad::fakes::FakeControllerFactory>();
        model = std::make_unique<glimmerpad::NotebookModel>(std::move(services));
        NotebookStore& store = *model->store();
        // Relies on the new model having a work selected already; the optional is dereferenced
        // without a check.
        const QString workID = *model->selectedWorkID();
        itemID = model->storage()->save(largeCapturePng(), CaptureJournal(store).beginCapture(workID)).id;
        std::vector<AnnotationObject> marks;
        const AnnotationTool tools[] = {AnnotationTool::rectangle, AnnotationTool::ellipse, AnnotationTool::arrow,
                                        AnnotationTool::highlight, AnnotationTool::blur};
        for (int k = 0; k < 20; ++k) {
            AnnotationObject mark;
            mark.id = newIdentifier();
            // Twenty marks over five tools give four of each. Arrows are set by two points, the
            // other tools by a rectangle.
            mark.tool = tools[k % 5];
            if (mark.tool == AnnotationTool::arrow) {
                mark.points = {{100.0 + k * 170, 200.0}, {300.0 + k * 170, 900.0}};
            } else {
                // The rectangles move right by 180 and cycle through four rows: k = 19 gives
                // (3500, 1560) to (3660, 1860), inside the 3840×2160 scene.
                mark.rect = AnnotationRect{80.0 + k * 180, 120.0 + (k % 4) * 480, 160, 300};
            }
            marks.push_back(mark);
        }
        const CaptureItem now = store.item(itemID);
        const CaptureItem annotated =
            saveAnnotations(store, itemID, now.revision, AnnotationScene(3840, 2160, std::nullopt, marks));
        // The blurs are privacy effects: the item leaves only with a reviewed note.
        store.reviewSharedNote(itemID, annotated.revision, QStringLiteral("공유용 설명"));
        // The marks and the reviewed note went straight to the store, so the model has to read its
        // items again before a drag is started from it.
        model->reloadItems();
    }
};

LargeCapture& largeCapture() {
    static LargeCapture capture;
    return capture;
}

using Clock = std::chrono::steady_clock;

// Each round: the drag start on the GUI thread (timed), then the wait for the
// render behind it (reported as render_ms, the mean of the rounds).
void BM_DragStart(benchmark::State& state) {
    LargeCapture& capture = largeCapture();
    double renderSeconds = 0;
    double worstStart = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        const std::shared_ptr<glimmerpad::SharedImagePromise> promise = capture.model->makeImagePromise(capture.itemID);
        // A missing promise gives null data here and is reported after the clock has been read, so
        // the check stays out of the timed part.
        std::unique_ptr<QMimeData> data(promise ? promise->makeMimeData() : nullptr);
        const Clock::time_point started = Clock::now();
        // Asking for the file is what waits for the render. It comes after the start time is
        // taken, so the wait counts towards render_ms and not towards the drag start.
        if (!promise || !promise->file()) {
            state.SkipWithError(capture.model->errorMessage().value_or(QStringLiteral("no drag")).toStdString().c_str());
            // Reporting an error does not leave the loop by itself, and the code below must not
            // run for a failed round.
            break;
        }
        const double start = std::chrono::duration<double>(started - begin).count();
        worstStart = std::max(worstStart, start);
        // Only the wait left after the start is added; rendering that overlaps the start is not in
        // this figure.
        renderSeconds += std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(start);
    }
    state.counters["render_ms"] = renderSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["worst_start_ms"] = worstStart * 1000;
}

}  // namespace

// Manual time is required because the loop body also waits for the render, which would otherwise
// be reported as part of the drag start.
BENCHMARK(BM_DragStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

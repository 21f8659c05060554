// The annotation editor at 4K: a drag on the canvas (each pointer move with
// its repaint), an edit until its new preview is shown, and the memory a
// pinned window costs. Run under Xvfb with QT_QPA_PLATFORM=xcb for the pin
// figures of a real window system; elsewhere the offscreen platform is used.
#include "../quillstone/tests/recognition/recognition_fixture.h"

#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "model/annotation/annotation_editor_model.h"
#include "model/annotation/pinned_image_controller.h"
#include "views/annotation/annotation_canvas.h"
#include "views/annotation/pinned_image_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

using namespace quillstone;
using namespace glimmerpad;

namespace {

// Measures four costs of the annotation editor and one of pinned windows, all on synthetic
// 3840x2160 screenshots. The editor benchmarks share one EditorSetup, built on first use, so the
// tool, zoom and selection one of them sets stay for the next. Input is sent straight to the
// canvas and the event loop is pumped by hand, so a timed step includes the repaints and queued
// work it causes. The pin benchmark has a library of its own and compares resident memory at
// settled points instead of timing anything.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kMoves = 300;

QImage screenLike(int variant = 0) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(qRgb(246, 246, 248));
    QPainter p(&image);
    // The modulo keeps the hue within the 0 to 359 that fromHsv accepts: variant 10 gives 370,
    // which wraps to 10.
    p.fillRect(0, 0, kWidth, 120, QColor::fromHsv((variant * 37) % 360, 120, 160));
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(26);
    p.setFont(font);
    for (int row = 0; row < 60; ++row)
        p.drawText(560, 180 + row * 32, QStringLiteral("Line %1 — 캡처 노트의 본문 텍스트 %2").arg(row).arg(variant));
    for (int i = 0; i < 12; ++i)
        p.fillRect(QRect(2900 + (i % 3) * 300, 300 + (i / 3) * 300, 260, 260), QColor::fromHsv((i * 30 + variant) % 360, 160, 220));
    return image;
}

// 50 marks: 2 blurs, 1 pixelation and 47 ordinary marks of every other kind.
AnnotationScene fiftyMarks() {
    AnnotationScene scene(kWidth, kHeight);
    const AnnotationTool plain[] = {AnnotationTool::arrow, AnnotationTool::rectangle, AnnotationTool::ellipse,
                                    AnnotationTool::pen,   AnnotationTool::highlight, AnnotationTool::text,
                                    AnnotationTool::number};
    for (int i = 0; i < 50; ++i) {
        AnnotationObject m;
        m.id = newIdentifier();
        m.lineWidth = 6;
        // Ten columns by five rows; the last mark, i = 49, starts at 3340,1670, so its 300x200 box
        // still lies inside the image.
        const double x = 100 + (i % 10) * 360;
        const double y = 150 + (i / 10) * 380;
        // The first three indices override the cycle, so i = 3 is a pen, i = 11 a highlight and i
        // = 20 a number. BM_CanvasDrag relies on mark 11 having a rect.
        m.tool = i == 0 || i == 1 ? AnnotationTool::blur : i == 2 ? AnnotationTool::pixelate : plain[i % 7];
        if (m.tool == AnnotationTool::arrow || m.tool == AnnotationTool::pen) {
            m.points = {{x, y}, {x + 150, y + 90}, {x + 300, y + 200}};
            // An arrow keeps only its two end points, while a pen stroke keeps all three.
            if (m.tool == AnnotationTool::arrow) m.points.erase(m.points.begin() + 1);
        } else {
            m.rect = AnnotationRect{x, y, 300, 200};
        }
        if (m.tool == AnnotationTool::text) m.text = QStringLiteral("여기를 확인해 주세요");
        m.number = i + 1;
        scene.objects.push_back(m);
    }
    return scene;
}

// Members initialise in declaration order, each from those above it, and are destroyed in reverse,
// so the model goes before the library whose store and storage it was given.
struct EditorSetup {
    ocrtest::Library lib;
    QByteArray png = quillstone::testing::encodeImage(screenLike());
    CaptureItem item = lib.capture(png);
    AnnotationScene scene = fiftyMarks();
    std::unique_ptr<AnnotationEditorModel> model;

    EditorSetup() {
        // The item returned by the save replaces the captured one, so the model opens the item
        // that carries the 50 marks.
        item = saveAnnotations(lib.store, item.id, item.revision, scene);
        model = std::make_unique<AnnotationEditorModel>(item, lib.store, lib.storage, nullptr);
    }
    void waitIdle() {
        while (model->isBusy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// Callers fetch this before their timed loop, which keeps the building of the library and model
// out of the figures.
EditorSetup& editor() {
    static EditorSetup setup;
    return setup;
}

// A move reports no button of its own but the left one as held, and a release the reverse. Without
// the held button a move would not look like part of a drag.
void send(QWidget* target, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// 300 pointer moves of one drag on a 4K viewport, each followed by the repaint
// it asked for; range(0): zoom in percent (0 = fit), range(1): 0 select-drag,
// 1 rectangle gesture.
void BM_CanvasDrag(benchmark::State& state) {
    EditorSetup& e = editor();
    const double zoom = double(state.range(0)) / 100;
    const bool select = state.range(1) == 0;
    e.model->setFitWidth(kWidth - 48);
    e.model->setZoomChoice(zoom);
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership in setWidget and deletes the canvas with itself.
    auto* canvas = new AnnotationCanvas(*e.model);
    area.setWidget(canvas);
    area.resize(kWidth, kHeight);
    area.show();
    // Lets showing, layout and first paint finish, so that the first timed move does not pay for
    // them.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        times.clear();
        e.model->setTool(select ? EditorTool::select() : EditorTool::draw(AnnotationTool::rectangle));
        // The start point is taken in view coordinates after the zoom is set, so the press lands
        // on the middle of the mark at every zoom.
        const QPointF start = canvas->viewRect(*e.scene.objects[11].rect).center();
        send(canvas, QEvent::MouseButtonPress, start);
        QApplication::processEvents();
        for (int i = 0; i < kMoves; ++i) {
            QElapsedTimer timer;
            timer.start();
            send(canvas, QEvent::MouseMove, start + QPointF(i * 2.0, i * 1.0));
            // Inside the timed span on purpose: a widget update is only posted by the move and is
            // painted here.
            QApplication::processEvents();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // The gesture ends with Escape; no button release is sent.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(canvas, &escape);
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    // Nearest rank: 300 samples give ceil(297) - 1 = index 296, the 297th smallest.
    state.counters["p99_ms"] = times[std::size_t(std::ceil(0.99 * double(times.size()))) - 1];
    state.counters["max_ms"] = times.back();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["zoom"] = e.model->zoom();
}

// One unscaled full drawImage of the 4K preview, for comparison.
void BM_FullDrawImage(benchmark::State& state) {
    const QImage& preview = editor().model->preview();
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, preview);
    }
}

// A one-pixel move of a mark until its new preview is published.
void BM_EditToPreview(benchmark::State& state) {
    EditorSetup& e = editor();
    e.model->selectObject(e.model->scene().objects[20].id);
    double dx = 1;
    for (auto _ : state) {
        e.model->moveSelected(dx, 0);
        // Without this wait only the request to move would be timed, not the render behind it.
        e.waitIdle();
        // Alternating the direction keeps the mark within one pixel of its place, and the ten
        // registered iterations bring it back to where it began.
        dx = -dx;
    }
    if (e.model->errorMessage()) state.SkipWithError("the edit failed");
}

// The same render as PNG bytes decoded again, as a render through the PNG would cost.
void BM_PngAndDecode(benchmark::State& state) {
    EditorSetup& e = editor();
    for (auto _ : state) {
        const QByteArray png = AnnotationRenderer::png(e.png, e.model->scene());
        // Keeps the compiler from dropping a decode whose result is unused.
        benchmark::DoNotOptimize(QImage::fromData(png));
    }
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // statm counts pages: 25600 resident pages of 4096 bytes are 100 MiB.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double settledResidentMiB() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        // Deferred deletions are sent explicitly, as processEvents alone may leave them pending,
        // and repeated because a deletion can post further events.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Returns freed heap to the system; otherwise memory already released would still count as
    // resident.
    malloc_trim(0);
    return residentMiB();
}

// Ten pins of distinct 4K captures, then 100 pin-and-close cycles.
void BM_PinMemory(benchmark::State& state) {
    ocrtest::Library lib;
    std::vector<CaptureItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(lib.capture(quillstone::testing::encodeImage(screenLike(i + 1))));
    PinnedImageController pins(lib.store, lib.storage, PinnedImageWindow::factory());
    double imageMiB = 0;
    auto pinAndWait = [&](const CaptureItem& item) {
        PinnedImageSession* session = pins.pin(item.id);
        while (session->image().isNull() && !session->error()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Keeps the size of the latest image only, which serves for all ten as they share one
        // size; a failed pin leaves 0.
        imageMiB = double(session->image().sizeInBytes()) / (1 << 20);
    };
    // Warm the preview cache and the window machinery once.
    for (const CaptureItem& item : items) {
        pinAndWait(item);
        pins.closeAll();
    }
    double perPin = 0, drift = 0;
    for (auto _ : state) {
        const double start = settledResidentMiB();
        for (const CaptureItem& item : items) pinAndWait(item);
        const double pinned = settledResidentMiB();
        pins.closeAll();
        for (int cycle = 0; cycle < 100; ++cycle) {
            // The index wraps, so each of the ten captures is pinned and closed ten times.
            pinAndWait(items[std::size_t(cycle % 10)]);
            pins.closeAll();
        }
        const double end = settledResidentMiB();
        // The decoded image itself (its format is the decoder's choice).
        perPin = (pinned - start) / 10 - imageMiB;
        drift = end - start;
    }
    // With 300 MiB at the start, 700 with ten pins and a 32-bit image of 31.6 MiB, this reports 40
    // - 31.6 = 8.4.
    state.counters["overhead_per_pin_MiB"] = perPin;
    state.counters["rss_drift_after_100_MiB"] = drift;
    state.counters["image_MiB"] = imageMiB;
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

}  // namespace

// One iteration is enough, as each already yields 300 samples for the percentiles.
BENCHMARK(BM_CanvasDrag)
    ->ArgNames({"zoom%", "gesture"})
    ->Args({0, 0})->Args({100, 0})->Args({200, 0})
    ->Args({0, 1})->Args({100, 1})->Args({200, 1})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditToPreview)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PngAndDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PinMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

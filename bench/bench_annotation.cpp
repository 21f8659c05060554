// Rendering a 4K capture with marks to PNG bytes, the blur alone at several
// radii, the PNG encoders compared, and a preview-cache hit.
#include "annotation/annotation_renderer.h"
#include "storage/png_codec.h"
#include "annotation/annotation_store.h"
#include "annotation/preview_cache.h"
#include "annotation/preview_source.h"
#include "annotation/privacy_effects.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace quillstone;

namespace {

// Measures what it costs to turn a 4K capture with marks into a PNG, first as a whole and then by
// stage: decoding, drawing the marks, blurring or pixelating a box, and encoding. Further
// benchmarks time the preview cache when it hits, when it misses, and when an edit has made its
// files stale. They share one synthetic screenshot, built on first use and kept for the whole run,
// and scenes from one builder, so the results can be compared. The main function must create the
// application object before anything draws text.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Something like a desktop: panels, a gradient, lines of text and icons.
QImage screenLike() {
    // A 26-pixel font on a 32-pixel pitch puts the last of the 60 baselines at 180 + 59 × 32 =
    // 2068, still inside the 2160-pixel height.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(qRgb(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, kWidth, 0);
    gradient.setColorAt(0, QColor(40, 70, 140));
    gradient.setColorAt(1, QColor(160, 60, 120));
    p.fillRect(0, 0, kWidth, 120, gradient);
    p.fillRect(0, 120, 520, kHeight - 120, QColor(230, 232, 236));
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(26);
    p.setFont(font);
    for (int row = 0; row < 60; ++row) {
        p.setPen(row % 7 == 0 ? QColor(20, 90, 200) : QColor(30, 30, 30));
        p.drawText(560, 180 + row * 32,
                   QStringLiteral("Line %1 — 캡처 노트의 본문 텍스트가 여기에 이어집니다. The quick brown fox %2").arg(row).arg(row * 37));
        p.drawText(24, 180 + row * 32, QStringLiteral("항목 %1").arg(row));
    }
    // Integer division and remainder lay the twelve icons out in three columns and four rows: i =
    // 7 gives column 1, row 2, so x = 3200 and y = 900. Hues run from 0 to 330.
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 160, 220));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2900 + (i % 3) * 300, 300 + (i / 3) * 300, 260, 260), 24, 24);
    }
    return image;
}

// The static is filled on the first call, and later calls return the same bytes. That first call
// draws text, so the QGuiApplication has to exist by then.
const QByteArray& originalPng() {
    static const QByteArray bytes = [] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        screenLike().save(&buffer, "PNG");
        return out;
    }();
    return bytes;
}

// Each mark gets its own new identifier, so two scenes built with the same arguments still differ
// in their identifiers. Code that needs the same scene again has to keep the object rather than
// build another.
AnnotationObject mark(AnnotationTool tool, double lineWidth = 6) {
    AnnotationObject m;
    m.id = newIdentifier();
    m.tool = tool;
    m.lineWidth = lineWidth;
    m.color = AnnotationColor::accent();
    return m;
}

// 20 marks: 2 blurs and 1 pixelation whose line width sets their strength,
// one redaction, and 16 ordinary marks of every other kind.
AnnotationScene sceneWith(double privacyLineWidth) {
    AnnotationScene scene(kWidth, kHeight);
    // Number marks take the count of objects already in the scene: 13 marks come before the first
    // one, so the three show 13, 14 and 15. Adding or moving marks ahead of them changes the drawn
    // digits.
    auto add = [&](AnnotationTool tool, AnnotationRect rect, double lw = 6) {
        AnnotationObject m = mark(tool, lw);
        m.rect = rect;
        if (tool == AnnotationTool::text) m.text = QStringLiteral("여기를 확인해 주세요: the value is wrong");
        if (tool == AnnotationTool::number) m.number = int(scene.objects.size());
        scene.objects.push_back(m);
    };
    auto path = [&](AnnotationTool tool, std::vector<AnnotationPoint> points) {
        AnnotationObject m = mark(tool);
        m.points = std::move(points);
        scene.objects.push_back(m);
    };
    // Arrows go in first, and BM_PreviewMissAfterEdit relies on it: it moves the first point of
    // the first object, which a mark made from a rectangle would not have.
    for (int i = 0; i < 4; ++i) path(AnnotationTool::arrow, {{200.0 + i * 400, 1900}, {900.0 + i * 500, 700}});
    std::vector<AnnotationPoint> stroke;
    // A long freehand stroke: 400 points, 7 pixels apart, from x = 600 to x = 3393, swinging up to
    // 200 pixels either side of y = 1500.
    for (int i = 0; i < 400; ++i) stroke.push_back({600.0 + i * 7, 1500 + 200 * std::sin(i / 20.0)});
    path(AnnotationTool::pen, stroke);
    path(AnnotationTool::pen, {{100, 100}, {3700, 2000}});
    add(AnnotationTool::rectangle, {560, 160, 1800, 400});
    add(AnnotationTool::rectangle, {2880, 280, 940, 1220});
    add(AnnotationTool::ellipse, {1200, 900, 700, 400});
    add(AnnotationTool::highlight, {560, 600, 2000, 120}, 4);
    add(AnnotationTool::highlight, {560, 800, 2000, 60}, 4);
    add(AnnotationTool::text, {2300, 1700, 1200, 300}, 10);
    add(AnnotationTool::text, {100, 1300, 400, 200}, 4);
    add(AnnotationTool::number, {500, 500, 80, 80});
    add(AnnotationTool::number, {1500, 500, 80, 80});
    add(AnnotationTool::number, {2500, 500, 120, 80});
    add(AnnotationTool::blur, {600, 1000, 900, 500}, privacyLineWidth);
    add(AnnotationTool::blur, {2000, 1100, 700, 600}, privacyLineWidth);
    add(AnnotationTool::pixelate, {3000, 1600, 700, 400}, privacyLineWidth);
    add(AnnotationTool::redact, {24, 400, 400, 200});
    return scene;
}

void BM_RenderPng(benchmark::State& state) {
    // The benchmark argument is a line width, not a radius; the counter below reports the blur
    // strength derived from it.
    const double lw = double(state.range(0));
    const AnnotationScene scene = sceneWith(lw);
    const QByteArray& original = originalPng();
    std::size_t size = 0;
    for (auto _ : state) {
        const QByteArray png = AnnotationRenderer::png(original, scene);
        size = std::size_t(png.size());
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["blurRadius"] = privacy_effects::strength(lw);
    // Dividing by 1 << 20 turns the byte count of the last PNG into MiB.
    state.counters["pngMiB"] = double(size) / (1 << 20);
}

// The stages of one render, to see where the time goes.
void BM_Decode(benchmark::State& state) {
    // The scene has a size but no marks, as decoding is all that is timed here.
    const AnnotationScene scene(kWidth, kHeight);
    for (auto _ : state) benchmark::DoNotOptimize(AnnotationRenderer::decodeOriginal(originalPng(), scene));
}

void BM_Compose(benchmark::State& state) {
    const AnnotationScene scene = sceneWith(double(state.range(0)));
    // Decoded once ahead of the loop, so that only drawing the marks onto the picture is timed.
    const QImage original = AnnotationRenderer::decodeOriginal(originalPng(), scene);
    for (auto _ : state) benchmark::DoNotOptimize(AnnotationRenderer::image(original, scene));
    state.counters["blurRadius"] = privacy_effects::strength(double(state.range(0)));
}

// The blur alone over a fixed 900 × 500 box: the per-pixel work is the same at
// every radius; only the margin read around the box grows (three radii each side).
void BM_BlurBox(benchmark::State& state) {
    // The conversion to premultiplied pixels is done before the loop and stays out of the timing.
    const QImage original =
        AnnotationRenderer::decodeOriginal(originalPng(), AnnotationScene(kWidth, kHeight)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double radius = double(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(privacy_effects::blurred(original, {600, 800, 900, 500}, radius));
    state.counters["radius"] = radius;
    // The area is the box plus three radii on each side: at radius 10 it is 960 × 560 = 537,600
    // pixels. The rate flag multiplies by the iterations and divides by the time, and the invert
    // flag turns that into seconds per pixel, so a nanosecond figure shows as a small fraction of
    // a second.
    state.counters["nsPerPixelRead"] = benchmark::Counter(
        double(900 + 6 * radius) * double(500 + 6 * radius),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Uses the same box and pixel format as BM_BlurBox, so results at the shared arguments 10 and 96
// can be set side by side.
void BM_PixelateBox(benchmark::State& state) {
    const QImage original =
        AnnotationRenderer::decodeOriginal(originalPng(), AnnotationScene(kWidth, kHeight)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        benchmark::DoNotOptimize(privacy_effects::pixelated(original, {600, 800, 900, 500}, double(state.range(0))));
}

// One composed frame serves both encoder benchmarks, so they compress the same pixels and their
// sizes can be compared.
const QImage& renderedFrame() {
    static const QImage frame = AnnotationRenderer::image(
        AnnotationRenderer::decodeOriginal(originalPng(), sceneWith(4)), sceneWith(4));
    return frame;
}

void BM_EncodeOurs(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) size = std::size_t(pngcodec::encodeOpaque(renderedFrame()).size());
    state.counters["pngMiB"] = double(size) / (1 << 20);
}

void BM_EncodeQImage(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so the quality argument changes the compression effort and not the
        // picture; -1 asks for Qt's default. Converting to RGB32 is part of the timed work.
        renderedFrame().convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG", int(state.range(0)));
        size = std::size_t(out.size());
    }
    state.counters["quality"] = double(state.range(0));
    state.counters["pngMiB"] = double(size) / (1 << 20);
}

// A hit at the list bound: database work aside, this is what a hit costs.
void BM_PreviewHit(benchmark::State& state) {
    QTemporaryDir dir;
    const AnnotationScene scene = sceneWith(4);
    const QString asset = newIdentifier();
    const QString sha(64, u'0');
    const int bound = int(state.range(0));
    // Fills the cache. The loop must pass the same folder, scene, asset, digest and bound again,
    // or its requests would not be hits.
    PreviewCache::preview(dir.path(), scene, asset, sha, bound, [] { return originalPng(); });
    for (auto _ : state) {
        const QByteArray png = PreviewCache::preview(dir.path(), scene, asset, sha, bound, [&]() -> QByteArray {
            // The callback supplies the original when a preview has to be rendered. If it runs
            // here, the benchmark ends with an error instead of reporting a miss as a hit.
            state.SkipWithError("a hit read the original");
            return {};
        });
        benchmark::DoNotOptimize(png.constData());
    }
}

// The whole request of a list preview from a library on disk: the database
// read, the scene's JSON and digest, and the cached file. The original is
// removed after the first request, so a hit provably never reads it.
void BM_PreviewPngHit(benchmark::State& state) {
    QTemporaryDir dir;
    NotebookStore store(dir.filePath(QStringLiteral("notebook.sqlite")));
    CaptureStorage storage(dir.filePath(QStringLiteral("assets")), store);
    const QString projectID = store.createProject(QStringLiteral("프로젝트")).id;
    const QString workID = store.createWork(projectID, QStringLiteral("작업")).id;
    CaptureItem item = storage.save(originalPng(), CaptureJournal(store).beginCapture(workID));
    // Saving the marks takes the revision that the storage returned with the item, so it has to
    // follow the save above.
    item = saveAnnotations(store, item.id, item.revision, sceneWith(4));
    const int bound = int(state.range(0));
    previewPNG(storage, item.id, bound);
    QFile::remove(storage.originalPath(*item.assetID));
    for (auto _ : state) benchmark::DoNotOptimize(previewPNG(storage, item.id, bound));
}

// A miss of a new asset in its own, empty folder: nothing to drop.
void BM_PreviewMiss(benchmark::State& state) {
    QTemporaryDir dir;
    AnnotationScene scene = sceneWith(4);
    const QString sha(64, u'0');
    for (auto _ : state) {
        // A new asset identifier each time, so every request renders.
        const QString asset = newIdentifier();
        // Each asset gets a cache root of its own, so previews left by earlier iterations do not
        // pile up beside the one being made. Creating the folder is timed too.
        QDir(dir.path()).mkdir(asset);
        benchmark::DoNotOptimize(PreviewCache::preview(dir.filePath(asset), scene, asset, sha, 1200,
                                                       [] { return originalPng(); }));
    }
}

// A miss after an edit: the asset's folder holds the previous scene's
// previews at three bounds, which the miss drops.
void BM_PreviewMissAfterEdit(benchmark::State& state) {
    QTemporaryDir dir;
    AnnotationScene scene = sceneWith(4);
    const QString sha(64, u'0');
    const QString asset = newIdentifier();
    // Captures the scene by reference, so it renders the scene as it stands at the call.
    const auto previous = [&](int bound) {
        PreviewCache::preview(dir.path(), scene, asset, sha, bound, [] { return originalPng(); });
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Must come before the edit, so that these two files belong to the old scene. From the
        // second iteration on, the third old preview is the one at 1200 that the previous timed
        // request left.
        for (const int bound : {400, 4096}) previous(bound);
        // Moving one arrow point by a pixel is enough to make the scene differ from the cached
        // one.
        scene.objects.front().points.front().x += 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            PreviewCache::preview(dir.path(), scene, asset, sha, 1200, [] { return originalPng(); }));
    }
}

}  // namespace

// The arguments here and for BM_Compose are line widths, while those for BM_BlurBox are radii.
// Wall-clock time is used throughout, so work done on other threads would count as well.
BENCHMARK(BM_RenderPng)->Arg(4)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compose)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurBox)->Arg(10)->Arg(30)->Arg(96)->Arg(384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixelateBox)->Arg(10)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeQImage)->Arg(-1)->Arg(80)->Unit(benchmark::kMillisecond)->UseRealTime();
// For the two hit benchmarks the argument is the preview's size bound.
BENCHMARK(BM_PreviewHit)->Arg(1200)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewPngHit)->Arg(1200)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewMiss)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewMissAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this has to be
    // set first. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The limit is in megabytes. One decoded frame at four bytes a pixel takes 3840 × 2160 × 4 =
    // 33,177,600 bytes, about 32 MiB, well within it.
    QImageReader::setAllocationLimit(1024);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; whatever is left is reported, and the
    // program stops before any sample is made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Load the fonts and make the sample once, outside every measurement.
    AnnotationRenderer::png(originalPng(), sceneWith(4));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

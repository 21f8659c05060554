// The delivery draft sheet over a work of 500 captures of 1920×1080: the time
// from making the sheet to its first paint (goal ≤ 200 ms), and a scroll from
// the first entry to the last with every preview awaited, reporting the most
// the preview cache ever held (goal ≤ 64 MiB) beside what keeping full decodes
// of all 500 would take (about 4 GB), and one preview decode beside one full
// decode of the same PNG.
#include "util/background_thread.h"
#include "model/delivery/delivery_draft_model.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/delivery/entry_preview_delegate.h"
#include "views/delivery/entry_preview_list.h"
#include "support/repetitions.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace glimmerpad;
using Clock = std::chrono::steady_clock;

namespace {

// Sets both the length of the sheet and the full-decode figure the scroll benchmark compares
// against, so the two stay in step.
constexpr int kEntries = 500;

double millisSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// A screen-like 1920×1080 PNG (panels, lines of text), not a flat colour.
const QByteArray& screenPng() {
    // Built on the first call and reused by later ones. Building it lazily also matters because
    // drawing text needs the QApplication to exist, which it would not during static
    // initialisation.
    static const QByteArray bytes = [] {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(0xfff4f5f7);
        QPainter painter(&image);
        painter.fillRect(0, 0, 1920, 60, QColor(0xff3366cc));
        // The last row, 29, spans y = 1018 to 1042, so all rows fit in the 1080 pixels.
        for (int row = 0; row < 30; ++row) {
            painter.fillRect(40, 90 + row * 32, 1840, 24, QColor(row % 2 ? 0xffffffff : 0xffe8ebf0));
            painter.setPen(Qt::black);
            painter.drawText(50, 108 + row * 32, QStringLiteral("로그인 화면 점검 %1 — 버튼, 입력 칸, 오류 문구").arg(row));
        }
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

quillstone::SharingDocument document() {
    quillstone::SharingDocument document;
    document.snapshot.title = QStringLiteral("로그인 화면 점검");
    // Ordinals start at 1. Each entry is given the same PNG bytes, so the picture is encoded once,
    // not 500 times.
    for (int ordinal = 1; ordinal <= kEntries; ++ordinal)
        document.entries.push_back(
            {ordinal, QStringLiteral("%1번째 캡처: 로그인 버튼을 눌러도 반응이 없습니다.").arg(ordinal), screenPng()});
    return document;
}

std::unique_ptr<DeliveryDraftModel> draft(const quillstone::SharingDocument& document) {
    return std::make_unique<DeliveryDraftModel>(document, quillstone::Destination{}, QStringLiteral("디자인 검토"),
                                                nullptr, nullptr);
}

void BM_DraftSheetFirstPaint(benchmark::State& state) {
    const quillstone::SharingDocument doc = document();
    std::vector<double> times;
    for (auto _ : state) {
        // A new cache for each iteration, so no preview from the previous one makes this paint
        // cheaper. It is declared before the sheet and therefore destroyed after it.
        PreviewImageCache cache;
        auto model = draft(doc);
        const Clock::time_point begin = Clock::now();
        DeliveryDraftView sheet(*model, [] {}, [] {}, cache);
        sheet.show();
        // grab() renders the sheet synchronously, so the first paint is complete when it returns,
        // without turning the event loop.
        const QPixmap painted = sheet.grab();
        const double elapsed = millisSince(begin);
        benchmark::DoNotOptimize(painted);
        times.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
        // Outside the timed span: background work left by this sheet finishes before the sheet,
        // model and cache are destroyed, and does not run into the next iteration's timing.
        quillstone::backgroundPool()->waitForDone();
    }
    std::sort(times.begin(), times.end());
    // With five iterations this is index 2, the third of the sorted times.
    state.counters["first_paint_median_ms"] = times[times.size() / 2];
    state.counters["first_paint_max_ms"] = times.back();
    // Judged by the slowest run, not the median: 250 ms gives 1.25, and anything above 1 misses
    // the goal.
    state.counters["goal_ratio"] = times.back() / 200.0;
}
BENCHMARK(BM_DraftSheetFirstPaint)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DraftSheetScrollThrough(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    const quillstone::SharingDocument doc = document();
    for (auto _ : state) {
        PreviewImageCache cache;
        auto model = draft(doc);
        DeliveryDraftView sheet(*model, [] {}, [] {}, cache);
        sheet.show();
        EntryPreviewList& list = sheet.entries();
        qint64 most = 0;
        int steps = 0;
        const Clock::time_point begin = Clock::now();
        QScrollBar* bar = list.verticalScrollBar();
        // Moves one viewport height at a time, clamped to the end: with a height of 600 and a
        // maximum of 1500 the stops are 0, 600, 1200 and 1500. The maximum is read afresh at each
        // step, so a range that changes while rows are laid out is still followed to its end.
        for (int position = 0;; position += list.viewport()->height()) {
            bar->setValue(std::min(position, bar->maximum()));
            // Painted before the wait, so that the rows now in view are drawn and their previews
            // can be pending; the second grab then paints with the previews that arrived.
            list.viewport()->grab();
            if (!QTest::qWaitFor([&] { return list.delegate().pendingPreviews() == 0; }, 60000))
                stops.stop(state, "a preview did not arrive");
            list.viewport()->grab();
            most = std::max(most, cache.usedBytes());
            ++steps;
            if (bar->value() >= bar->maximum()) break;
        }
        const double elapsed = millisSince(begin);
        state.SetIterationTime(elapsed / 1000.0);
        // Starting with a double keeps the product out of int, which it would overflow: 500 × 1920
        // × 1080 × 4 is 4,147,200,000 bytes, about 3955 MiB.
        const double fullDecodes = double(kEntries) * 1920 * 1080 * 4;
        state.counters["scroll_steps"] = steps;
        state.counters["scroll_total_ms"] = elapsed;
        state.counters["cache_peak_MiB"] = double(most) / (1024 * 1024);
        state.counters["cache_goal_ratio"] = double(most) / double(PreviewImageCache::kCapacityBytes);
        state.counters["full_decodes_MiB"] = fullDecodes / (1024 * 1024);
        state.counters["cache_to_full_ratio"] = double(most) / fullDecodes;
    }
}
BENCHMARK(BM_DraftSheetScrollThrough)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One preview at the list's display height through the cache, beside a full
// decode of the same bytes.
void BM_PreviewDecode(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    const QByteArray png = screenPng();
    double preview = 0, full = 0;
    int count = 0;
    for (auto _ : state) {
        // The key below is the same every time, so a cache kept across iterations could answer
        // from memory instead of decoding.
        PreviewImageCache cache;
        Clock::time_point begin = Clock::now();
        // The loader captures the bytes by value, so it holds its own reference to them wherever
        // and whenever it runs.
        auto future = cache.image(QStringLiteral("bench"), 220, 1.0, [png] { return png; });
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000)) stops.stop(state, "no preview");
        preview += millisSince(begin);
        begin = Clock::now();
        const QImage decoded = QImage::fromData(png, "PNG");
        benchmark::DoNotOptimize(decoded.constBits());
        full += millisSince(begin);
        ++count;
    }
    state.counters["preview_ms"] = preview / count;
    state.counters["full_decode_ms"] = full / count;
    state.counters["preview_to_full_ratio"] = full > 0 ? preview / full : 0;
}
// Without manual time, the benchmark's own time column covers both decodes together; the counters
// give the mean of each.
BENCHMARK(BM_PreviewDecode)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

// Scroll stitching: appending one 2000 × 1000 frame to a growing stitch, a full
// 50-frame capture up to the application's limits (time and peak memory), and
// encoding the finished stitch.
#include "capture/scroll_stitcher.h"
#include "../quillstone/tests/capture/scroll_frames.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using quillstone::ScrollStitcher;

constexpr int kWidth = 2000;
constexpr int kHeight = 1000;
constexpr int kHeader = 60;
constexpr int kFooter = 30;
constexpr int kViewport = kHeight - kHeader - kFooter;
constexpr int kShift = 180;  // 50 frames: 1000 + 49 × 180 = 9,820 rows, under 20,000,000 pixels
constexpr int kFrames = 50;

ScrollStitcher::Limits appLimits() { return {32'768, 20'000'000, 50}; }

// PNG frames of a long page scrolled by kShift rows each; kind 0 is Korean
// text, kind 1 incompressible noise (the slowest PNG to decode).
const std::vector<QByteArray>& frames(int kind) {
    static std::vector<QByteArray> cache[2];
    std::vector<QByteArray>& result = cache[kind];
    if (result.empty()) {
        scrollframes::Window window;
        const int pageHeight = kViewport + (kFrames - 1) * kShift;
        window.page = kind == 0 ? scrollframes::koreanPage(kWidth, pageHeight)
                                : scrollframes::noisePage(kWidth, pageHeight);
        window.header = scrollframes::band(kWidth, kHeader, QColor(225, 228, 235), QStringLiteral("도구 막대"));
        window.footer = scrollframes::band(kWidth, kFooter, QColor(200, 205, 210), QStringLiteral("상태 표시줄"));
        window.viewport = kViewport;
        // The first step is one where no blank rows next to the bands agree.
        for (int i = 0; i < kFrames; ++i) result.push_back(scrollframes::encodePng(window.frameAt(i * kShift)));
    }
    return result;
}

// Kilobytes of a field of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Resets the peak resident size of this process to its current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One append; range(1) picks where in the capture: frames 1 to 10 (a short
// stitch) or 40 to 49 (a stitch of about 8,000 rows). Equal times show that
// the stitch grows in place instead of being copied for every frame.
void BM_AppendFrame(benchmark::State& state) {
    const auto& pngs = frames(int(state.range(0)));
    const std::size_t first = std::size_t(state.range(1));
    std::unique_ptr<ScrollStitcher> stitcher;
    std::size_t next = 0;
    const auto refill = [&] {
        stitcher = std::make_unique<ScrollStitcher>(appLimits());
        for (std::size_t i = 0; i < first; ++i) stitcher->append(pngs[i]);
        next = first;
    };
    refill();
    int height = 0;
    for (auto _ : state) {
        if (next == first + 10) {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        height = stitcher->append(pngs[next++]).height;
    }
    state.counters["height"] = height;
    state.SetLabel(state.range(0) == 0 ? "Korean text" : "noise");
}

void BM_FullSession(benchmark::State& state) {
    const auto& pngs = frames(int(state.range(0)));
    long baseline = 0;
    long peak = 0;
    int height = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        baseline = statusKb("VmRSS");
        state.ResumeTiming();
        ScrollStitcher stitcher(appLimits());
        for (const QByteArray& png : pngs) height = stitcher.append(png).height;
        state.PauseTiming();
        peak = statusKb("VmHWM");
        state.ResumeTiming();
    }
    state.counters["frames"] = double(pngs.size());
    state.counters["height"] = height;
    state.counters["peak_extra_MiB"] = double(peak - baseline) / 1024.0;
    state.SetLabel(state.range(0) == 0 ? "Korean text" : "noise");
}

void BM_EncodeStitch(benchmark::State& state) {
    ScrollStitcher stitcher(appLimits());
    for (const QByteArray& png : frames(0)) stitcher.append(png);
    qsizetype bytes = 0;
    for (auto _ : state) bytes = stitcher.png().size();
    state.counters["png_MiB"] = double(bytes) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_AppendFrame)
    ->Args({0, 1})
    ->Args({0, 40})
    ->Args({1, 1})
    ->Args({1, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);
BENCHMARK(BM_FullSession)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EncodeStitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

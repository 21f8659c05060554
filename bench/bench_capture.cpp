// Scroll stitching: appending one 2000 × 1000 frame to a growing stitch, a full
// 50-frame capture up to the application's limits (time and peak memory),
// encoding the finished stitch, and whole scrolling captures of 50 and 200
// frames as the application takes them in (each raw frame saved, then
// stitched), with the cost of their first and last frames.
#include "capture/scroll_capture_session.h"
#include "capture/scroll_stitcher.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "../quillstone/tests/capture/scroll_frames.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <numeric>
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

// Processor time of the whole process (every thread), in milliseconds.
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// PNG frames of a page of Korean text `width` pixels wide under a toolbar and
// above a status bar, 600 rows in view, scrolled by `step` rows each: the
// frames of a capture of `count` frames.
std::vector<QByteArray> sessionFrames(int count, int width, int step) {
    constexpr int viewport = 600;
    scrollframes::Window window;
    window.page = scrollframes::koreanPage(width, viewport + (count - 1) * step);
    window.header = scrollframes::band(width, 40, QColor(225, 228, 235), QStringLiteral("도구 막대"));
    window.footer = scrollframes::band(width, 24, QColor(200, 205, 210), QStringLiteral("상태 표시줄"));
    window.viewport = viewport;
    std::vector<QByteArray> pngs;
    for (int i = 0; i < count; ++i) pngs.push_back(scrollframes::encodePng(window.frameAt(i * step)));
    return pngs;
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t to) {
    return std::accumulate(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to), 0.0) /
           double(to - from);
}

// A scrolling capture through the session the panel drives: every frame is
// saved as a raw capture of its own work (journal, image store, database) and
// stitched. Arguments: frames, frame width, rows scrolled a frame, and the
// limits: 0 the largest the stitcher allows (100 frames: in a capture of 200,
// frames 101 … 200 are saved and refused as over the limit), 1 the
// application's (20,000,000 pixels: 1,920-pixel-wide frames scrolled by 300
// rows fill the stitch by frame 33, and the frames after it are refused). The
// counters give the processor time of the process per frame for frames
// 2 … 11, for the last ten frames joined and for the last ten frames, and
// their ratios: a flat capture has ratios near 1.
void BM_ScrollCapture(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::vector<QByteArray> pngs = sessionFrames(count, int(state.range(1)), int(state.range(2)));
    const ScrollStitcher::Limits limits =
        state.range(3) == 0 ? ScrollStitcher::Limits(ScrollStitcher::Limits::heightBound,
                                                     ScrollStitcher::Limits::pixelBound,
                                                     ScrollStitcher::Limits::frameBound)
                            : appLimits();
    std::vector<double> cpu(std::size_t(count), 0.0);
    int height = 0;
    int joined = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        quillstone::NotebookStore store(dir.filePath(QStringLiteral("notebook.sqlite")));
        const auto project = store.createProject(QStringLiteral("개인"));
        const auto target = store.createWork(project.id, QStringLiteral("긴 문서"));
        quillstone::CaptureStorage storage(dir.filePath(QStringLiteral("assets")), store);
        quillstone::ScrollCaptureSession session(store, storage, target, std::nullopt, limits);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            const double before = processCpuMs();
            QFuture<quillstone::ScrollCaptureSession::Update> done = session.append(pngs[std::size_t(i)]);
            done.waitForFinished();  // the session takes the next frame once the operation ended
            const quillstone::ScrollCaptureSession::Update update = done.result();
            cpu[std::size_t(i)] = processCpuMs() - before;
            if (!update.warning && update.progress) {
                height = update.progress->height;
                joined = update.progress->frameCount;
            }
        }
    }
    const std::size_t n = cpu.size();
    const std::size_t lastJoined = std::size_t(std::min(joined, count));
    const double first = mean(cpu, 1, 11);
    state.counters["frames"] = count;
    state.counters["joined"] = joined;
    state.counters["height"] = height;
    state.counters["first10_cpu_ms"] = first;
    state.counters["lastjoined10_cpu_ms"] = mean(cpu, lastJoined - 10, lastJoined);
    state.counters["last10_cpu_ms"] = mean(cpu, n - 10, n);
    state.counters["lastjoined_over_first"] = mean(cpu, lastJoined - 10, lastJoined) / first;
    state.counters["last_over_first"] = mean(cpu, n - 10, n) / first;
    state.counters["per_frame_cpu_ms"] = mean(cpu, 1, n);
}

}  // namespace

BENCHMARK(BM_ScrollCapture)
    ->ArgNames({"frames", "width", "step", "applimits"})
    ->Args({50, 1200, 100, 0})
    ->Args({200, 1200, 100, 0})
    ->Args({50, 1920, 300, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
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

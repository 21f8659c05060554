// Settings and maintenance: the screen-access check under an X11 display, the
// export-folder copy of a 3840 x 2160 capture
// beside a plain durable write of the same bytes, the file stem of a very long
// Hangul title, and the storage repair model's scan of 1,000 stored
// 1920 x 1080 captures beside the repair service's inspection alone, with the
// longest GUI-thread stall and how fast a stop takes effect.
#include "backup/storage_repair_service.h"
#include "model/settings/capture_preferences.h"
#include "model/library/storage_repair_model.h"
#include "platform/x11/screen_access_probe.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/png_codec.h"
#include "store/notebook_store.h"
#include "util/fs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <unistd.h>

namespace {

using namespace glimmerpad;
using namespace quillstone;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A screen-like picture: flat panels with dark "text" strokes.
QByteArray screenPng(int width, int height, int seed) {
    DecodedPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = 3;
    pixels.data.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = pixels.data.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            const int panel = (x / 480 + y / 270 + seed) % 5;
            const bool stroke = (y % 18) < 11 && ((x * 7 + y * 3 + seed) % 13) < 4 && (x % 480) > 40;
            const auto base = static_cast<unsigned char>(stroke ? 30 : 200 + panel * 10);
            p[0] = base;
            p[1] = static_cast<unsigned char>(base - (panel == 2 ? 40 : 0));
            p[2] = static_cast<unsigned char>(base ^ (stroke ? 0 : panel * 3));
        }
    }
    return *pngcodec::encode(pixels, 6);
}

// Iteration time is the copy alone; "ratio" compares it with a durable write of
// the same bytes (temporary file, fsync, no-replace move, folder fsync) made in
// the same iterations.
void BM_SaveCaptureCopy4k(benchmark::State& state) {
    static const QByteArray png = screenPng(3840, 2160, 1);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-settings-XXXXXX"));
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CapturePreferences preferences(settings);
    preferences.setExportFolder(dir.filePath(QStringLiteral("copies")));
    QDir().mkpath(dir.filePath(QStringLiteral("plain")));
    double copies = 0, plain = 0;
    int n = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::optional<QString> path = preferences.saveCaptureCopy(png, QStringLiteral("결제 오류 화면"));
        const double copied = seconds(start);
        state.SetIterationTime(copied);
        copies += copied;
        const QString target = dir.filePath(QStringLiteral("plain/%1.png").arg(n++));
        start = Clock::now();
        writeFileDurably(target, png, false);
        plain += seconds(start);
        ::unlink(QFile::encodeName(*path).constData());
        ::unlink(QFile::encodeName(target).constData());
    }
    state.counters["durable_ms"] = plain * 1000 / double(state.iterations());
    state.counters["ratio"] = copies / plain;
}

void BM_FileStemHangul100k(benchmark::State& state) {
    const QString title = QString(QChar(0xAC01)).repeated(100000);
    for (auto _ : state) benchmark::DoNotOptimize(CapturePreferences::fileStem(title));
}

// 1,000 stored 1920 x 1080 captures, made once.
struct Library {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/bench-repair-XXXXXX")};
    std::unique_ptr<NotebookStore> store = std::make_unique<NotebookStore>(dir.filePath(QStringLiteral("notebook.sqlite")));
    std::unique_ptr<CaptureStorage> storage = std::make_unique<CaptureStorage>(dir.filePath(QStringLiteral("assets")), *store);
};

Library& repairLibrary() {
    static Library library;
    static const bool filled = [] {
        const QString work = library.store->createWork(library.store->createProject(QStringLiteral("bench")).id,
                                                       QStringLiteral("bench")).id;
        CaptureJournal journal(*library.store);
        std::vector<QByteArray> pngs;
        for (int i = 0; i < 8; ++i) pngs.push_back(screenPng(1920, 1080, i));
        for (int i = 0; i < 1000; ++i) library.storage->save(pngs[std::size_t(i % 8)], journal.beginCapture(work));
        return true;
    }();
    (void)filled;
    return library;
}

// Runs the event loop until the model is idle; returns the longest gap between
// two ticks of a 1 ms timer, i.e. the longest time the GUI thread was busy.
double runUntilIdle(StorageRepairModel& model) {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    since.start();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
        since.restart();
        if (!model.isBusy()) loop.quit();
    });
    tick.start(1);
    loop.exec();
    return longest;
}

// Iteration time is the model's scan (start to published result); "ratio"
// compares it with the service's inspection alone in the same iterations.
void BM_RepairScan1000Captures1080p(benchmark::State& state) {
    Library& library = repairLibrary();
    StorageRepairModel model(*library.storage, [] {});
    StorageRepairService service(*library.storage);
    double scans = 0, inspections = 0, stall = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        model.scan();
        stall = std::max(stall, runUntilIdle(model));
        const double scanned = seconds(start);
        state.SetIterationTime(scanned);
        scans += scanned;
        if (!model.inspection() || !model.inspection()->problems.isEmpty()) state.SkipWithError("problems found");
        start = Clock::now();
        benchmark::DoNotOptimize(service.inspect());
        inspections += seconds(start);
    }
    state.counters["inspect_ms"] = inspections * 1000 / double(state.iterations());
    state.counters["ratio"] = scans / inspections;
    state.counters["max_gui_stall_ms"] = stall;
}

// A scan stopped a quarter of the way in: the time from cancelScan() to the
// published stop, beside the time of one ticket (a thousandth of a scan).
void BM_RepairScanStop(benchmark::State& state) {
    Library& library = repairLibrary();
    StorageRepairModel model(*library.storage, [] {});
    StorageRepairService service(*library.storage);
    auto start = Clock::now();
    service.inspect();
    const double ticket = seconds(start) / 1000;
    double stops = 0;
    for (auto _ : state) {
        model.scan();
        QEventLoop wait;
        QTimer::singleShot(std::max(1, int(ticket * 250 * 1000)), Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
        start = Clock::now();
        model.cancelScan();
        runUntilIdle(model);
        const double stopped = seconds(start);
        state.SetIterationTime(stopped);
        stops += stopped;
        if (model.message() != QStringLiteral("점검을 중단했습니다. 파일은 변경하지 않았습니다."))
            state.SkipWithError("the scan was not stopped");
    }
    state.counters["ticket_ms"] = ticket * 1000;
    state.counters["stop_in_tickets"] = stops / double(state.iterations()) / ticket;
}

// The check made on the GUI thread every time the application becomes active.
// Needs a display: run under xvfb-run -s "-screen 0 1920x1080x24 -noreset".
// Without -noreset a server with no other client resets after every probe
// disconnects, which a desktop session (where the application holds its own
// connection) never does, and each probe then waits for the reset.
void BM_ScreenAccessPreflight(benchmark::State& state) {
    if (!ScreenAccessProbe::preflight()) {
        state.SkipWithError("no X11 display to probe");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ScreenAccessProbe::preflight());
}

}  // namespace

BENCHMARK(BM_ScreenAccessPreflight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCaptureCopy4k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FileStemHangul100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepairScan1000Captures1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RepairScanStop)->UseManualTime()->Unit(benchmark::kMillisecond);

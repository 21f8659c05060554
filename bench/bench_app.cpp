// The whole application as a person uses it, on a private X server with two
// 1920x1080 monitors, acting only through X (XTest keys and pointer) and
// reading the process's CPU time and memory from /proc:
// - cold start of the executable to its sidebar on screen, with an empty
//   library beside a bare Qt Widgets window started the same way, and with a
//   library of 20,000 captures;
// - a global hot-key press to the region overlay painted on both monitors,
//   the first after the start beside the later ones, in the same run;
// - idle a minute after start with 20,000 captures: CPU share of one core and
//   resident memory;
// - resident memory after 200 captures, 20 pinned images opened and closed
//   and 20 openings of the library window, after a minute left alone, and
//   what a second such round leaves behind.
//
// Run from the release build: build/release/bench/bench_app. The program
// starts itself with "--bare-window" for the bare window.
#include "support/app_session.h"

#include <optional>
#include <sqlite3.h>

namespace {

using bench::percentile95;
using glimmerpad::testing::DesktopClient;
using glimmerpad::testing::overlayCovers;
using glimmerpad::testing::popups;
using glimmerpad::testing::waitFor;

constexpr int kLargeLibrary = 20000;

std::vector<double>& bareStarts() {
    static std::vector<double> seconds;
    return seconds;
}

void BM_ColdStartBareWindow(benchmark::State& state) {
    QTemporaryDir home;
    for (auto _ : state) {
        const double seconds =
            bench::startToMapped(home.path(), QCoreApplication::applicationFilePath(), {"--bare-window"}, bench::bareTitle);
        bareStarts().push_back(seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ColdStartBareWindow)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// "vs_bare": the start over the bare window's median start of this run.
void BM_ColdStartToSidebar(benchmark::State& state) {
    QTemporaryDir home;
    const QString library = bench::copyOfLibrary(static_cast<int>(state.range(0)), home.path());
    std::vector<double> bare = bareStarts();
    std::sort(bare.begin(), bare.end());
    const double bareMedian = bare.empty() ? 0 : bare[bare.size() / 2];
    for (auto _ : state) {
        const double seconds = bench::startToMapped(home.path(), bench::executable(), {"--data-dir", library}, bench::sidebarTitle);
        state.SetIterationTime(seconds);
        if (bareMedian > 0) state.counters["vs_bare"] = seconds / bareMedian;
    }
}
BENCHMARK(BM_ColdStartToSidebar)->Arg(0)->Arg(kLargeLibrary)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The hot key to the region overlay painted on both monitors: the root window
// is white, and the overlay is painted once a pixel of each monitor is no
// longer white. Escape ends each selection. Seconds to the painted overlay;
// nothing when it was not painted within 5 s.
std::optional<double> hotKeyToOverlay(DesktopClient& x, std::int64_t way) {
    // Away from the sidebar, which opens beside the pointer on the left monitor.
    const std::vector<QPoint> probes{{1900, 1060}, {1920 + 960, 540}};
    const auto painted = [&] {
        return std::all_of(probes.begin(), probes.end(), [&](QPoint p) { return x.pixel(p) != QColor(Qt::white); });
    };
    const auto cleared = [&] {
        return std::none_of(probes.begin(), probes.end(), [&](QPoint p) { return x.pixel(p) != QColor(Qt::white); });
    };
    QElapsedTimer timer;
    timer.start();
    bench::pressRegionHotKey(x, way);
    while (!painted() && timer.elapsed() < 5000) QThread::usleep(200);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const bool shown = timer.elapsed() < 5000;
    QProcess::execute("xdotool", {"key", "Escape"});
    QElapsedTimer gone;
    gone.start();
    while (!cleared() && gone.elapsed() < 5000) QThread::msleep(2);
    return shown ? std::optional<double>(seconds) : std::nullopt;
}

// Minimum, median, 95th percentile and maximum of a sample, as counters
// "<name>_min_ms" … of a benchmark.
void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters[name + "_min_ms"] = ms.front();
    state.counters[name + "_median_ms"] = ms[ms.size() / 2];
    state.counters[name + "_p95_ms"] = percentile95(ms);
    state.counters[name + "_max_ms"] = ms.back();
}

// The first press after the start of the application beside the later ones to
// the same application, in one run: each of `range(1)` starts is followed,
// once the sidebar is on screen and `range(2)` ms later, by a first press and
// then ten more. "first_*" and "later_*" are spreads over every start;
// "vs_later" is the first press's p95 over the later presses' p95;
// "idle_rss_MB" the median resident memory just before the first press.
// "first_cpu_ms" / "later_cpu_ms" and "first_faults" / "later_faults" are the
// medians of the application's processor time and minor page faults over a
// press and its Escape: figures that a loaded machine does not inflate the way
// it does the time to the painted overlay. The manual time is the first press.
void BM_HotKeyFirstAndLaterPresses(benchmark::State& state) {
    const std::int64_t way = state.range(0);
    const int starts = static_cast<int>(state.range(1));
    std::vector<double> first;
    std::vector<double> later;
    std::vector<double> rss;
    std::vector<double> firstCpu, laterCpu, firstFaults, laterFaults;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            bench::RunningApplication application;
            DesktopClient x;
            x.setRootBackground(Qt::white);
            QThread::msleep(static_cast<unsigned long>(state.range(2)));
            rss.push_back(bench::residentMegabytes(application.pid()));
            const auto cost = [&](auto press, std::vector<double>& cpu, std::vector<double>& faults) {
                const double cpuBefore = bench::cpuSeconds(application.pid());
                const double faultsBefore = bench::minorFaults(application.pid());
                const std::optional<double> seconds = press();
                cpu.push_back((bench::cpuSeconds(application.pid()) - cpuBefore) * 1e3);
                faults.push_back(bench::minorFaults(application.pid()) - faultsBefore);
                return seconds;
            };
            const std::optional<double> seconds =
                cost([&] { return hotKeyToOverlay(x, way); }, firstCpu, firstFaults);
            if (!seconds) {
                state.SkipWithError("the first overlay was not painted within 5 s");
                return;
            }
            first.push_back(*seconds * 1e3);
            for (int press = 0; press < 10; ++press) {
                const std::optional<double> again =
                    cost([&] { return hotKeyToOverlay(x, way); }, laterCpu, laterFaults);
                if (!again) {
                    state.SkipWithError("a later overlay was not painted within 5 s");
                    return;
                }
                later.push_back(*again * 1e3);
            }
        }
        std::vector<double> sorted = first;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2] / 1e3);
    }
    reportSpread(state, "first", first);
    reportSpread(state, "later", later);
    state.counters["vs_later"] = percentile95(first) / std::max(percentile95(later), 1e-9);
    std::sort(rss.begin(), rss.end());
    state.counters["idle_rss_MB"] = rss[rss.size() / 2];
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    };
    state.counters["first_cpu_ms"] = median(firstCpu);
    state.counters["later_cpu_ms"] = median(laterCpu);
    state.counters["first_faults"] = median(firstFaults);
    state.counters["later_faults"] = median(laterFaults);
}
BENCHMARK(BM_HotKeyFirstAndLaterPresses)
    ->ArgNames({"xdotool", "starts", "settle_ms"})
    ->Args({0, 20, 0})
    ->Args({1, 20, 0})
    ->Args({0, 20, 1000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Idle from a minute after the sidebar showed, with every loop the application
// starts by itself running: "cpu_percent" of one core over the measured
// window and "rss_MB" at its end.
void BM_IdleWith20000Captures(benchmark::State& state) {
    for (auto _ : state) {
        bench::RunningApplication application(kLargeLibrary);
        QThread::sleep(static_cast<unsigned long>(state.range(1)));
        const double before = bench::cpuSeconds(application.pid());
        QElapsedTimer window;
        window.start();
        QThread::sleep(static_cast<unsigned long>(state.range(0)));
        const double used = bench::cpuSeconds(application.pid()) - before;
        const double seconds = static_cast<double>(window.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * used / seconds;
        state.counters["rss_MB"] = bench::residentMegabytes(application.pid());
        if (!application.running()) state.SkipWithError("the application ended");
    }
}
BENCHMARK(BM_IdleWith20000Captures)->Args({30, 60})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Reads one number from the library database (read-only, beside the
// application's own connection).
std::int64_t count(const QString& database, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The captures made by the hot key whose text has not been recognised yet.
std::int64_t unrecognised(const QString& database) {
    return count(database, "SELECT count(*) FROM capture_tickets t WHERE t.source = 'capture' AND NOT EXISTS "
                           "(SELECT 1 FROM ocr_results o WHERE o.itemID = t.itemID AND o.state <> 'recognizing')");
}

// The hot key and a drag over a part of the right monitor, as a hand does;
// true once the capture is an item of the library.
bool captureByDrag(DesktopClient& x, const QString& database, int index) {
    const char* sql = "SELECT count(*) FROM items WHERE source = 'capture'";
    const std::int64_t before = count(database, sql);
    x.pressChord(54);
    if (!waitFor([&] { return overlayCovers(x, QRect(1920, 0, 1920, 1080)); }, 10000)) return false;
    const QRect rect(QPoint(2100 + index % 7 * 20, 100 + index % 5 * 20), QSize(600, 400));
    glimmerpad::testing::drag(x, rect);
    return waitFor([&] { return count(database, sql) > before; }, 10000) &&
           waitFor([&] { return !overlayCovers(x, QRect(1920, 0, 1920, 1080)); }, 10000);
}

QRect mappedRect(DesktopClient& x, const QString& title) {
    const std::uint32_t window = x.mappedWindow(title);
    return window ? x.geometry(window) : QRect();
}

// A hand that clicks labels by what they read, and remembers where in its
// window each one was, as a person who knows the way does.
class Hand {
public:
    explicit Hand(DesktopClient& x) : x_(x) {}

    // Clicks `shift` away from the middle of the label that reads `word` in the area.
    bool click(const QRect& area, const QString& word, QPoint shift = {}) {
        auto known = offsets_.find(word);
        if (known == offsets_.end()) {
            std::optional<QRect> found;
            waitFor([&] { return (found = glimmerpad::testing::locateText(x_, area, word)).has_value(); }, 10000);
            if (!found) return false;
            known = offsets_.emplace(word, found->center() - area.topLeft()).first;
        }
        x_.click(area.topLeft() + known->second + shift);
        return true;
    }

private:
    DesktopClient& x_;
    std::map<QString, QPoint> offsets_;
};

const QString pinTitle = QStringLiteral("고정한 캡처");

// Chooses "메뉴" then "보관함 열기" in the sidebar (shown first with its hot
// key when it is not on screen); true once the library window is.
bool openLibraryWindow(DesktopClient& x, Hand& hand) {
    if (!x.mapped(bench::sidebarTitle)) {
        x.pressChord(57);  // Ctrl+Alt+Super+N
        if (!waitFor([&] { return x.mapped(bench::sidebarTitle); }, 10000)) return false;
    }
    return hand.click(mappedRect(x, bench::sidebarTitle), QStringLiteral("메뉴")) &&
           waitFor([&] { return !popups(x).empty(); }, 10000) &&
           hand.click(popups(x).front(), QStringLiteral("보관함열기")) &&
           waitFor([&] { return x.mapped(bench::libraryTitle); }, 10000);
}

// In the library window: the first capture's "···" menu (beside its "작성
// 완료"), "화면에 고정"; the pinned image on screen (saved to `screenshot`
// when given), then closed by its frame.
bool pinAndClose(DesktopClient& x, Hand& hand, const QString& screenshot) {
    const QRect library = mappedRect(x, bench::libraryTitle);
    // The window scrolls to the selected capture once it is shown: its rows
    // are where they stay once two looks 100 ms apart see the same.
    QImage earlier;
    waitFor([&] {
        QImage now = x.grab(library);
        const bool same = now == earlier;
        earlier = std::move(now);
        QThread::msleep(100);
        return same;
    }, 10000);
    if (!hand.click(library, QStringLiteral("작성완료"), QPoint(49, 0)) ||
        !waitFor([&] { return !popups(x).empty(); }, 10000) ||
        !hand.click(popups(x).front(), QStringLiteral("화면에고정")) ||
        !waitFor([&] { return x.mapped(pinTitle); }, 10000))
        return false;
    if (!screenshot.isEmpty()) x.grab(QRect(0, 0, 3840, 1080)).save(screenshot);
    x.requestClose(x.mappedWindow(pinTitle));
    return waitFor([&] { return !x.mapped(pinTitle); }, 10000);
}

bool closeLibraryWindow(DesktopClient& x) {
    x.requestClose(x.mappedWindow(bench::libraryTitle));
    return waitFor([&] { return !x.mapped(bench::libraryTitle); }, 10000);
}

// One round of use: `captures` captures by drag, then `openings` openings of
// the library window with a pinned image opened and closed in each. Records
// "<prefix>after_N" after the first and every 50th capture. Returns what
// failed, or nothing.
QString useRound(benchmark::State& state, bench::RunningApplication& application, DesktopClient& x, Hand& hand,
                 const std::string& prefix, int captures, int openings) {
    const QString database = bench::libraryDatabase(application.library());
    int made = 0;
    for (int i = 0; i < captures; ++i) {
        made += captureByDrag(x, database, i) ? 1 : 0;
        if (i == 0 || (i + 1) % 50 == 0)
            state.counters[prefix + "after_" + std::to_string(i + 1)] = bench::residentMegabytes(application.pid());
    }
    if (made != captures) return QStringLiteral("a capture did not become an item");
    for (int i = 0; i < openings; ++i) {
        if (!openLibraryWindow(x, hand)) return QStringLiteral("the library window did not open");
        if (!pinAndClose(x, hand, i == 0 && prefix.empty() ? QDir::temp().filePath("bench_app-pin.png") : QString()))
            return QStringLiteral("no pinned image came and went");
        if (!closeLibraryWindow(x)) return QStringLiteral("the library window did not close");
    }
    return {};
}

// The resident memory of a person's use and of the idle time after it, with
// 20,000 captures in the library: a round of `range(0)` captures and
// `range(1)` openings of the library window with a pin each, `range(2)`
// seconds left alone, then the same round and idle time again.
// "start_MB": idle once the sidebar showed; "end_MB": right after the first
// round; "idle_MB": after its idle time; "idle_over_start_MB" between start
// and idle; "end2_MB" and "idle2_MB" the same for the second round, and
// "second_round_growth_MB" = idle2 − idle, what a round of use leaves behind
// for good. "after_N" / "2_after_N": after N captures of each round.
// "unread_at_idle" / "unread_at_idle2": the captures whose text was not yet
// recognised at those two readings. Recognition runs below the application's
// other work, one capture after another; while captures wait for it, its
// engine (some 45 MB) is in use and stays, however long the person is away.
void BM_MemoryAfterUse(benchmark::State& state) {
    for (auto _ : state) {
        bench::RunningApplication application(kLargeLibrary);
        DesktopClient x;
        // Captures of a screen with panels and lines of text to recognise.
        x.setRootBackground(QImage::fromData(bench::capturePng(0)));
        Hand hand(x);
        QThread::sleep(5);
        const auto resident = [&] { return bench::residentMegabytes(application.pid()); };
        const int captures = static_cast<int>(state.range(0));
        const int openings = static_cast<int>(state.range(1));
        const auto idle = static_cast<unsigned long>(state.range(2));
        const QString database = bench::libraryDatabase(application.library());
        const double start = resident();
        QString failed = useRound(state, application, x, hand, "", captures, openings);
        QThread::sleep(2);
        const double end = resident();
        QThread::sleep(idle);
        const double idled = resident();
        const std::int64_t unread = unrecognised(database);
        if (failed.isEmpty()) failed = useRound(state, application, x, hand, "2_", captures, openings);
        QThread::sleep(2);
        const double end2 = resident();
        QThread::sleep(idle);
        const double idled2 = resident();
        const std::int64_t unread2 = unrecognised(database);
        state.SetIterationTime(1);
        state.counters["start_MB"] = start;
        state.counters["end_MB"] = end;
        state.counters["idle_MB"] = idled;
        state.counters["idle_over_start_MB"] = idled - start;
        state.counters["end2_MB"] = end2;
        state.counters["idle2_MB"] = idled2;
        state.counters["second_round_growth_MB"] = idled2 - idled;
        state.counters["unread_at_idle"] = static_cast<double>(unread);
        state.counters["unread_at_idle2"] = static_cast<double>(unread2);
        if (!application.running()) failed = QStringLiteral("the application ended");
        if (!failed.isEmpty()) {
            x.grab(QRect(0, 0, 3840, 1080)).save(QDir::temp().filePath("bench_app-memory.png"));
            state.SkipWithError(qPrintable(failed + QStringLiteral(" (the screen: bench_app-memory.png in the temporary folder)")));
        }
    }
}
BENCHMARK(BM_MemoryAfterUse)->ArgNames({"captures", "openings", "idle_s"})->Args({200, 20, 60})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::desktopBenchmarkMain(argc, argv); }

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
//   and 20 openings of the library window, after a minute left alone and
//   once recognition has read every capture, and what a second such round
//   leaves behind.
//
// Every step waits for what it needs on the screen on the test suite's
// deadline scale, and a benchmark whose start or step failed stops with an
// error that says what the screen showed.
//
// Run from the release build: build/release/bench/bench_app. The program
// starts itself with "--bare-window" for the bare window.
#include "support/app_session.h"
#include "support/repetitions.h"

#include <QDateTime>

#include <deque>
#include <functional>
#include <map>
#include <optional>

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
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    QTemporaryDir home;
    for (auto _ : state) {
        QString why;
        const std::optional<double> seconds = bench::startToMapped(
            home.path(), QCoreApplication::applicationFilePath(), {"--bare-window"}, bench::bareTitle, &why);
        if (!seconds) {
            stops.stop(state, (QStringLiteral("the bare window did not start: ") + why).toStdString());
            return;
        }
        bareStarts().push_back(*seconds);
        state.SetIterationTime(*seconds);
    }
}
BENCHMARK(BM_ColdStartBareWindow)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// "vs_bare": the start over the bare window's median start of this run;
// "captures": what the started library holds.
void BM_ColdStartToSidebar(benchmark::State& state) {
    static bench::RepetitionStops stops;
    const std::vector<std::int64_t> arguments{state.range(0)};
    if (stops.stoppedBefore(state, arguments)) return;
    QTemporaryDir home;
    QString error;
    const QString library = bench::copyOfLibrary(static_cast<int>(state.range(0)), home.path(), error);
    std::vector<double> bare = bareStarts();
    std::sort(bare.begin(), bare.end());
    const double bareMedian = bare.empty() ? 0 : bare[bare.size() / 2];
    for (auto _ : state) {
        if (!error.isEmpty()) {
            stops.stop(state, error.toStdString(), arguments);
            return;
        }
        const std::optional<double> seconds =
            bench::startToMapped(home.path(), bench::executable(), {"--data-dir", library}, bench::sidebarTitle, &error);
        if (!seconds) {
            stops.stop(state, (QStringLiteral("the application did not start: ") + error).toStdString(), arguments);
            return;
        }
        state.SetIterationTime(*seconds);
        if (bareMedian > 0) state.counters["vs_bare"] = *seconds / bareMedian;
        state.counters["captures"] = static_cast<double>(bench::captureCount(bench::libraryDatabase(library)));
    }
}
BENCHMARK(BM_ColdStartToSidebar)->Arg(0)->Arg(kLargeLibrary)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The hot key to the region overlay painted on both monitors: the root window
// is white, and the overlay is painted once a pixel of each monitor is no
// longer white. Escape ends each selection. Seconds to the painted overlay;
// nothing when it was not painted within 5 s on the suite's deadline scale.
std::optional<double> hotKeyToOverlay(DesktopClient& x, std::int64_t way) {
    const qint64 deadline = quillstone::testing::scaled(5000);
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
    bool shown = false;
    while (!(shown = painted()) && timer.elapsed() < deadline) QThread::usleep(200);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QProcess::execute("xdotool", {"key", "Escape"});
    QElapsedTimer gone;
    gone.start();
    while (!cleared() && gone.elapsed() < deadline) QThread::msleep(2);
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
    static bench::RepetitionStops stops;
    const std::vector<std::int64_t> arguments{state.range(0), state.range(1), state.range(2)};
    if (stops.stoppedBefore(state, arguments)) return;
    const std::int64_t way = state.range(0);
    const int starts = static_cast<int>(state.range(1));
    std::vector<double> first;
    std::vector<double> later;
    std::vector<double> rss;
    std::vector<double> firstCpu, laterCpu, firstFaults, laterFaults;
    for (auto _ : state) {
        for (int i = 0; i < starts; ++i) {
            bench::RunningApplication application;
            if (!application.error().isEmpty()) {
                stops.stop(state, application.error().toStdString(), arguments);
                return;
            }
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
                stops.stop(state, "the first overlay was not painted in time", arguments);
                return;
            }
            first.push_back(*seconds * 1e3);
            for (int press = 0; press < 10; ++press) {
                const std::optional<double> again =
                    cost([&] { return hotKeyToOverlay(x, way); }, laterCpu, laterFaults);
                if (!again) {
                    stops.stop(state, "a later overlay was not painted in time", arguments);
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
// window and "rss_MB" at its end; "captures": what the library holds.
void BM_IdleWith20000Captures(benchmark::State& state) {
    static bench::RepetitionStops stops;
    const std::vector<std::int64_t> arguments{state.range(0), state.range(1)};
    if (stops.stoppedBefore(state, arguments)) return;
    for (auto _ : state) {
        bench::RunningApplication application(kLargeLibrary);
        if (!application.error().isEmpty()) {
            stops.stop(state, application.error().toStdString(), arguments);
            return;
        }
        state.counters["captures"] = static_cast<double>(bench::captureCount(bench::libraryDatabase(application.library())));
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
        if (!application.running()) stops.stop(state, "the application ended", arguments);
    }
}
BENCHMARK(BM_IdleWith20000Captures)->Args({30, 60})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The captures made by the hot key whose text has not been recognised yet.
std::int64_t unrecognised(const QString& database) {
    return bench::readNumber(database, "SELECT count(*) FROM capture_tickets t WHERE t.source = 'capture' AND NOT EXISTS "
                                       "(SELECT 1 FROM ocr_results o WHERE o.itemID = t.itemID AND o.state <> 'recognizing')");
}

// The hot key and a drag over a part of the right monitor, as a hand does;
// "" once the capture is an item of the library and the application has
// finished it (its sidebar shown again: a hot key pressed before is not
// heard, as one capture is made at a time), else what did not come.
QString captureByDrag(DesktopClient& x, const QString& database, int index) {
    const std::int64_t before = bench::captureCount(database);
    x.pressChord(54);
    if (!waitFor([&] { return overlayCovers(x, QRect(1920, 0, 1920, 1080)); }, 10000)) return QStringLiteral("no overlay");
    const QRect rect(QPoint(2100 + index % 7 * 20, 100 + index % 5 * 20), QSize(600, 400));
    glimmerpad::testing::drag(x, rect);
    if (!waitFor([&] { return bench::captureCount(database) > before; }, 10000)) return QStringLiteral("no item");
    if (!waitFor([&] { return !overlayCovers(x, QRect(1920, 0, 1920, 1080)); }, 10000))
        return QStringLiteral("the overlay stayed");
    if (!waitFor([&] { return x.mapped(bench::sidebarTitle); }, 10000)) return QStringLiteral("no sidebar after it");
    return {};
}

QRect mappedRect(DesktopClient& x, const QString& title) {
    const std::uint32_t window = x.mappedWindow(title);
    return window ? x.geometry(window) : QRect();
}

// The menu on screen: the tallest popup of more than one line (a tooltip
// beside it is a line high), once two looks see it at the same place; nothing
// when none came.
std::optional<QRect> shownMenu(DesktopClient& x) {
    std::optional<QRect> menu;
    std::optional<QRect> earlier;
    const auto look = [&] {
        const std::vector<QRect> windows = popups(x);
        const auto tallest = std::max_element(windows.begin(), windows.end(),
                                              [](const QRect& a, const QRect& b) { return a.height() < b.height(); });
        menu = tallest == windows.end() || tallest->height() < 40 ? std::nullopt : std::optional<QRect>(*tallest);
        const bool steady = menu && menu == earlier;
        earlier = menu;
        return steady;
    };
    return waitFor(look, 10000) ? menu : std::nullopt;
}

// A hand that clicks labels by what they read, and remembers where in an area
// of its size each one was, as a person who knows the way does. A remembered
// place whose click does not bring what it should is looked for again, and
// so is a label whose window moved, changed its size or drew anew while it
// was read (on a busy machine a reading takes a minute or more, and the
// application may be still catching up with the steps before).
class Hand {
public:
    explicit Hand(DesktopClient& x) : x_(x) {}

    // Clicks `shift` away from the middle of the label that reads `word` in
    // the area (where it is now); true once `done` holds, else miss() says
    // what happened.
    bool click(const std::function<QRect()>& area, const QString& word, const std::function<bool()>& done,
               QPoint shift = {}) {
        QRect where = area();
        if (!where.isValid()) {
            miss_ = QStringLiteral("no area to look for \"%1\" in").arg(word);
            return false;
        }
        const auto key = [&] { return QStringLiteral("%1 %2x%3").arg(word).arg(where.width()).arg(where.height()); };
        if (const auto known = offsets_.find(key()); known != offsets_.end()) {
            x_.click(where.topLeft() + known->second + shift);
            if (waitFor(done, 10000)) return true;
            offsets_.erase(known);
        }
        QElapsedTimer looked;
        looked.start();
        for (int reading = 1;; ++reading) {
            std::optional<QRect> found;
            QImage read;
            waitFor([&] {
                read = x_.grab(where);
                return (found = glimmerpad::testing::locateText(x_, where, word)).has_value();
            }, 10000);
            // A window still filling (a library window of many captures on a busy machine) is read again.
            if (!found && reading < 3 && area() == where && x_.grab(where) != read) continue;
            if (!found) {
                miss_ = QStringLiteral("\"%1\" was not read in %2 s in the area at %3,%4")
                            .arg(word).arg(looked.elapsed() / 1000).arg(where.x()).arg(where.y());
                return false;
            }
            if (const QRect now = area(); now != where) {
                if (reading < 3 && now.isValid()) {
                    where = now;
                    continue;
                }
                miss_ = QStringLiteral("the area of \"%1\" moved from %2,%3 %4x%5 to %6,%7 %8x%9 while it was read")
                            .arg(word).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())
                            .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height());
                return false;
            }
            offsets_.emplace(key(), found->center() - where.topLeft());
            const QPoint at = found->center() + shift;
            x_.click(at);
            if (waitFor(done, 10000)) return true;
            miss_ = QStringLiteral("a click at %1,%2 (\"%3\" read at %4,%5 after %6 s) brought nothing")
                        .arg(at.x()).arg(at.y()).arg(word).arg(found->x()).arg(found->y()).arg(looked.elapsed() / 1000);
            return false;
        }
    }

    // What the last click that brought nothing met.
    const QString& miss() const { return miss_; }

private:
    DesktopClient& x_;
    std::map<QString, QPoint> offsets_;
    QString miss_;
};

const QString pinTitle = QStringLiteral("고정한 캡처");

// What failed in a step, with what the screen showed then.
QString failed(DesktopClient& x, const QString& step) {
    return step + QStringLiteral(" (on screen: ") + bench::windowsOnScreen(x) + QLatin1Char(')');
}

// Chooses "메뉴" then "보관함 열기" in the sidebar (shown first with its hot
// key when it is not on screen); "" once the library window is on screen,
// else what failed.
QString openLibraryWindow(DesktopClient& x, Hand& hand) {
    if (!x.mapped(bench::sidebarTitle)) {
        x.pressChord(57);  // Ctrl+Alt+Super+N
        if (!waitFor([&] { return x.mapped(bench::sidebarTitle); }, 10000)) return failed(x, "the sidebar did not show");
    }
    if (!hand.click([&] { return mappedRect(x, bench::sidebarTitle); }, QStringLiteral("메뉴"), [&] { return shownMenu(x).has_value(); }))
        return failed(x, QStringLiteral("the sidebar's menu did not open: ") + hand.miss());
    const std::optional<QRect> menu = shownMenu(x);
    if (!menu || !hand.click([place = *menu] { return place; }, QStringLiteral("보관함열기"), [&] { return x.mapped(bench::libraryTitle); }))
        return failed(x, QStringLiteral("the library window did not open: ") + (menu ? hand.miss() : QStringLiteral("the menu went")));
    return {};
}

// In the library window: the first capture's "···" menu (beside its "작성
// 완료"), "화면에 고정"; the pinned image on screen (saved to `screenshot`
// when given), then closed by its frame. "" once it came and went, else what
// failed.
QString pinAndClose(DesktopClient& x, Hand& hand, const QString& screenshot) {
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
    if (!hand.click([&] { return mappedRect(x, bench::libraryTitle); }, QStringLiteral("작성완료"), [&] { return shownMenu(x).has_value(); }, QPoint(49, 0)))
        return failed(x, QStringLiteral("the capture's menu did not open: ") + hand.miss());
    const std::optional<QRect> menu = shownMenu(x);
    if (!menu || !hand.click([place = *menu] { return place; }, QStringLiteral("화면에고정"), [&] { return x.mapped(pinTitle); }))
        return failed(x, QStringLiteral("no pinned image came: ") + (menu ? hand.miss() : QStringLiteral("the menu went")));
    if (!screenshot.isEmpty()) x.grab(QRect(0, 0, 3840, 1080)).save(screenshot);
    x.requestClose(x.mappedWindow(pinTitle));
    if (!waitFor([&] { return !x.mapped(pinTitle); }, 10000)) return failed(x, "the pinned image did not close");
    return {};
}

QString closeLibraryWindow(DesktopClient& x) {
    x.requestClose(x.mappedWindow(bench::libraryTitle));
    if (!waitFor([&] { return !x.mapped(bench::libraryTitle); }, 10000)) return failed(x, "the library window did not close");
    return {};
}

// One round of use: `captures` captures by drag, then `openings` openings of
// the library window with a pinned image opened and closed in each. Records
// "<prefix>after_N" after the first and every 50th capture. Returns what
// failed, or nothing.
QString useRound(benchmark::State& state, bench::RunningApplication& application, DesktopClient& x,
                 const std::string& prefix, int captures, int openings) {
    const QString database = bench::libraryDatabase(application.library());
    int made = 0;
    QString first;
    for (int i = 0; i < captures; ++i) {
        const QString missed = captureByDrag(x, database, i);
        if (missed.isEmpty()) ++made;
        else if (first.isEmpty()) first = QStringLiteral(", the first (capture %1): ").arg(i + 1) + missed;
        if (i == 0 || (i + 1) % 50 == 0)
            state.counters[prefix + "after_" + std::to_string(i + 1)] = bench::residentMegabytes(application.pid());
    }
    if (made != captures)
        return failed(x, QStringLiteral("%1 of %2 captures did not become items").arg(captures - made).arg(captures) + first);
    // The rows move with the captures of each round: a hand of its own learns them.
    Hand hand(x);
    for (int i = 0; i < openings; ++i) {
        QString step = openLibraryWindow(x, hand);
        if (step.isEmpty())
            step = pinAndClose(x, hand, i == 0 && prefix.empty() ? QDir::temp().filePath("bench_app-pin.png") : QString());
        if (step.isEmpty()) step = closeLibraryWindow(x);
        if (!step.isEmpty()) return QStringLiteral("opening %1: ").arg(i + 1) + step;
    }
    return {};
}

// What a round of use leaves in memory: "end<suffix>_MB" right after it and
// "idle<suffix>_MB" after `idle` seconds left alone, with "unread_at_idle<suffix>"
// captures whose text was not yet recognised then.
void idleAfterRound(benchmark::State& state, bench::RunningApplication& application, const std::string& suffix,
                    unsigned long idle) {
    state.counters["end" + suffix + "_MB"] = bench::residentMegabytes(application.pid());
    QThread::sleep(idle);
    state.counters["idle" + suffix + "_MB"] = bench::residentMegabytes(application.pid());
    state.counters["unread_at_idle" + suffix] =
        static_cast<double>(unrecognised(bench::libraryDatabase(application.library())));
}

// Waits until recognition has read every capture and the application is quiet
// again, then "recognised_after_s" since `roundEnded`, "unread_at_recognised"
// (0) and, `idle` seconds later, "recognised_MB". Recognition reads one
// capture after another below every other work of the machine, some 2 s of a
// core each: an idle machine reads the rest of a round's 200 in four or five
// minutes after its idle minute, and ten on the deadline scale leave it room,
// but a machine whose processors are all taken gives it a few captures a
// minute or none. The wait goes on while the pace of the last minute could
// read the rest before that bound; once it could not (waiting would only end
// at the bound), the figures are taken then, with "unread_at_recognised"
// captures still waiting and the engine still reading (the application is
// not quiet then, and is not waited for). Returns what failed, or nothing.
QString idleOnceRecognised(benchmark::State& state, bench::RunningApplication& application,
                           const QElapsedTimer& roundEnded, unsigned long idle) {
    const QString database = bench::libraryDatabase(application.library());
    const qint64 bound = quillstone::testing::scaled(600000);
    const qint64 window = quillstone::testing::scaled(60000);
    // (ms since the wait began, captures waiting) of the looks of the last
    // window; a look a second, as the count reads every ticket of the library.
    std::deque<std::pair<qint64, std::int64_t>> looks;
    QElapsedTimer waited;
    waited.start();
    std::int64_t left = unrecognised(database);
    while (left != 0 && waited.elapsed() < bound) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::sleep(1);
        const std::int64_t now = unrecognised(database);
        if (now < 0) continue;  // the library was busy: look again
        left = now;
        looks.emplace_back(waited.elapsed(), left);
        while (looks.front().first < waited.elapsed() - window) looks.pop_front();
        if (waited.elapsed() < window || left == 0) continue;
        const double perMillisecond = static_cast<double>(looks.front().second - left) /
                                      static_cast<double>(std::max<qint64>(1, waited.elapsed() - looks.front().first));
        if (perMillisecond * static_cast<double>(bound - waited.elapsed()) < static_cast<double>(left)) break;
    }
    if (left < 0) return QStringLiteral("the library's recognition could not be read");
    state.counters["recognised_after_s"] = static_cast<double>(roundEnded.elapsed()) / 1e3;
    state.counters["unread_at_recognised"] = static_cast<double>(left);
    if (left == 0) {
        if (!bench::waitUntilQuiet(application.pid()))
            return QStringLiteral("the application did not become quiet after recognition");
        // Left alone as long as after the round: what it keeps only to be
        // quick (the recognition engine) it gives back by itself meanwhile.
        QThread::sleep(idle);
    }
    state.counters["recognised_MB"] = bench::residentMegabytes(application.pid());
    return {};
}

// The resident memory of a person's use and of the idle time after it, with
// 20,000 captures in the library: a round of `range(0)` captures and
// `range(1)` openings of the library window with a pin each, `range(2)`
// seconds left alone, then until recognition has read every capture; then the
// same round and idle time again.
// "start_MB": idle once the sidebar showed and the application was quiet;
// "end_MB": right after the first round; "idle_MB": after its idle time
// ("unread_at_idle" captures whose text was not yet recognised then);
// "recognised_MB": the idle time after every capture was recognised and the
// application was quiet again ("recognised_after_s" from the end of the
// round to then): a person's real idle. A busy machine may give recognition too little to finish: the
// figure is then taken when it could not finish in time, with
// "unread_at_recognised" captures still waiting (0 otherwise); a person's real
// idle is a figure of an idle machine. "idle_over_start_MB" and "recognised_over_start_MB" against the
// start; "end2_MB", "idle2_MB" and "unread_at_idle2" the same for the second
// round, and "second_round_growth_MB" = idle2 − idle, what a round of use
// leaves behind for good. "after_N" / "2_after_N": after N captures of each
// round; "captures": what the library held at the start. While captures wait
// for recognition, its engine (some 45 MB) is in use and stays.
void BM_MemoryAfterUse(benchmark::State& state) {
    static bench::RepetitionStops stops;
    const std::vector<std::int64_t> arguments{state.range(0), state.range(1), state.range(2)};
    if (stops.stoppedBefore(state, arguments)) return;
    for (auto _ : state) {
        bench::RunningApplication application(kLargeLibrary);
        if (!application.error().isEmpty()) {
            stops.stop(state, application.error().toStdString(), arguments);
            return;
        }
        DesktopClient x;
        // Captures of a screen with panels and lines of text to recognise.
        x.setRootBackground(QImage::fromData(bench::capturePng(0)));
        const int captures = static_cast<int>(state.range(0));
        const int openings = static_cast<int>(state.range(1));
        const auto idle = static_cast<unsigned long>(state.range(2));
        state.counters["captures"] =
            static_cast<double>(bench::captureCount(bench::libraryDatabase(application.library())));
        bench::waitUntilQuiet(application.pid());
        const double start = bench::residentMegabytes(application.pid());
        state.counters["start_MB"] = start;
        QString failure = useRound(state, application, x, "", captures, openings);
        if (failure.isEmpty()) {
            QElapsedTimer roundEnded;
            roundEnded.start();
            idleAfterRound(state, application, "", idle);
            failure = idleOnceRecognised(state, application, roundEnded, idle);
        }
        if (failure.isEmpty()) failure = useRound(state, application, x, "2_", captures, openings);
        if (failure.isEmpty()) idleAfterRound(state, application, "2", idle);
        if (const QString ended = application.ended(); !ended.isEmpty())
            failure = QStringLiteral("the application ") + ended + (failure.isEmpty() ? QString() : QStringLiteral("; ") + failure);
        state.SetIterationTime(1);
        if (!failure.isEmpty()) {
            const QString shot = QDir::temp().filePath(
                QStringLiteral("bench_app-memory-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentSecsSinceEpoch()));
            x.grab(QRect(0, 0, 3840, 1080)).save(shot);
            stops.stop(state, (failure + QStringLiteral(" (the screen: ") + shot + QLatin1Char(')')).toStdString(), arguments);
            return;
        }
        state.counters["idle_over_start_MB"] = state.counters["idle_MB"] - start;
        state.counters["recognised_over_start_MB"] = state.counters["recognised_MB"] - start;
        state.counters["second_round_growth_MB"] = state.counters["idle2_MB"] - state.counters["idle_MB"];
    }
}
BENCHMARK(BM_MemoryAfterUse)->ArgNames({"captures", "openings", "idle_s"})->Args({200, 20, 60})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::desktopBenchmarkMain(argc, argv); }

// How long the application keeps the X server from other programs, each on a
// 1920x1080 server of its own, the real executable started as a person starts
// it (no window manager):
// - the longest gap between the frames of another program's window that
//   repaints every 16 ms, from the application's launch until 6 s after it,
//   with 2,000 mapped windows of another program open (2000) against none
//   (0) in the same run (x_none: the ratio);
// - the longest an `xdpyinfo` takes while another program's window flips
//   between 1000x1000 and 6000x6000 every 30 ms, with the application
//   running (1) against without it (0) in the same run (x_without).
// Figures are the most over the iterations. Run from the release build:
// build/release/bench/bench_server_held (with `stress-ng --cpu $(nproc)`
// beside it for the busy machine).
#include "private_xvfb.h"
#include "support/app_process.h"
#include "support/repainter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

using glimmerpad::testing::PrivateXvfb;

// Another program's connection holding `count` small mapped windows,
// scattered over the screen, until it goes.
class ManyWindows {
public:
    ManyWindows(const QString& display, int count) {
        const QByteArray name = display.toLocal8Bit();
        c_ = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t window = xcb_generate_id(c_);
            const std::uint32_t values[] = {0x203040u + std::uint32_t(i % 200) * 0x010101u};
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t((i * 37) % 1880),
                              std::int16_t((i * 53) % 1040), 40, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL, values);
            xcb_map_window(c_, window);
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ManyWindows() { xcb_disconnect(c_); }
    ManyWindows(const ManyWindows&) = delete;
    ManyWindows& operator=(const ManyWindows&) = delete;

private:
    xcb_connection_t* c_ = nullptr;
};

// The application started on `display` in a person's folders of `home`.
class Application {
public:
    Application(const QString& home, const QString& display) {
        QProcessEnvironment environment = bench::personEnvironment(home);
        environment.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(bench::executable(), {QStringLiteral("--data-dir"), home + QStringLiteral("/library")});
    }
    ~Application() { bench::terminate(process_); }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    bool running() { return bench::endOf(process_).isEmpty(); }

private:
    QProcess process_;
};

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void BM_RepainterGapAtStart(benchmark::State& state) {
    static double withNone = 0;
    const int windows = int(state.range(0));
    double most = 0;
    for (auto _ : state) {
        PrivateXvfb server(1920, 1080);
        if (!server.ok()) {
            state.SkipWithError("the private X server did not start");
            return;
        }
        ManyWindows open(server.display(), windows);
        bench::Repainter repainter(QCoreApplication::applicationFilePath(), server.display());
        if (!repainter.ok()) {
            state.SkipWithError("the repainting window did not appear");
            return;
        }
        QThread::msleep(1000);
        QTemporaryDir home;
        const auto launched = bench::Repainter::Clock::now();
        Application application(home.path(), server.display());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 6000) QThread::msleep(50);
        const double gap = largest(repainter.gapsOver(launched, bench::Repainter::Clock::now()));
        if (!application.running()) {
            state.SkipWithError("the application ended within 6 s of its start");
            return;
        }
        most = std::max(most, gap);
        state.SetIterationTime(gap / 1000);
    }
    state.counters["gap_max_ms"] = most;
    if (windows == 0) withNone = most;
    else if (withNone > 0) state.counters["x_none"] = most / withNone;
}
BENCHMARK(BM_RepainterGapAtStart)
    ->ArgName("windows")
    ->Arg(0)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Another program's window flipping between 1000x1000 and 6000x6000 every
// 30 ms on `display` until `stop`.
void flip(const QString& display, const std::atomic<bool>& stop) {
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1000, 1000, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    for (int i = 0; !stop; ++i) {
        const std::uint32_t side = i % 2 ? 6000 : 1000;
        const std::uint32_t size[] = {side, side};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        QThread::msleep(30);
    }
    xcb_disconnect(c);
}

void BM_FlippingWindowLongestXdpyinfo(benchmark::State& state) {
    static double without = 0;
    const bool withApplication = state.range(0) != 0;
    double most = 0;
    for (auto _ : state) {
        PrivateXvfb server(1920, 1080);
        if (!server.ok()) {
            state.SkipWithError("the private X server did not start");
            return;
        }
        QTemporaryDir home;
        std::unique_ptr<Application> application;
        if (withApplication) {
            application = std::make_unique<Application>(home.path(), server.display());
            QThread::msleep(3000);
        }
        std::atomic<bool> stop{false};
        std::thread flipping([&] { flip(server.display(), stop); });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), server.display());
        QElapsedTimer during;
        during.start();
        double longest = 0;
        while (during.elapsed() < 3000) {
            QProcess xdpyinfo;
            xdpyinfo.setProcessEnvironment(environment);
            QElapsedTimer clock;
            clock.start();
            xdpyinfo.start(QStringLiteral("xdpyinfo"), {});
            xdpyinfo.waitForFinished(60'000);
            longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        }
        stop = true;
        flipping.join();
        if (application && !application->running()) {
            state.SkipWithError("the application ended");
            return;
        }
        most = std::max(most, longest);
        state.SetIterationTime(longest / 1000);
    }
    state.counters["xdpyinfo_max_ms"] = most;
    if (!withApplication) without = most;
    else if (without > 0) state.counters["x_without"] = most / without;
}
BENCHMARK(BM_FlippingWindowLongestXdpyinfo)
    ->ArgName("application")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--repainter") == 0) return bench::runRepainter();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

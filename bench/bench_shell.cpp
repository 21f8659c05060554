// A global hot-key press (XTest, and xdotool with its own start-up) to the hot
// key's action on the GUI thread, on a private X server. The same press
// through the running executable, to its region overlay on screen, is in
// bench_app.
//
// Run from the release build: build/release/bench/bench_shell.
#include "platform/x11/x11_hot_key_registry.h"
#include "support/app_session.h"

namespace {

using glimmerpad::testing::DesktopClient;

// XTest press of Ctrl+Alt+Super+C to the hot key's action on the GUI thread.
void BM_HotKeyPressToAction(benchmark::State& state) {
    glimmerpad::X11HotKeyRegistry registry;
    bool fired = false;
    registry.registerHotKey(1, 8, [&] { fired = true; });
    DesktopClient x;
    for (auto _ : state) {
        fired = false;
        QElapsedTimer timer;
        timer.start();
        bench::pressRegionHotKey(x, state.range(0));
        while (!fired && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    registry.invalidate();
}
BENCHMARK(BM_HotKeyPressToAction)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(50)->ComputeStatistics("p95", bench::percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::desktopBenchmarkMain(argc, argv); }

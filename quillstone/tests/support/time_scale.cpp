#include "time_scale.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>

namespace quillstone::testing {

namespace {

constexpr double kMaxScale = 8;

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The cores this process may run on (a taskset narrows them).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

double loadPerCore() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    bool ok = false;
    const double load = fields.isEmpty() ? 0 : fields.front().toDouble(&ok);
    return ok ? load / usableCores() : 0;
}

// Wall-clock time over CPU time of 30 ms of work on this thread: about 1 on
// an idle core, more when other processes take turns on it.
double contention() {
    const double wallStart = seconds(CLOCK_MONOTONIC);
    const double cpuStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    volatile double sink = 0;
    while (seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart < 0.03) {
        for (int i = 0; i < 1000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    }
    const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double wall = seconds(CLOCK_MONOTONIC) - wallStart;
    return cpu > 0 ? wall / cpu : 1;
}

// The scale given in the environment, if any: then it never changes.
std::optional<double> givenScale() {
    bool ok = false;
    const double given = qEnvironmentVariable("GLIMMERPAD_TEST_TIME_SCALE").toDouble(&ok);
    if (ok && given > 0 && std::isfinite(given)) return given;
    return std::nullopt;
}

// How long a measured scale holds before the machine is looked at again.
constexpr auto kRemeasureAfter = std::chrono::seconds(5);

}  // namespace

double timeScaleFor(double loadPerCore, double contention) {
    // A core shared by less than one runnable task needs no more time.
    const double busy = std::max(loadPerCore, contention);
    if (!std::isfinite(busy) || busy <= 1) return 1;
    return std::min(busy, kMaxScale);
}

double timeScale() {
    static const std::optional<double> given = givenScale();
    if (given) {
        static const bool shown = (std::fprintf(stderr, "deadline scale %.2f\n", *given), true);
        (void)shown;
        return *given;
    }
    // A test program often starts before the machine gets busy (the suite
    // starting beside it, a load average that lags): the scale is measured
    // again every few seconds, and only ever grows, so that a deadline taken
    // later (or checked again, as the waits do) follows the load.
    static std::mutex lock;
    static double scale = 0;
    static std::chrono::steady_clock::time_point measuredAt;
    const std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (scale == 0 || now - measuredAt >= kRemeasureAfter) {
        const double measured = timeScaleFor(loadPerCore(), contention());
        measuredAt = now;
        if (measured > scale) {
            scale = measured;
            // Shown with a failed test's output.
            std::fprintf(stderr, "deadline scale %.2f\n", scale);
        }
    }
    return scale;
}

int scaled(int milliseconds) { return static_cast<int>(std::lround(milliseconds * timeScale())); }

std::chrono::milliseconds scaled(std::chrono::milliseconds duration) {
    return std::chrono::milliseconds(std::llround(static_cast<double>(duration.count()) * timeScale()));
}

}  // namespace quillstone::testing

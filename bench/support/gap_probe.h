#pragma once

// A probe of the GUI thread while work runs beside it.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

// The time the calling thread has waited so far for a processor while it
// could run (the kernel's run-queue wait), in ms; 0 where the kernel tells
// none. What a loaded machine adds to a step's wall-clock time is the growth
// of this figure over the step.
class RunQueueClock {
public:
    RunQueueClock() : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueClock() {
        if (schedstat_ >= 0) ::close(schedstat_);
    }
    RunQueueClock(const RunQueueClock&) = delete;
    RunQueueClock& operator=(const RunQueueClock&) = delete;
    // Whether the kernel tells the wait at all.
    bool available() const { return schedstat_ >= 0; }
    // "<cpu ns> <run-queue wait ns> <slices>" of the thread that made this clock.
    double waitedMillis() const {
        if (schedstat_ < 0) return 0;
        char text[96] = {};
        if (::pread(schedstat_, text, sizeof text - 1, 0) <= 0) return 0;
        unsigned long long cpu = 0, waited = 0;
        if (std::sscanf(text, "%llu %llu", &cpu, &waited) != 2) return 0;
        return double(waited) / 1e6;
    }

private:
    int schedstat_ = -1;
};

// Records the gaps between 5 ms ticks of the GUI thread. Beside each gap it
// keeps the gap less the time the thread waited for a processor while it
// could run (the kernel's run-queue wait): on a loaded machine that is the
// part of a gap our own code made, by working or by blocking.
class GapProbe {
public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            const double waited = runQueue_.waitedMillis();
            gaps_.push_back(now - last_);
            ownGaps_.push_back(std::max(0.0, now - last_ - (waited - lastWaited_)));
            last_ = now;
            lastWaited_ = waited;
        });
        clock_.start();
        lastWaited_ = runQueue_.waitedMillis();
        timer_.start();
    }
    GapProbe(const GapProbe&) = delete;
    GapProbe& operator=(const GapProbe&) = delete;
    double maximum() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
    // The longest gap less its run-queue wait (0 where the kernel tells none).
    double ownMaximum() const {
        return ownGaps_.empty() || !runQueue_.available() ? 0 : *std::max_element(ownGaps_.begin(), ownGaps_.end());
    }
    double p99() {
        if (gaps_.empty()) return 0;
        std::sort(gaps_.begin(), gaps_.end());
        return gaps_[std::min(gaps_.size() - 1, gaps_.size() * 99 / 100)];
    }

private:
    RunQueueClock runQueue_;
    double lastWaited_ = 0;
    std::vector<double> ownGaps_;
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    std::vector<double> gaps_;
};

}  // namespace bench

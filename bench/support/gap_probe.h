#pragma once

// A probe of the GUI thread while work runs beside it.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace bench {

// Records the gaps between 5 ms ticks of the GUI thread.
class GapProbe {
public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            gaps_.push_back(now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double maximum() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
    double p99() {
        if (gaps_.empty()) return 0;
        std::sort(gaps_.begin(), gaps_.end());
        return gaps_[std::min(gaps_.size() - 1, gaps_.size() * 99 / 100)];
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    std::vector<double> gaps_;
};

}  // namespace bench

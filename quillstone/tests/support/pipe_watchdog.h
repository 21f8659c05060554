#pragma once

// Keeps a test that opens a named pipe by mistake from waiting for ever.
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillstone::testing {

// While it lives, and once `milliseconds` (scaled) have passed, opens each
// pipe of `paths` for writing and closes it again, every 100 ms: a reader
// blocked opening one of them goes on (and reads its end), so the test fails
// on fired() instead of hanging.
class PipeWatchdog {
public:
    PipeWatchdog(QStringList paths, int milliseconds = 10000);
    ~PipeWatchdog();
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // Whether the deadline passed while the watchdog lived.
    bool fired() const { return fired_; }

private:
    QStringList paths_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace quillstone::testing

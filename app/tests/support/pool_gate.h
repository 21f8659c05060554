#pragma once

// Holds every thread of our background pool, so that background work started
// meanwhile waits in the queue: a test can let the work's owner go first and
// the work end afterwards.
#include "util/background_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace glimmerpad::testing {

class PoolGate {
public:
    PoolGate() {
        QThreadPool* pool = quillstone::backgroundPool();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([this] {
                std::unique_lock lock(mutex_);
                opened_.wait(lock, [this] { return open_; });
            });
    }
    ~PoolGate() { drain(); }
    PoolGate(const PoolGate&) = delete;
    PoolGate& operator=(const PoolGate&) = delete;

    // Lets the held work run, waits for all of it, then delivers what it
    // posted to the event loop (deferred deletions too).
    void drain() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
        quillstone::backgroundPool()->waitForDone();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace glimmerpad::testing

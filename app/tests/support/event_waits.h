#pragma once

// Waiting on the event loop for work that reports back through queued
// signals and finished futures, and a gate that holds background work back.
#include "time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

namespace glimmerpad::testing {

// Lets queued signals, finished futures and deferred deletes arrive until
// `done` holds; false once `milliseconds` (on the deadline scale) have passed.
template <class F>
bool waitUntil(F&& done, int milliseconds = 10000) {
    const int deadline = quillstone::testing::scaled(milliseconds);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Holds every background task that passes `wait()` while it is closed.
struct Latch {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
};

}  // namespace glimmerpad::testing

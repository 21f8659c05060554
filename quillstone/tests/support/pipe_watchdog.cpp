/*
 * Runs one thread that waits on a condition variable until the deadline or destruction. Past the
 * deadline it sets fired_ and keeps opening the pipes until the destructor sets done_ and joins
 * it.
 */
#include "pipe_watchdog.h"

#include "time_scale.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace quillstone::testing {

PipeWatchdog::PipeWatchdog(QStringList paths, int milliseconds) : paths_(std::move(paths)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::milliseconds(milliseconds));
    thread_ = std::thread([this, deadline] {
        std::unique_lock lock(mutex_);
        if (ended_.wait_until(lock, deadline, [this] { return done_; })) return;
        fired_ = true;
        while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            for (const QString& path : paths_) {
                // Opening a pipe for reading and writing never blocks.
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        }
    });
}

PipeWatchdog::~PipeWatchdog() {
    {
        // Setting done_ under the mutex stops the notification from slipping between the thread's
        // check and its wait.
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

}  // namespace quillstone::testing

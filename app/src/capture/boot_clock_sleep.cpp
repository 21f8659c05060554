#include "capture/boot_clock_sleep.h"

#include "util/fs.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSocketNotifier>
#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sys/timerfd.h>
#include <unistd.h>

namespace glimmerpad {

namespace {

// One running sleep: a boot-clock timer descriptor watched by the event loop.
struct BootClockSleep : std::enable_shared_from_this<BootClockSleep> {
    QPromise<void> promise;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    bool finished = false;

    ~BootClockSleep() {
        if (fd >= 0) ::close(fd);
    }

    // On the sleeping thread: ends the sleep once, with `error` or successfully.
    void finish(std::exception_ptr error) {
        if (finished) return;
        finished = true;
        if (error) promise.setException(error);
        promise.finish();
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();  // drops its connection, which holds this sleep
            notifier = nullptr;
        }
    }
};

}  // namespace

QFuture<void> sleepOnBootClock(int seconds, std::stop_token stop) {
    auto sleep = std::make_shared<BootClockSleep>();
    sleep->promise.start();
    QFuture<void> future = sleep->promise.future();
    if (stop.stop_requested()) {
        sleep->finish(std::make_exception_ptr(quillstone::Cancelled()));
        return future;
    }
    if (seconds < 1) {
        sleep->finish(nullptr);
        return future;
    }
    sleep->fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec when{};
    when.it_value.tv_sec = seconds;
    if (sleep->fd < 0 || ::timerfd_settime(sleep->fd, 0, &when, nullptr) != 0) {
        sleep->finish(std::make_exception_ptr(quillstone::FileError(quillstone::FileError::Code::io, errno)));
        return future;
    }
    sleep->notifier = new QSocketNotifier(qintptr(sleep->fd), QSocketNotifier::Read);
    QObject::connect(sleep->notifier, &QSocketNotifier::activated, sleep->notifier,
                     [sleep] { sleep->finish(nullptr); });

    // A stop may be requested from any thread: the sleep ends on the GUI thread.
    std::weak_ptr<BootClockSleep> weak = sleep;
    QObject* app = QCoreApplication::instance();
    sleep->onStop.emplace(std::move(stop), std::function<void()>([weak, app] {
        QMetaObject::invokeMethod(
            app,
            [weak] {
                if (auto running = weak.lock()) running->finish(std::make_exception_ptr(quillstone::Cancelled()));
            },
            Qt::QueuedConnection);
    }));
    return future;
}

}  // namespace glimmerpad

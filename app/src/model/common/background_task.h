#pragma once

#include "model/common/error_text.h"
#include "util/background_thread.h"
#include "util/fs.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace glimmerpad {

// What a piece of background work gave: its value, or the Korean text of its
// failure, or that it was stopped (quillstone::Cancelled).
template <class T>
struct TaskOutcome {
    std::optional<T> value;
    std::optional<QString> error;
    bool cancelled = false;
};

// QtConcurrent::run of `work` on `pool`, on a thread marked as background work
// first (quillstone::becomeBackgroundThread): waking it never takes the
// processor from the GUI thread. Every task of ours beside the GUI thread
// starts here.
template <class Work>
auto runOnBackgroundThread(QThreadPool* pool, Work work) {
    return QtConcurrent::run(pool, [pool, work = std::move(work)]() mutable {
        // A thread waiting for the future (the GUI thread settling a write)
        // may take a task still queued over and run it itself: only the
        // pool's own threads are marked.
        if (pool->contains(QThread::currentThread())) quillstone::becomeBackgroundThread();
        return work();
    });
}

// The same on our background pool (quillstone::backgroundPool()), never on
// Qt's global pool, which Qt's painting waits on.
template <class Work>
auto runOnBackgroundThread(Work work) {
    return runOnBackgroundThread(quillstone::backgroundPool(), std::move(work));
}

// Hands what `future` yields to `done` on the thread of `relay`, on a later
// turn of its event loop, through a continuation attached now: call it
// before the work that ends `future` can end (before it is queued). Qt 6.4
// keeps a continuation after running it when it is attached to a future
// already finished, and runs whatever it keeps again at the next report of
// the end: a continuation attached while another thread is ending the work
// (between the work's end and the running of its continuation) runs twice,
// the second time with its own promise moved away, and the process dies in
// QFutureInterfaceBase::reportStarted(). `relay` is deleted once `done` ran.
template <class Value, class Done>
void deliverOnRelay(QObject* relay, QFuture<Value> future, Done done) {
    future.then(relay, [relay, done = std::move(done)](Value value) mutable {
        // Always on a later turn of the event loop: work that ends at once
        // would otherwise report inside the caller.
        QMetaObject::invokeMethod(
            relay,
            [relay, done = std::move(done), value = std::move(value)]() mutable {
                relay->deleteLater();
                done(std::move(value));
            },
            Qt::QueuedConnection);
    });
}

// Runs `work` on our background pool and hands its outcome to `done` on
// the thread of `context` (the GUI thread for models). Nothing is thrown
// across threads; when `context` is gone by then, `done` is not called. The
// future of the work itself, for an owner that must wait for it before it goes.
template <class Work, class Done>
QFuture<void> runInBackground(QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    // The outcome is delivered to a relay that lives until it arrives, never
    // to `context` itself: Qt asserts when a continuation's context is gone
    // before the work ends (a model destroyed by a library switch).
    auto* relay = new QObject;
    relay->moveToThread(context->thread());
    QPointer<QObject> guard(context);
    // The outcome's own promise, its continuation attached before the work
    // is queued (see deliverOnRelay).
    auto outcome = std::make_shared<QPromise<TaskOutcome<Value>>>();
    outcome->start();
    deliverOnRelay(relay, outcome->future(), [guard, done = std::move(done)](TaskOutcome<Value> delivered) mutable {
        if (guard) done(std::move(delivered));
    });
    auto running = runOnBackgroundThread([work = std::move(work), outcome]() mutable {
        TaskOutcome<Value> result;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                result.value = std::monostate{};
            } else {
                result.value = work();
            }
        } catch (const quillstone::Cancelled&) {
            result.cancelled = true;
        } catch (...) {
            result.error = currentErrorText();
        }
        outcome->addResult(std::move(result));
        outcome->finish();
    });
    return QFuture<void>(running);
}

}  // namespace glimmerpad

// Our background tasks run on a pool of our own, marked as background work,
// and never on Qt's global pool, which Qt's painting splits large fills over
// and waits for: a thread of that pool is never marked, even one it starts
// from a task of ours (a render painting a large image).
#include "event_waits.h"
#include "model/common/background_task.h"
#include "util/background_thread.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <utility>

using namespace glimmerpad;
using glimmerpad::testing::waitUntil;

namespace {

struct Standing {
    bool ours = false;
    bool qts = false;
    bool marked = false;
};

Standing here() {
    QThread* thread = QThread::currentThread();
    return {quillstone::backgroundPool()->contains(thread), QThreadPool::globalInstance()->contains(thread),
            quillstone::isBackgroundThread()};
}

// Where a task Qt itself puts on its global pool runs (as a raster fill split
// over it does). Not waited for through a future: a waiting thread would take
// the task over and run it itself.
Standing inQtsPool() {
    std::promise<Standing> standing;
    QThreadPool::globalInstance()->start([&standing] { standing.set_value(here()); });
    return standing.get_future().get();
}

}  // namespace

TEST(BackgroundPool, TasksRunOnOurPoolAndQtsPoolStaysUnmarked) {
    // Qt's pool is given one thread, so that a thread it lent to one of our
    // tasks would be the one its next task runs on.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    QFuture<Standing> started = runOnBackgroundThread(here);
    ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }));
    const Standing direct = started.result();
    EXPECT_TRUE(direct.ours);
    EXPECT_FALSE(direct.qts);
    EXPECT_TRUE(direct.marked);

    QObject context;
    std::optional<Standing> reported;
    std::optional<Standing> lent;
    runInBackground(
        &context,
        // Qt's pool starts its thread from this marked one.
        [] { return std::pair{here(), inQtsPool()}; },
        [&](TaskOutcome<std::pair<Standing, Standing>> outcome) {
            ASSERT_TRUE(outcome.value);
            reported = outcome.value->first;
            lent = outcome.value->second;
        });
    ASSERT_TRUE(waitUntil([&] { return reported.has_value(); }));
    EXPECT_TRUE(reported->ours);
    EXPECT_FALSE(reported->qts);
    EXPECT_TRUE(reported->marked);
    EXPECT_TRUE(lent->qts);
    EXPECT_FALSE(lent->marked);

    // After our tasks, Qt's own pool still runs unmarked, and the GUI thread
    // was never marked.
    const Standing qt = inQtsPool();
    EXPECT_TRUE(qt.qts);
    EXPECT_FALSE(qt.marked);
    EXPECT_FALSE(quillstone::isBackgroundThread());
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
}

// A thread that waits for a task still queued runs it itself (Qt takes it off
// the queue): the GUI thread settling a write that had not started yet does
// the write, and keeps its standing.
TEST(BackgroundPool, AWaiterThatRunsAQueuedTaskItselfStaysUnmarked) {
    QThreadPool* pool = quillstone::backgroundPool();
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([opened] { opened.wait(); });
    QFuture<Standing> queued = runOnBackgroundThread(here);
    queued.waitForFinished();
    open.set_value();
    pool->waitForDone();
    EXPECT_FALSE(queued.result().ours);  // run by the waiter
    EXPECT_FALSE(queued.result().marked);
    EXPECT_FALSE(quillstone::isBackgroundThread());
}

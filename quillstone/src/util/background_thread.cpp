#include "util/background_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <mutex>

#include <pthread.h>
#include <sched.h>

namespace quillstone {

namespace {

thread_local bool marked = false;

// A new thread takes its creator's policy unless told otherwise; Qt's global
// pool is told to start every thread with the normal one, so that a thread
// it starts on behalf of one of ours is never marked.
void keepQtPoolUnmarked()
{
    static std::once_flag once;
    std::call_once(once, [] { QThreadPool::globalInstance()->setThreadPriority(QThread::NormalPriority); });
}

}  // namespace

void becomeBackgroundThread()
{
    if (marked)
        return;
    marked = true;
#ifdef SCHED_BATCH
    keepQtPoolUnmarked();
    // Linux: a batch thread is never preferred at wake-up, and never starved
    // either (unlike an idle one), so a note is still written promptly on a
    // busy machine.
    sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
#endif
}

bool isBackgroundThread()
{
#ifdef SCHED_BATCH
    int policy = 0;
    sched_param parameters{};
    return pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 && policy == SCHED_BATCH;
#else
    return false;
#endif
}

QThreadPool* backgroundPool()
{
    // Like Qt's global pool, it waits for its tasks when the application
    // object goes (and at the latest when the process exits).
    static QThreadPool pool;
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine([] { pool.waitForDone(); }); });
    return &pool;
}

}  // namespace quillstone

#include "util/background_thread.h"

#include <pthread.h>
#include <sched.h>

namespace quillstone {

namespace {

thread_local bool marked = false;

}  // namespace

void becomeBackgroundThread()
{
    if (marked)
        return;
    marked = true;
#ifdef SCHED_BATCH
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

}  // namespace quillstone

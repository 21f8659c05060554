#include "util/background_thread.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quillstone;

// A worker marks itself; the thread that started it keeps its standing, and
// the threads the worker starts in turn (a render running ahead) inherit it.
TEST(BackgroundThread, MarksTheCallingThreadAndWhatItStartsOnly) {
    ASSERT_FALSE(isBackgroundThread());
    bool worker = false;
    bool again = false;
    bool started = false;
    std::thread([&] {
        becomeBackgroundThread();
        worker = isBackgroundThread();
        becomeBackgroundThread();
        again = isBackgroundThread();
        std::thread([&] { started = isBackgroundThread(); }).join();
    }).join();
    EXPECT_TRUE(worker);
    EXPECT_TRUE(again);
    EXPECT_TRUE(started);
    EXPECT_FALSE(isBackgroundThread());
}

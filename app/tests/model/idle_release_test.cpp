// Memory given back once the application is left alone.
#include "model/common/idle_release.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

using quillstone::testing::scaled;

using namespace glimmerpad;
using namespace std::chrono_literals;

namespace {

// Checks when idle steps run: after a quiet time, those on the GUI thread before the background
// ones, again while a step reports that something is left, and not while keys are pressed. The
// tests register steps, start the wait with watchApplication or noteActivity, and let the event
// loop run while they count passes. Key presses go to a plain QObject, so no window or focus is
// needed.
void pressKey(QObject& target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &press);
}

}  // namespace

TEST(IdleRelease, OnePassAfterTheQuietTimeGuiStepsFirstThenOffTheGuiThreadAndNoMoreUntilActivity) {
    IdleRelease release(30ms);
    std::vector<std::string> order;
    std::atomic<bool> offGuiThread = false;
    release.addStep([&] {
        order.push_back("cache");
        return false;
    });
    release.addBackgroundStep([&] {
        offGuiThread = QThread::currentThread() != qApp->thread();
        order.push_back("heap");
        return false;
    });
    release.watchApplication();
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.passes() == 1; }, scaled(5000)));
    EXPECT_EQ(order, (std::vector<std::string>{"cache", "heap"}));
    EXPECT_TRUE(offGuiThread);

    // Left alone: nothing wakes it again.
    QTest::qWait(scaled(300));
    EXPECT_EQ(release.passes(), 1);

    // A key press in any window of the application starts the wait again.
    QObject window;
    pressKey(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.passes() == 2; }, scaled(5000)));
    // Ten times the 30 ms quiet time before scaling, long enough for an unwanted third pass to
    // show.
    QTest::qWait(scaled(300));
    EXPECT_EQ(release.passes(), 2);
}

TEST(IdleRelease, NothingRunsWhileThePersonIsActive) {
    // The hour cannot run out during the test, so a run could only come from the key presses
    // themselves.
    IdleRelease release(1h);
    int runs = 0;
    release.addStep([&] { return ++runs, false; });
    release.watchApplication();
    QObject window;
    for (int i = 0; i < 3; ++i) {
        pressKey(window);
        QTest::qWait(20);
    }
    EXPECT_EQ(runs, 0);
}

TEST(IdleRelease, AStepThatLeftSomethingIsRepeatedUntilItIsDone) {
    IdleRelease release(20ms);
    int engineBusyFor = 3;  // passes until the engine is free to go
    // The result says whether something is left. The counter goes 3 to 2 and 2 to 1, both true,
    // then 1 to 0, false, so the third pass is the last.
    release.addBackgroundStep([&] { return --engineBusyFor > 0; });
    release.noteActivity();
    ASSERT_TRUE(QTest::qWaitFor([&] { return release.passes() == 3; }, scaled(5000)));
    QTest::qWait(scaled(200));
    EXPECT_EQ(release.passes(), 3);
}

TEST(IdleRelease, ABackgroundStepEndingAfterItsOwnerWentIsDropped) {
    std::binary_semaphore started(0);
    std::binary_semaphore proceed(0);
    {
        auto release = std::make_unique<IdleRelease>(1ms);
        release->addBackgroundStep([&] {
            started.release();
            proceed.acquire();
            return true;
        });
        release->noteActivity();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.try_acquire(); }, scaled(5000)));
    }
    // The step is let go after its owner was destroyed. Had the destructor waited for the step,
    // the block above would never have ended.
    proceed.release();
    QTest::qWait(50);  // the dropped end passes through the event loop
}

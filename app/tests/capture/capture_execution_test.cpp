/*
 * Runs captures against fake platform steps and checks which steps were called, how the future
 * ended and which region is remembered. FakeScreen supplies the callbacks and logs each call, and
 * the full order is wait, check, resolve, check, render, check. `outcome` runs the event loop
 * until the future is done and reduces its ending to an enum, so a table of cases can compare
 * plain values. The last test leaves the fakes aside and sleeps on the real boot clock.
 */
#include "capture/boot_clock_sleep.h"
#include "capture/capture_execution.h"
#include "capture/capture_service_error.h"
#include "util/fs.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>
#include <ctime>
#include <thread>
#include <gtest/gtest.h>

using namespace glimmerpad;
using quillstone::CaptureRegion;
using quillstone::CaptureServiceError;
using Code = CaptureServiceError::Code;

namespace {

// Runs the event loop until `future` is done.
template <typename T>
void settle(const QFuture<T>& future) {
    // The fake wait finishes from a timer on this thread, so blocking on the future instead would
    // keep that timer from firing. There is no time limit, and a future that never finishes hangs
    // the test.
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

// How a future ended.
enum class Outcome { success, cancelled, unavailable, encoding, interrupted, platform };

// Two kinds of cancelling are kept apart. `cancelled` is the capture service's own error, such as
// a failed check, and `interrupted` is the general Cancelled exception that a stopped wait gives.
// Other service codes and foreign exceptions both count as `platform`.
template <typename T>
Outcome outcome(const QFuture<T>& future) {
    settle(future);
    try {
        if constexpr (std::is_void_v<T>) {
            // waitForFinished isn't const, so it is called on a copy, which shares the same state.
            QFuture<T>(future).waitForFinished();  // rethrows a stored failure
        } else {
            // Reads the result without taking it out, so a test can ask the future for it again
            // afterwards.
            future.result();
        }
        return Outcome::success;
    } catch (const CaptureServiceError& error) {
        switch (error.code()) {
        case Code::cancelled: return Outcome::cancelled;
        case Code::unavailable: return Outcome::unavailable;
        case Code::encoding: return Outcome::encoding;
        default: return Outcome::platform;
        }
    } catch (const quillstone::Cancelled&) {
        return Outcome::interrupted;
    } catch (...) {
        return Outcome::platform;
    }
}

const CaptureDisplayGeometry primary{1, {0, 0, 1440, 900}, 2};
const CaptureWindowChoice editor{41, 500, "편집기", {100, 80, 800, 600}};
// Both regions carry the size and scale of `primary`, so they count as valid until a test changes
// the display.
const CaptureRegion region{1, {10, 10, 100, 100}, {1440, 900}, 2};
const CaptureRegion otherRegion{1, {20, 20, 50, 50}, {1440, 900}, 2};

// Fake platform steps that write down what was called, in order.
struct FakeScreen {
    // A step is logged before it fails, so the failing step is the last one in the log. The
    // callbacks below hold `this`, so the fake must live until the capture has ended.
    QStringList log;
    std::vector<CaptureDisplayGeometry> displays{primary};
    std::vector<CaptureWindowChoice> windows{editor};
    QString failAt;  // "wait", "wait at once", "check1", "check2", "check3", "resolve", "render"
    int checks = 0;

    CaptureExecution::CheckCancellation check() {
        return [this] {
            log << QStringLiteral("check");
            // The counter runs through the whole capture, so "check2" fails the check after
            // resolving and "check3" the one after rendering.
            if (failAt == QStringLiteral("check%1").arg(++checks)) throw CaptureServiceError(Code::cancelled);
        };
    }
    CaptureExecution::Wait wait() {
        return [this](int seconds) {
            log << QStringLiteral("wait %1").arg(seconds);
            // Throws from the call itself rather than through a future. The capture has to end the
            // same way in both cases.
            if (failAt == QStringLiteral("wait at once")) throw quillstone::Cancelled();
            // Shared so that the promise lives on in the timer's callback after this function has
            // returned.
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            // Copied now so that the timer's callback doesn't touch the fake, which may be gone
            // when the timer fires.
            const bool fail = failAt == QStringLiteral("wait");
            // Finishes later, from the event loop, like a real sleep.
            QTimer::singleShot(1, [promise, fail] {
                if (fail) promise->setException(std::make_exception_ptr(quillstone::Cancelled()));
                promise->finish();
            });
            return promise->future();
        };
    }
    CaptureExecution::Resolve resolve() {
        return [this] {
            log << QStringLiteral("resolve");
            if (failAt == QStringLiteral("resolve")) {
                // An exception type that the capture service doesn't define, which `outcome`
                // reports as `platform`.
                return QtFuture::makeExceptionalFuture<CaptureExecutionSource>(
                    std::make_exception_ptr(std::runtime_error("window server")));
            }
            // These are the displays and windows as found after the delay, to be compared with
            // what was chosen before it. Rendering is handed over as a callback, so no pixels are
            // taken until that comparison and the second check have passed.
            CaptureExecutionSource source{displays, windows, [this] {
                                              log << QStringLiteral("render");
                                              if (failAt == QStringLiteral("render")) {
                                                  return QtFuture::makeExceptionalFuture<QByteArray>(
                                                      std::make_exception_ptr(CaptureServiceError(Code::encoding)));
                                              }
                                              return QtFuture::makeReadyFuture(QByteArray("PNG"));
                                          }};
            return QtFuture::makeReadyFuture(source);
        };
    }
};

}  // namespace

TEST(CaptureExecution, StepsRunInOrderAndWaitOnlyForAPositiveDelay) {
    const QStringList steps = {"check", "resolve", "check", "render", "check"};
    // Zero and negative delays skip the wait altogether rather than asking for a wait of no
    // length.
    for (const auto& [delay, expected] : std::vector<std::pair<int, QStringList>>{
             {0, steps}, {-2, steps}, {1, QStringList{"wait 1"} + steps}, {3, QStringList{"wait 3"} + steps}}) {
        SCOPED_TRACE(delay);
        FakeScreen screen;
        CaptureExecution execution;
        const auto future =
            execution.perform({region, {primary}}, delay, screen.check(), screen.wait(), screen.resolve());
        EXPECT_EQ(outcome(future), Outcome::success);
        EXPECT_EQ(future.result(), QByteArray("PNG"));
        EXPECT_EQ(screen.log, expected);
    }
}

// A failing step ends the capture with its own error; nothing after it runs and
// the remembered region stays as it was.
TEST(CaptureExecution, AFailedStepEndsTheCaptureUnchanged) {
    CaptureDisplayGeometry rescaled = primary;
    rescaled.frame = {0, 0, 1280, 800};  // the resolution changed during the delay
    CaptureWindowChoice moved = editor;
    // One point is enough. The top edge goes from 80 to 81, and the window no longer matches the
    // choice.
    moved.frame.y += 1;

    struct Case {
        const char* name;
        UnifiedCaptureTarget target;
        QString failAt;
        std::vector<CaptureDisplayGeometry> displays;
        std::vector<CaptureWindowChoice> windows;
        Outcome outcome;
        QStringList log;
    };
    // Cases with an empty `failAt` have no failing step, so their error comes from the capture's
    // own comparison with the fresh displays or windows. Their logs end at the second check, which
    // shows that nothing was rendered. The last case fails after the render, and even then the
    // region must not be remembered.
    const std::vector<Case> cases = {
        {"wait cancelled", region, "wait", {primary}, {editor}, Outcome::interrupted, {"wait 2"}},
        {"wait failing before it returns", region, "wait at once", {primary}, {editor}, Outcome::interrupted,
         {"wait 2"}},
        {"cancelled after the wait", region, "check1", {primary}, {editor}, Outcome::cancelled, {"wait 2", "check"}},
        {"screens unreadable", region, "resolve", {primary}, {editor}, Outcome::platform,
         {"wait 2", "check", "resolve"}},
        {"cancelled after re-reading", region, "check2", {primary}, {editor}, Outcome::cancelled,
         {"wait 2", "check", "resolve", "check"}},
        {"display resolution changed", region, "", {rescaled}, {editor}, Outcome::unavailable,
         {"wait 2", "check", "resolve", "check"}},
        {"window moved", editor, "", {primary}, {moved}, Outcome::unavailable, {"wait 2", "check", "resolve", "check"}},
        {"encoding failed", region, "render", {primary}, {editor}, Outcome::encoding,
         {"wait 2", "check", "resolve", "check", "render"}},
        {"cancelled after the pixels were taken", region, "check3", {primary}, {editor}, Outcome::cancelled,
         {"wait 2", "check", "resolve", "check", "render", "check"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureExecution execution;
        FakeScreen earlier;
        // A first success sets the remembered region to a value of its own, so "unchanged" can be
        // told from "never set". Its delay is 0, so the empty wait function is never called.
        ASSERT_EQ(outcome(execution.perform({otherRegion, {primary}}, 0, earlier.check(), {}, earlier.resolve())),
                  Outcome::success);

        FakeScreen screen;
        screen.failAt = c.failAt;
        screen.displays = c.displays;
        screen.windows = c.windows;
        EXPECT_EQ(outcome(execution.perform({c.target, {primary}}, 2, screen.check(), screen.wait(), screen.resolve())),
                  c.outcome);
        EXPECT_EQ(screen.log, c.log);
        EXPECT_EQ(execution.lastRegion(), otherRegion);
    }
}

// An execution that goes during the delay (its service closed) ends its
// capture cancelled and runs nothing more.
TEST(CaptureExecution, AnExecutionGoneDuringTheDelayEndsTheCaptureCancelled) {
    FakeScreen screen;
    auto execution = std::make_unique<CaptureExecution>();
    const auto future = execution->perform({region, {primary}}, 1, screen.check(), screen.wait(), screen.resolve());
    // The wait is still pending here, as its timer needs the event loop. The wait itself later
    // succeeds, so the outcome is `cancelled` and not `interrupted`, and the missing "check" in
    // the log shows that nothing followed.
    execution.reset();
    EXPECT_EQ(outcome(future), Outcome::cancelled);
    EXPECT_EQ(screen.log, QStringList{"wait 1"});
}

TEST(CaptureExecution, RemembersOnlyTheRegionOfASuccessfulRegionCapture) {
    CaptureExecution execution;
    EXPECT_EQ(execution.lastRegion(), std::nullopt);
    // Each capture gets a fresh fake while the execution is shared, since the execution holds the
    // memory under test. The fake may go at the end of the lambda because `outcome` has waited for
    // the future.
    const auto capture = [&](const UnifiedCaptureTarget& target) {
        FakeScreen screen;
        return outcome(execution.perform({target, {primary}}, 0, screen.check(), screen.wait(), screen.resolve()));
    };
    ASSERT_EQ(capture(editor), Outcome::success);
    ASSERT_EQ(capture(CaptureDisplayTarget{1}), Outcome::success);
    EXPECT_EQ(execution.lastRegion(), std::nullopt);
    ASSERT_EQ(capture(region), Outcome::success);
    EXPECT_EQ(execution.lastRegion(), region);
    // Window and display captures must not clear a remembered region either.
    ASSERT_EQ(capture(editor), Outcome::success);
    ASSERT_EQ(capture(CaptureDisplayTarget{1}), Outcome::success);
    EXPECT_EQ(execution.lastRegion(), region);
    ASSERT_EQ(capture(otherRegion), Outcome::success);
    EXPECT_EQ(execution.lastRegion(), otherRegion);
}

TEST(BootClockSleep, WaitsOnTheBootClockAndStopsWhenAsked) {
    // A sleep of zero is already finished on return, with no turn of the event loop.
    EXPECT_TRUE(sleepOnBootClock(0).isFinished());

    const auto boottime = [] {
        timespec now{};
        // Unlike the monotonic clock, this one also counts the time the machine is suspended.
        clock_gettime(CLOCK_BOOTTIME, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double start = boottime();
    EXPECT_EQ(outcome(sleepOnBootClock(1)), Outcome::success);
    // Checked from below alone, since a busy machine may wake the sleeper late but it must never
    // wake early.
    EXPECT_GE(boottime() - start, 1.0);

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(outcome(sleepOnBootClock(5, before.get_token())), Outcome::interrupted);

    // Stopped from another thread while sleeping.
    std::stop_source during;
    // Long enough that a stop request that went unnoticed would hold the test up for ten minutes.
    const auto sleeping = sleepOnBootClock(600, during.get_token());
    // Stop callbacks run on the thread that makes the request, so the sleep has to cope with being
    // ended from a thread other than the one that started it.
    std::thread([&] { during.request_stop(); }).join();
    EXPECT_EQ(outcome(sleeping), Outcome::interrupted);
}

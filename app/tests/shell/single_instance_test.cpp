#include "shell/quit_signals.h"
#include "shell/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <future>

using glimmerpad::QuitSignals;
using glimmerpad::SingleInstance;

namespace {

template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SingleInstance, ASecondLaunchAsksTheFirstToReopenAndLeaves) {
    QTemporaryDir runtime, data;
    SingleInstance first(runtime.path(), data.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });

    // The same root written differently is the same instance.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(runtime.path(), data.path() + "/./");
        return other.claim();
    });
    ASSERT_TRUE(waitFor([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitFor([&] { return reopened == 1; }));

    // Another data root is another instance.
    QTemporaryDir otherData;
    SingleInstance separate(runtime.path(), otherData.path());
    EXPECT_EQ(separate.claim(), SingleInstance::Role::primary);

    // Once released, the next launch is the first again.
    first.release();
    SingleInstance next(runtime.path(), data.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(SingleInstance::key(data.path()).startsWith("org.glimmerpad.Glimmerpad-"));
}

TEST(QuitSignals, TurnTerminationSignalsIntoQuitRequests) {
    QuitSignals quitSignals;
    std::vector<int> received;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&](int number) { received.push_back(number); });
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    ::raise(SIGINT);
    EXPECT_TRUE(waitFor([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
}

}  // namespace

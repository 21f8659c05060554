/*
 * Checks that one launch per data root runs at a time, and that termination signals become quit
 * requests. SingleInstance::claim decides by a lock in the runtime folder: its holder is primary,
 * and a later launch asks that one over a socket to reopen and ends as secondary, or as failed
 * when no acceptable answer comes. The lock and the socket are both named after the key of the
 * data root. The first instance lives on the test's thread, so events must be processed there
 * while a second claim runs on another thread.
 */
#include "shell/quit_signals.h"
#include "shell/single_instance.h"
#include "foreign_listener.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <future>

using glimmerpad::QuitSignals;
using glimmerpad::SingleInstance;

namespace {

// Runs the event loop while polling, which lets instances on this thread answer in the meantime.
// The predicate is called repeatedly, so it must not block; its last call comes after the loop has
// ended and decides the result.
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
    // A wait of zero just polls, leaving the loop free to run events. Should the assertion fail,
    // the future's destructor still waits for the thread, before the folders it refers to are
    // destroyed.
    ASSERT_TRUE(waitFor([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    // The signal may come after the asking launch has left, so it is waited for rather than read
    // at once.
    EXPECT_TRUE(waitFor([&] { return reopened == 1; }));

    // Another data root is another instance.
    QTemporaryDir otherData;
    // The first still holds its lock in the same runtime folder; the different key alone keeps the
    // two apart.
    SingleInstance separate(runtime.path(), otherData.path());
    EXPECT_EQ(separate.claim(), SingleInstance::Role::primary);

    // Once released, the next launch is the first again.
    first.release();
    SingleInstance next(runtime.path(), data.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(SingleInstance::key(data.path()).startsWith("org.glimmerpad.Glimmerpad-"));
}

// The lock and the socket live only in a folder no other user can enter.
TEST(SingleInstance, OnlyAPrivateFolderHoldsTheLock) {
    QTemporaryDir parent, data;
    const passwd* nobody = ::getpwnam("nobody");
    // Giving a folder to another user takes root. Otherwise the last case stays the caller's own
    // private folder, and primary is expected.
    const bool root = ::geteuid() == 0 && nobody;
    struct Case {
        const char* name;
        std::function<QString(const QString& folder)> make;
        SingleInstance::Role expected;
    };
    // The link points to the parent folder, which QTemporaryDir makes private, so it fails for
    // being a link and not for its target's mode. The chmod after mkdir makes the mode exactly
    // 0755 whatever the umask.
    const std::vector<Case> cases = {
        {"private", [](const QString& folder) { ::mkdir(QFile::encodeName(folder).constData(), 0700); return folder; },
         SingleInstance::Role::primary},
        {"open to others",
         [](const QString& folder) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             ::chmod(QFile::encodeName(folder).constData(), 0755);
             return folder;
         },
         SingleInstance::Role::failed},
        {"a link to a private folder",
         [&](const QString& folder) {
             ::symlink(QFile::encodeName(parent.path()).constData(), QFile::encodeName(folder).constData());
             return folder;
         },
         SingleInstance::Role::failed},
        {"missing", [](const QString& folder) { return folder; }, SingleInstance::Role::failed},
        {"another user's",
         [&](const QString& folder) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             if (root) (void)!::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid);
             return folder;
         },
         root ? SingleInstance::Role::failed : SingleInstance::Role::primary},
    };
    for (const Case& c : cases) {
        const QString folder = c.make(parent.filePath(QString::fromLatin1(c.name)));
        SingleInstance instance(folder, data.path());
        EXPECT_EQ(instance.claim(), c.expected) << c.name;
        // The reason names the folder at fault.
        EXPECT_EQ(instance.failureDescription().contains(folder), c.expected == SingleInstance::Role::failed) << c.name;
    }
}

// A runtime folder whose path is longer than a socket address holds still
// serves the socket, in that folder and open to its owner alone.
TEST(SingleInstance, ARuntimeFolderOfAnyLengthServesTheSocket) {
    QTemporaryDir parent, data;
    // The 150 characters alone exceed the 108 bytes a Linux socket address has for its path, yet
    // stay below the usual 255 for one file name, so mkdir can succeed.
    const QString runtime = parent.filePath(QString(150, 'r'));
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    SingleInstance first(runtime, data.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(first.isListening());
    struct stat st {};
    const QString socket = runtime + "/" + SingleInstance::key(data.path()) + ".socket";
    // lstat does not follow links, so the socket itself must stand in this folder, not a link to
    // one elsewhere.
    ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });

    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(runtime, data.path());
        return other.claim();
    });
    ASSERT_TRUE(waitFor([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), SingleInstance::Role::secondary);
    EXPECT_TRUE(waitFor([&] { return reopened == 1; }));
    first.release();
    EXPECT_FALSE(QFile::exists(socket));
}

// When no socket can be made, the launch that holds the lock still runs as
// the only one; the next says that it did not answer.
TEST(SingleInstance, WithoutItsSocketTheFirstLaunchStillRunsAlone) {
    QTemporaryDir runtime, data;
    ASSERT_TRUE(QDir(runtime.path()).mkdir(SingleInstance::key(data.path()) + ".socket"));  // in its place
    SingleInstance first(runtime.path(), data.path());
    // The lock alone makes the primary; the missing socket shows in isListening but is not
    // reported as a failure.
    EXPECT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_FALSE(first.isListening());
    EXPECT_TRUE(first.failureDescription().isEmpty());

    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(runtime.path(), data.path());
        const SingleInstance::Role role = other.claim();
        return std::make_pair(role, other.failureDescription());
    });
    // This claim finds the lock held and gets no answer, so it is given 20 seconds in place of the
    // default 5.
    ASSERT_TRUE(waitFor([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                        20000));
    const auto [role, description] = second.get();
    EXPECT_EQ(role, SingleInstance::Role::failed);
    EXPECT_TRUE(description.contains("응답하지 않습니다")) << description.toStdString();
}

// A socket under our name that a process of another user serves (it took the
// name first) is never taken for the running instance.
TEST(SingleInstance, AnAnswerCountsOnlyFromTheSameUser) {
    if (::geteuid() != 0 || !::getpwnam("nobody")) GTEST_SKIP() << "needs root to serve as another user";
    QTemporaryDir runtime, data;
    const QString base = runtime.filePath(SingleInstance::key(data.path()));
    QLockFile held(base + ".lock");  // a running instance holds the lock
    // With the lock taken, claim cannot become primary and has to judge whoever serves the socket.
    ASSERT_TRUE(held.tryLock(0));
    struct Case {
        const char* user;
        SingleInstance::Role expected;
    };
    for (const Case& c : {Case{nullptr, SingleInstance::Role::secondary}, Case{"nobody", SingleInstance::Role::failed}}) {
        SCOPED_TRACE(c.user ? c.user : "same user");
        // A socket file left from the turn before would keep the next listener from binding the
        // same name.
        QFile::remove(base + ".socket");
        glimmerpad::testing::ForeignListener listener(base + ".socket", c.user);
        ASSERT_TRUE(listener.listening());
        SingleInstance instance(runtime.path(), data.path());
        EXPECT_EQ(instance.claim(), c.expected);
    }
}

// The object must exist before the first raise, since by default each of these signals ends the
// process. All three are raised before waitFor processes events, so none may be lost, merged or
// put out of order on the way to quitRequested.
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

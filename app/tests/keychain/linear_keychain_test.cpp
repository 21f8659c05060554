// The keyring credential store against the session's Secret Service.
#include "platform/keychain/linear_keychain.h"

#include "linear/linear_error.h"
#include "util/identifiers.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

using namespace quillstone;
using glimmerpad::LinearKeychain;
using quillstone::testing::scaled;

namespace {

// Which LinearError or LinearCredentialError `fn` throws: "authentication",
// "unavailable", another code name, or "none".
template <class F>
std::string failureOf(F&& fn) {
    // Returning the outcome as text lets EXPECT_EQ print what really happened. Handlers are tried
    // in order, so LinearCredentialError must stay ahead of LinearError, or a type that is both
    // would no longer read as "unavailable".
    try {
        fn();
    } catch (const LinearCredentialError&) {
        return "unavailable";
    } catch (const LinearError& error) {
        return error == LinearError(LinearError::Code::authentication) ? "authentication" : "other LinearError";
    } catch (...) {
        return "unexpected exception";
    }
    return "none";
}

class LinearKeychainTest : public ::testing::Test {
protected:
    // A service of its own, so runs never meet each other's items.
    LinearKeychainTest() : keychain(LinearKeychain::kDefaultService + ".test-" + newIdentifier()) {}
    // Clears the item even when a test stopped early. Removing an id that holds nothing also gives
    // "none", so tests that already removed theirs pass here too, and failureOf keeps exceptions
    // from leaving the destructor.
    ~LinearKeychainTest() override { EXPECT_EQ(failureOf([&] { keychain.remove(id); }), "none"); }

    LinearKeychain keychain;
    const QString id = newIdentifier();
};

}  // namespace

TEST_F(LinearKeychainTest, KeysAreStoredExactlyAsGiven) {
    EXPECT_EQ(failureOf([&] { keychain.read(id); }), "authentication");
    keychain.save("  lin_api_first  ", id);
    EXPECT_EQ(keychain.read(id), "  lin_api_first  ");
    // Saving under an id already in use replaces its key. The trailing newline is kept, whereas a
    // line break inside a key is refused, as the next test shows with "lin\napi".
    keychain.save("lin_api_second\n", id);
    EXPECT_EQ(keychain.read(id), "lin_api_second\n");
    // The same item is found under the default-case identifier only.
    EXPECT_EQ(failureOf([&] { keychain.read(id.toLower()); }), "authentication");
    keychain.remove(id);
    EXPECT_EQ(failureOf([&] { keychain.read(id); }), "authentication");
    // A second remove finds nothing and must still return quietly; an exception here would fail
    // the test.
    keychain.remove(id);
}

TEST_F(LinearKeychainTest, RefusedKeysAndIdentifiersLeaveTheKeyringUnchanged) {
    keychain.save("lin_api_kept", id);
    // A blank key, a line feed or carriage return in the middle, and 4097 characters are each
    // refused with the same error as a missing key. The item saved first shows that a refused save
    // does not overwrite it.
    for (const QString& key : {QString("   "), QString("lin\napi"), QString("lin\rapi"), QString(4097, 'k')})
        EXPECT_EQ(failureOf([&] { keychain.save(key, id); }), "authentication");
    EXPECT_EQ(keychain.read(id), "lin_api_kept");
    // No braces, no arbitrary text, no null string: a malformed id is an error even for remove,
    // unlike a well-formed id that merely holds nothing.
    for (const QString& bad : {QString("abc"), "{" + id + "}", QString()}) {
        EXPECT_EQ(failureOf([&] { keychain.save("lin_api", bad); }), "authentication");
        EXPECT_EQ(failureOf([&] { keychain.read(bad); }), "authentication");
        EXPECT_EQ(failureOf([&] { keychain.remove(bad); }), "authentication");
    }
    EXPECT_EQ(QString::fromUtf8(LinearCredentialError().description().toUtf8()),
              QString::fromUtf8("시스템 키링에 접근하지 못했습니다. 키링 잠금과 앱 접근 권한을 확인해 주세요."));
}

TEST_F(LinearKeychainTest, WorksFromAWorkerThread) {
    // std::launch::async forces a separate thread; the default policy could run the lambda on this
    // one inside get(). The get() call also waits for the worker, so the two threads never use the
    // keychain at the same time.
    auto worker = std::async(std::launch::async, [&] {
        keychain.save("lin_api_worker", id);
        return keychain.read(id);
    });
    EXPECT_EQ(worker.get(), "lin_api_worker");
    EXPECT_EQ(keychain.read(id), "lin_api_worker");
}

// ---- Child processes: a bus without Secret Service, and traces of a key.

namespace {

QString childMode() { return qEnvironmentVariable("GLIMMERPAD_KEYCHAIN_CHILD"); }

struct ChildRun {
    // Holds -1 for a child that crashed, which keeps a crash apart from the exit codes of a normal
    // end.
    int exitCode = -1;
    QByteArray output;
};

// Starts this same test executable again, filtered down to LinearKeychainChild.Run, so the
// keychain code lives in a process that has the given environment from its start. The variable set
// here is what childMode() reads there. Merged channels put stdout and stderr into one output.
ChildRun runChild(const QString& mode, const QProcessEnvironment& environment) {
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert("GLIMMERPAD_KEYCHAIN_CHILD", mode);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LinearKeychainChild.Run"});
    child.waitForFinished(scaled(60000));
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, child.readAll()};
}

// Every file under `root` that holds `needle`.
QStringList filesHolding(const QString& root, const QByteArray& needle) {
    QStringList found;
    // Hidden is needed because keys could end up in dot files or dot folders. A root that does not
    // exist simply gives an empty list.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) found << file.fileName();
    }
    return found;
}

// Parent and child are the same executable, so the key the child saves and the bytes the parent
// searches for cannot drift apart.
const QByteArray kTraceKey = "lin_api_trace_5f0e7c1a9b2d4e";

}  // namespace

// Failed expectations here reach the parent as a non-zero exit code, which it checks along with
// the output.
TEST(LinearKeychainChild, Run) {
    const QString mode = childMode();
    if (mode.isEmpty()) GTEST_SKIP() << "runs only as a child of the tests below";
    LinearKeychain keychain(LinearKeychain::kDefaultService + ".test-" + newIdentifier(), std::chrono::seconds(20));
    const QString id = newIdentifier();
    // The id is well formed, so a missing keyring must show as "unavailable" and not be mistaken
    // for a missing key, which gives "authentication".
    if (mode == "unavailable") {
        EXPECT_EQ(failureOf([&] { keychain.save("lin_api_nowhere", id); }), "unavailable");
        EXPECT_EQ(failureOf([&] { keychain.read(id); }), "unavailable");
        EXPECT_EQ(failureOf([&] { keychain.remove(id); }), "unavailable");
    } else if (mode == "trace") {
        const QString key = QString::fromUtf8(kTraceKey);
        keychain.save(key, id);
        EXPECT_EQ(keychain.read(id), key);
        keychain.remove(id);
        EXPECT_EQ(failureOf([&] { keychain.read(id); }), "authentication");
    }
}

TEST(LinearKeychainIsolation, WithoutSecretServiceEverythingIsUnavailableAndNoFileIsWritten) {
    // A private bus with no services at all (and nothing to activate).
    QTemporaryDir scratch;
    QFile config(scratch.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir=" + scratch.path().toUtf8() +
                 "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                 "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
    // Closing flushes the buffered text, so the daemon started next reads a complete
    // configuration.
    config.close();
    QProcess bus;
    // The daemon picks its socket name under the scratch folder at start, so the address has to be
    // read from its first output line. With --nofork it stays a direct child that kill() can end.
    bus.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForReadyRead(scaled(10000)));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    // Pointing these folders and HOME into the scratch folder makes stray writes land where the
    // checks below look.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        QDir(scratch.path()).mkpath(name);
        environment.insert(name, scratch.filePath(name));
    }
    environment.insert("HOME", scratch.path());
    ChildRun run = runChild("unavailable", environment);
    bus.kill();
    bus.waitForFinished();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(filesHolding(scratch.path(), "lin_api_nowhere").isEmpty());
    QStringList written;
    // Without QDir::System the bus socket is not listed, which leaves bus.conf as the one expected
    // file.
    QDirIterator it(scratch.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        if (!path.endsWith("bus.conf")) written << path;
    }
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
}

TEST(LinearKeychainIsolation, AKeyLeavesNoTraceInFilesOrOutput) {
    // This child needs the real session environment, since saving the key takes a working keyring.
    ChildRun run = runChild("trace", QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(kTraceKey));
    // The keyring's own files are encrypted; nothing else may hold the key.
    QStringList roots = {QDir::homePath() + "/.config", QDir::homePath() + "/.local/share",
                         QDir::homePath() + "/.cache"};
    // These variables may point outside the default folders, so their targets are searched as
    // well.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        if (!qEnvironmentVariableIsEmpty(name)) roots << qEnvironmentVariable(name);
    for (const QString& root : roots) EXPECT_TRUE(filesHolding(root, kTraceKey).isEmpty()) << root.toStdString();
}

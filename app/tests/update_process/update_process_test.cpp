// The copy a person installed with scripts/install updates itself end to end:
// an automatic check finds a newer version on a signed feed (127.0.0.1, a test
// key and CA), asks without taking the focus and downloads nothing until the
// answer, installs on yes, restarts into the new version, and the login entry
// (written by an earlier build against a version folder) starts the new
// version afterwards.
#include "desktop_client.h"
#include "platform/autostart/xdg_login_launch_service.h"
#include "private_xvfb.h"
#include "signed_archive.h"
#include "test_https_server.h"
#include "time_scale.h"
#include "util/sha256.h"
#include "process_signal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using glimmerpad::XdgLoginLaunchService;
using glimmerpad::testing::DesktopClient;
using glimmerpad::testing::KeyPair;
using glimmerpad::testing::makeZip;
using glimmerpad::testing::TestHttpsServer;
using glimmerpad::testing::waitFor;
using quillstone::testing::scaled;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The processes whose program is `executable` (links resolved).
std::vector<qint64> running(const QString& executable) {
    std::vector<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == executable) pids.push_back(pid);
    }
    return pids;
}

bool gone(qint64 pid) { return !QFileInfo::exists("/proc/" + QString::number(pid) + "/exe"); }

class UpdateProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        home = temp.filePath("home");
        for (const char* folder : {"home", "data", "config", "cache", "runtime"}) QDir(temp.path()).mkdir(folder);
        QFile::setPermissions(temp.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_DATA_HOME", temp.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", temp.filePath("config"));
        environment.insert("XDG_CACHE_HOME", temp.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", temp.filePath("runtime"));
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        root = QFileInfo(home).canonicalFilePath() + "/.local/lib/glimmerpad";
    }
    void TearDown() override {
        for (const QString& version : {QString(GLIMMERPAD_PROJECT_VERSION), QString("99.0")}) {
            for (qint64 pid : running(root + "/versions/" + version + "/glimmerpad")) glimmerpad::testing::signalProcess(pid, SIGKILL);
        }
        for (QProcess* process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(scaled(5000));
            }
            delete process;
        }
    }
    QProcess* start(const QString& program, const QStringList& arguments) {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        processes.push_back(process);
        return process;
    }
    static bool endedBy(qint64 pid, int signal) {
        glimmerpad::testing::signalProcess(pid, signal);
        return waitFor([&] { return gone(pid); }, 30000);
    }
    QString entryPath() const { return temp.filePath("config/autostart/org.glimmerpad.Glimmerpad.desktop"); }
    QString entryProgram() const {
        const QString text = QString::fromUtf8(readAll(entryPath()));
        const auto arguments = XdgLoginLaunchService::execArguments(text.section("Exec=", 1).section('\n', 0, 0));
        return arguments && !arguments->isEmpty() ? arguments->first() : QString();
    }

    QTemporaryDir temp;
    QString home, root;
    QProcessEnvironment environment;
    std::vector<QProcess*> processes;
};

TEST_F(UpdateProcessTest, AnInstalledCopyAsksInstallsOnYesAndRestartsIntoTheNewVersion) {
    // Installed as a person installs it.
    QProcess* install = start("bash", {GLIMMERPAD_SOURCE_DIR "/scripts/install", "--build-dir", GLIMMERPAD_UPDATE_APP_BUILD});
    ASSERT_TRUE(install->waitForFinished(scaled(120000)));
    ASSERT_EQ(install->exitCode(), 0);
    const QString oldProgram = root + "/versions/" GLIMMERPAD_PROJECT_VERSION "/glimmerpad";
    const QString newProgram = root + "/versions/99.0/glimmerpad";
    ASSERT_TRUE(QFileInfo(oldProgram).isExecutable());

    // Automatic checks on, in the one settings file; a login entry that an
    // earlier build pinned to its own version folder.
    {
        QSettings defaults(temp.filePath("config/Glimmerpad/Glimmerpad.ini"), QSettings::IniFormat);
        defaults.setValue("update/automaticallyChecks", "true");
        defaults.setValue("glimmerpad.onboarding.v1.completed", true);
        defaults.setValue("glimmerpad.screenPermission.registration.v1", true);
    }
    writeFile(entryPath(), "[Desktop Entry]\nType=Application\nName=Glimmerpad\nExec=" +
                               XdgLoginLaunchService::execValue(oldProgram).toUtf8() + "\n");

    // The newer version on the feed: this build, saying it is 99.0.
    TestHttpsServer server;
    KeyPair keys;
    const QByteArray archive = makeZip({{"glimmerpad", readAll(GLIMMERPAD_UPDATE_APP_BUILD "/app/glimmerpad")},
                                        {"test-version", "99.0\n", S_IFREG | 0644}},
                                       true);
    const QByteArray feed =
        QStringLiteral(R"({"version":"99.0","build":"99","url":"%1","size":%2,"sha256":"%3","published":"%4"})")
            .arg(server.url("/glimmerpad-99.0.zip"))
            .arg(archive.size())
            .arg(quillstone::Sha256::hex(archive))
            .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString("yyyy-MM-ddTHH:mm:ss") + "Z")
            .toUtf8();
    server.set("/feed.json", {200, feed, {}});
    server.set("/feed.json.sig", {200, keys.sign(feed), {}});
    server.set("/glimmerpad-99.0.zip", {200, archive, {}});

    // Started from the menu entry's program, through "current".
    const QStringList testFeed{"--update-test-feed", server.url("/feed.json"), QString(keys.publicKey.toBase64()),
                               server.caFile()};
    start(root + "/current/glimmerpad", testFeed);
    ASSERT_TRUE(waitFor([&] { return running(oldProgram).size() == 1; }));
    const qint64 oldPid = running(oldProgram).front();
    // At start the pinned login entry is pointed at "current".
    EXPECT_TRUE(waitFor([&] { return entryProgram() == root + "/current/glimmerpad"; })) << entryProgram().toStdString();

    // The offer waits for the answer; nothing is downloaded meanwhile.
    DesktopClient display;
    const QString dialogTitle = "글리머패드 업데이트";
    ASSERT_TRUE(waitFor([&] { return display.mapped(dialogTitle); }, 60000));
    QThread::msleep(scaled(500));
    EXPECT_EQ(server.requests(), 2);
    EXPECT_FALSE(QFileInfo::exists(root + "/versions/99.0"));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath("config/Unknown Organization")));

    // Yes, clicked where the person reads it.
    const QRect dialog = display.geometry(display.mappedWindow(dialogTitle));
    std::optional<QRect> yes;
    ASSERT_TRUE(waitFor([&] { return (yes = glimmerpad::testing::locateText(display, dialog, "지금설치하고")).has_value(); }))
        << glimmerpad::testing::screenText(display.grab(dialog)).toStdString();
    display.click(yes->center());

    // The old version ends and the new one runs in its place.
    EXPECT_TRUE(waitFor([&] { return gone(oldPid); }, 60000));
    ASSERT_TRUE(waitFor([&] { return running(newProgram).size() == 1; }, 60000));
    EXPECT_EQ(QFileInfo(root + "/current").symLinkTarget(), root + "/versions/99.0");
    EXPECT_EQ(readAll(QFileInfo(newProgram).path() + "/test-version"), "99.0\n");
    EXPECT_TRUE(QSettings(temp.filePath("config/Glimmerpad/Glimmerpad.ini"), QSettings::IniFormat)
                    .contains("update/newestFeedPublished"));
    ASSERT_TRUE(endedBy(running(newProgram).front(), SIGTERM));

    // The next login starts what the entry names: the new version.
    EXPECT_EQ(entryProgram(), root + "/current/glimmerpad");
    start(entryProgram(), {});
    ASSERT_TRUE(waitFor([&] { return running(newProgram).size() == 1; }, 60000));
    EXPECT_TRUE(running(oldProgram).empty());
    EXPECT_TRUE(endedBy(running(newProgram).front(), SIGTERM));
}

}  // namespace

// The application under test talks to an X server of the test's own.
int main(int argc, char** argv) { return glimmerpad::testing::runTestsOnPrivateXvfb(argc, argv); }

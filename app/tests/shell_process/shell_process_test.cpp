#include "desktop_client.h"
#include "foreign_listener.h"
#include "library_query.h"
#include "shell/instance_folder.h"
#include "shell/single_instance.h"
#include "time_scale.h"
#include "store/notebook_store.h"
#include "process_signal.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSettings>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

namespace {

using glimmerpad::testing::waitFor;
using quillstone::testing::scaled;

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"data", "config", "cache", "runtime"}) QDir(home.path()).mkdir(folder);
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        for (QProcess* process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(scaled(5000));
            }
            delete process;
        }
    }
    QProcess* start(QStringList arguments, const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.insert("HOME", home.path());
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        if (adjust) adjust(environment);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (descriptorLimit > 0) {
            process->setChildProcessModifier([limit = descriptorLimit] {
                rlimit descriptors {};
                ::getrlimit(RLIMIT_NOFILE, &descriptors);
                descriptors.rlim_cur = std::min<rlim_t>(limit, descriptors.rlim_max);
                ::setrlimit(RLIMIT_NOFILE, &descriptors);
            });
        }
        arguments.prepend(home.filePath("library"));
        arguments.prepend("--data-dir");
        process->start(QStringLiteral(GLIMMERPAD_EXECUTABLE), arguments);
        processes.push_back(process);
        // Running once the program is executing: QProcess learns it from its
        // own events, which a test waiting on the program's files does not
        // handle, so the program may have made its socket while QProcess
        // still says Starting.
        EXPECT_TRUE(process->waitForStarted(scaled(10000))) << process->errorString().toStdString();
        return process;
    }
    // The first-use guide was completed in an earlier session.
    void completeOnboarding() {
        QSettings defaults(home.filePath("config/Glimmerpad/Glimmerpad.ini"), QSettings::IniFormat);
        defaults.setValue("glimmerpad.onboarding.v1.completed", true);
        defaults.setValue("glimmerpad.screenPermission.registration.v1", true);
    }
    // Ctrl+Alt+Super+C until the region overlay is over the screen: a press
    // before the application has taken the key is lost, and one while a
    // capture is starting does nothing.
    bool startRegionCapture() {
        const auto shown = [&] {
            for (const QRect& rect : display.overrideRedirectWindows()) {
                if (rect.contains(QRect(0, 0, 1920, 1080))) return true;
            }
            return false;
        };
        return waitFor(
            [&] {
                display.pressChord(54);
                return waitFor(shown, 8000);
            },
            45000);
    }
    static void xdotool(const QStringList& arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        ASSERT_TRUE(process.waitForFinished(scaled(10000)));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // Whether the running instance has ended its launch: its event loop
    // answers on the instance socket (a line it does not know, by closing).
    bool launched(const QString& runtimeFolder = {}) {
        const glimmerpad::InstanceFolder runtime(runtimeFolder.isEmpty() ? home.filePath("runtime") : runtimeFolder);
        for (const QString& name : QDir(runtime.path()).entryList({"*.socket"}, QDir::System | QDir::Hidden)) {
            QLocalSocket socket;
            socket.connectToServer(QFile::decodeName(runtime.socketAddress(name)));
            if (!socket.waitForConnected(scaled(1000))) continue;
            socket.write("launched?\n");
            if (socket.waitForDisconnected(scaled(5000))) return true;
        }
        return false;
    }
    // The ids of the library's captured items whose image is saved, read
    // while the process runs.
    std::vector<QVariantList> savedCaptures() {
        return glimmerpad::testing::queryLibrary(
            glimmerpad::testing::libraryDatabase(home.filePath("library")),
            "SELECT items.id FROM items JOIN image_assets ON image_assets.id = items.assetID "
            "WHERE items.source = 'capture' AND image_assets.status = 'ready'");
    }
    // Every item of the library's active works, read after the process ended.
    std::vector<quillstone::CaptureItem> storedItems() {
        QDirIterator files(home.filePath("library"), {"notebook.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
        if (!files.hasNext()) return {};
        quillstone::NotebookStore store(files.next());
        std::vector<quillstone::CaptureItem> items;
        for (const quillstone::Work& work : store.activeWorks()) {
            for (quillstone::CaptureItem& item : store.items(work.id)) items.push_back(std::move(item));
        }
        return items;
    }
    static bool exitsWith(QProcess* process, int code) {
        if (!waitFor([&] { return process->state() == QProcess::NotRunning; })) return false;
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == code;
    }

    QTemporaryDir home;
    int descriptorLimit = 0;  // of the processes started, when set
    glimmerpad::testing::DesktopClient display;
    std::vector<QProcess*> processes;
};

TEST_F(ShellProcessTest, TheSidebarMapsAndASecondLaunchShowsItAgain) {
    QProcess* first = start({"--qa"});  // no sidebar at launch
    ASSERT_TRUE(waitFor([&] { return launched(); }));
    EXPECT_FALSE(display.mapped(sidebarTitle));
    QProcess* second = start({});
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    EXPECT_EQ(first->state(), QProcess::Running);

    glimmerpad::testing::signalProcess(*first, SIGTERM);
    EXPECT_TRUE(exitsWith(first, 0));
    // The instance lock went with it: the next launch is the first again.
    QProcess* third = start({});
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    glimmerpad::testing::signalProcess(*third, SIGINT);
    EXPECT_TRUE(exitsWith(third, 0));
}

// Without the session's runtime folder, and with the folder Qt falls back to
// (under the temporary folder) owned by another user, the instance lock and
// socket go to a private folder in the cache. What another user put under our
// names in the temporary folder (a held lock, a socket that answers) neither
// ends the launch nor stands in for the running instance.
TEST_F(ShellProcessTest, WithoutARuntimeFolderTheInstanceLockStaysPrivate) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to act as another user";
    const QString tmp = home.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QString fallback = tmp + "/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString key = glimmerpad::SingleInstance::key(home.filePath("library"));
    QLockFile squatted(tmp + "/" + key + ".lock");
    ASSERT_TRUE(squatted.tryLock(0));
    glimmerpad::testing::ForeignListener squatter(tmp + "/" + key + ".socket", "nobody");
    ASSERT_TRUE(squatter.listening());
    // A short cache path: a local socket's whole path must fit 107 bytes.
    QTemporaryDir cache(QDir::tempPath() + "/gp-XXXXXX");
    const auto withoutRuntime = [&](QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("TMPDIR", tmp);
        environment.insert("XDG_CACHE_HOME", cache.path());
    };

    QProcess* first = start({"--qa"}, withoutRuntime);
    const QString folder = cache.filePath("Glimmerpad/instance");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + "/" + key + ".socket"); }));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(first->state(), QProcess::Running);

    // A second launch reaches the running instance through the private socket.
    QProcess* second = start({"--qa"}, withoutRuntime);
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_EQ(first->state(), QProcess::Running);
    glimmerpad::testing::signalProcess(*first, SIGTERM);
    EXPECT_TRUE(exitsWith(first, 0));
}

// A runtime folder longer than a socket address holds (a session may have
// one) neither stops a launch nor keeps the next from reaching it.
TEST_F(ShellProcessTest, ALongRuntimeFolderStillLetsASecondLaunchShowTheSidebar) {
    const QString runtime = home.filePath(QString(110, 'r'));
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    const auto longRuntime = [&](QProcessEnvironment& environment) { environment.insert("XDG_RUNTIME_DIR", runtime); };
    QProcess* first = start({"--qa"}, longRuntime);  // no sidebar at launch
    ASSERT_TRUE(waitFor([&] { return launched(runtime); }));
    EXPECT_FALSE(display.mapped(sidebarTitle));
    QProcess* second = start({}, longRuntime);
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    EXPECT_EQ(first->state(), QProcess::Running);
    glimmerpad::testing::signalProcess(*first, SIGTERM);
    EXPECT_TRUE(exitsWith(first, 0));
}

// Whatever a program of the person sends to the instance socket (a message
// without end, more idle connections than the process may hold descriptors),
// the instance closes those connections and a second launch still reaches it.
TEST_F(ShellProcessTest, AFloodOnTheInstanceSocketLeavesASecondLaunchWorking) {
    constexpr int kIdleConnections = 1100;
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < kIdleConnections + 200) GTEST_SKIP() << "needs 1300 descriptors for the test";
    descriptorLimit = 1024;  // what a desktop session gives a program
    QProcess* first = start({"--qa"});
    ASSERT_TRUE(waitFor([&] { return launched(); }));
    const glimmerpad::InstanceFolder runtime(home.filePath("runtime"));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path =
        runtime.socketAddress(glimmerpad::SingleInstance::key(home.filePath("library")) + QStringLiteral(".socket"));
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    const auto connectOne = [&] {
        quillstone::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const timeval patience {5, 0};
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket.reset();
        return socket;
    };
    const auto hungUp = [](int socket) {
        char buffer[64];
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    };

    const quillstone::UniqueFd endless = connectOne();
    ASSERT_TRUE(endless.valid());
    const QByteArray chunk(64 * 1024, 'x');
    EXPECT_TRUE(waitFor([&] {
        return ::send(endless.get(), chunk.constData(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
               (errno == EPIPE || errno == ECONNRESET);
    }));

    std::vector<quillstone::UniqueFd> idle;
    for (int i = 0; i < kIdleConnections; ++i) {
        if (quillstone::UniqueFd socket = connectOne(); socket.valid()) idle.push_back(std::move(socket));
    }
    EXPECT_EQ(idle.size(), std::size_t {kIdleConnections});
    EXPECT_TRUE(waitFor([&] {
        return std::all_of(idle.begin(), idle.end(), [&](const quillstone::UniqueFd& socket) { return hungUp(socket.get()); });
    }));

    QProcess* second = start({});
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    EXPECT_EQ(first->state(), QProcess::Running);
    glimmerpad::testing::signalProcess(*first, SIGTERM);
    EXPECT_TRUE(exitsWith(first, 0));
}

TEST_F(ShellProcessTest, TheHotKeysAreHeldExceptInQaMode) {
    QProcess* qa = start({"--qa"});
    ASSERT_TRUE(waitFor([&] { return launched(); }));
    EXPECT_TRUE(display.canGrab(54));
    glimmerpad::testing::signalProcess(*qa, SIGTERM);
    ASSERT_TRUE(exitsWith(qa, 0));

    QProcess* app = start({});
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    for (std::uint8_t key : {54, 57, 27}) EXPECT_FALSE(display.canGrab(key)) << int(key);  // C, N, R
    glimmerpad::testing::signalProcess(*app, SIGHUP);
    ASSERT_TRUE(exitsWith(app, 0));
    EXPECT_TRUE(display.canGrab(54));  // released at shutdown
}

TEST_F(ShellProcessTest, TheIconDocksInATrayWhenOneExists) {
    display.becomeTray();
    QProcess* app = start({});
    EXPECT_TRUE(waitFor([&] { return display.dockRequested(); }));
    glimmerpad::testing::signalProcess(*app, SIGTERM);
    EXPECT_TRUE(exitsWith(app, 0));
    display.stopBeingTray();
}

TEST_F(ShellProcessTest, AQuitIsRefusedWhileACaptureRunsAndTheProcessKeepsRunning) {
    completeOnboarding();
    QProcess* app = start({});
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    ASSERT_TRUE(startRegionCapture());

    glimmerpad::testing::signalProcess(*app, SIGTERM);
    // The refusal brings the sidebar back with its sentence; the capture goes on.
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = display.grab(display.geometry(display.mappedWindow(sidebarTitle)));
        return glimmerpad::testing::screenReads(shot, "마치거나 취소한 뒤 종료해 주세요");
    })) << glimmerpad::testing::screenText(shot).toStdString();
    EXPECT_EQ(app->state(), QProcess::Running);
    EXPECT_FALSE(display.overrideRedirectWindows().empty());

    // Cancelled, the capture no longer holds the quit back.
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return display.overrideRedirectWindows().empty(); }));
    glimmerpad::testing::signalProcess(*app, SIGTERM);
    EXPECT_TRUE(exitsWith(app, 0));
}

// A pipe in the place of the library's journal made the first opening wait
// for ever: the start refuses the library instead, answers, and ends on SIGTERM.
// (Were it to wait again, the launch check fails and the test's end kills it.)
TEST_F(ShellProcessTest, APipeBesideTheLibraryNeitherHangsTheStartNorItsEnd) {
    completeOnboarding();
    ASSERT_TRUE(QDir().mkpath(home.filePath("library")));
    { quillstone::NotebookStore store(home.filePath("library/notebook.sqlite")); }
    const QString pipe = home.filePath("library/notebook.sqlite-journal");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess* app = start({});
    ASSERT_TRUE(waitFor([&] { return launched(); }));
    EXPECT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    glimmerpad::testing::signalProcess(*app, SIGTERM);
    EXPECT_TRUE(exitsWith(app, 0));
}

// While another program holds the library locked the start waits for it off
// the GUI thread: the application answers meanwhile and SIGTERM ends it, the
// lock still held.
TEST_F(ShellProcessTest, SigtermEndsAStartThatWaitsForALockedLibrary) {
    completeOnboarding();
    ASSERT_TRUE(QDir().mkpath(home.filePath("library")));
    const QString database = home.filePath("library/notebook.sqlite");
    { quillstone::NotebookStore store(database); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QProcess* app = start({});
    EXPECT_TRUE(waitFor([&] { return launched(); }));
    glimmerpad::testing::signalProcess(*app, SIGTERM);
    EXPECT_TRUE(exitsWith(app, 0));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(ShellProcessTest, TheNoteTypedBeforeSigtermIsOnDisk) {
    completeOnboarding();
    QProcess* app = start({});
    ASSERT_TRUE(waitFor([&] { return display.mapped(sidebarTitle); }));
    ASSERT_TRUE(startRegionCapture());
    xdotool({"mousemove", "200", "200", "mousedown", "1", "mousemove", "400", "300", "mousemove", "500", "400",
             "mouseup", "1"});
    // The saved capture opens in the sidebar with its note editor focused.
    // The sidebar was there before the capture: what it shows is read once
    // the capture is in the library, not from the sidebar as it was.
    ASSERT_TRUE(waitFor([&] { return display.overrideRedirectWindows().empty(); }));
    ASSERT_TRUE(waitFor([&] { return savedCaptures().size() == 1u && display.mapped(sidebarTitle); }));
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = display.grab(display.geometry(display.mappedWindow(sidebarTitle)));
        return glimmerpad::testing::screenReads(shot, "메모하세요");
    })) << glimmerpad::testing::screenText(shot).toStdString();
    xdotool({"type", "--delay", "20", "typed before the end"});
    // The person sees the text in the editor, then the session ends.
    ASSERT_TRUE(waitFor([&] {
        shot = display.grab(display.geometry(display.mappedWindow(sidebarTitle)));
        return glimmerpad::testing::screenReads(shot, "typed before the end");
    })) << glimmerpad::testing::screenText(shot).toStdString();
    glimmerpad::testing::signalProcess(*app, SIGTERM);
    ASSERT_TRUE(exitsWith(app, 0));

    const auto items = storedItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().note, "typed before the end");
}

}  // namespace

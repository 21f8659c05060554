// The application shell on a private X server: cold start of the executable
// to its sidebar on screen (empty library and 1,000 captures) beside a bare Qt
// Widgets window started the same way, and a global hot-key press (XTest, and
// xdotool with its own start-up) to the hot key's action.
//
// The same press through the running executable, on two 1920x1080 monitors,
// to the region overlay painted on both: the root window is white, and the
// overlay is painted once a pixel of each monitor is no longer white.
//
// Run from the release build: build/release/bench/bench_shell. The program
// starts itself with "--bare-window" for the bare window.
#include "platform/x11/x11_hot_key_registry.h"
#include "desktop_client.h"
#include "private_xvfb.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");
const QString bareTitle = QStringLiteral("bare window");

using glimmerpad::testing::DesktopClient;

QString executable() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/glimmerpad"); }

// A person's folders in `home`, whose first-use guide was completed in an
// earlier session (the sidebar opens on its quick notes).
QProcessEnvironment personEnvironment(const QTemporaryDir& home) {
    for (const char* folder : {"data", "config/Glimmerpad", "cache", "runtime"}) QDir(home.path()).mkpath(folder);
    QFile defaults(home.filePath("config/Glimmerpad/Glimmerpad.ini"));
    if (!defaults.exists() && defaults.open(QIODevice::WriteOnly)) {
        defaults.write("[General]\nglimmerpad.onboarding.v1.completed=true\n"
                       "glimmerpad.screenPermission.registration.v1=true\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

// Starts a program and measures until a window of the title is on screen.
double startToMapped(QTemporaryDir& home, const QString& program, const QStringList& arguments, const QString& title) {
    DesktopClient x;
    QProcess process;
    process.setProcessEnvironment(personEnvironment(home));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    while (!x.mapped(title) && timer.elapsed() < 20000) QThread::usleep(500);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) process.kill();
    return seconds;
}

// A library folder opened once by the application, then given `captures` items.
QTemporaryDir& libraryHome(int captures) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    auto& home = homes[captures];
    if (home) return *home;
    home = std::make_unique<QTemporaryDir>();
    const QString root = home->filePath("library");
    startToMapped(*home, executable(), {"--data-dir", root}, sidebarTitle);
    if (captures == 0) return *home;
    QString database;
    QDirIterator files(root, {"*.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext()) database = files.next();
    quillstone::NotebookStore store(database);
    const auto projects = store.projects();
    const QString projectID = projects.empty() ? store.createProject(QStringLiteral("벤치마크")).id : projects.front().id;
    store.database().write([&](quillstone::db::Transaction& tx) {
        QString workID;
        for (int i = 0; i < captures; ++i) {
            if (i % 100 == 0) {
                workID = quillstone::newIdentifier();
                tx.execute("INSERT INTO works (id, projectID, title, createdAt, isTrashed, searchTitle) "
                           "VALUES (?, ?, ?, ?, 0, ?)",
                           workID, projectID, QStringLiteral("작업 %1").arg(i / 100),
                           QDateTime::currentDateTimeUtc().addSecs(i), QStringLiteral("작업 %1").arg(i / 100));
            }
            tx.execute("INSERT INTO items (id, workID, position, source, note, assetID, revision, isFinalized, "
                       "isTrashed, hasRedaction, searchText, restoredFromBackup) "
                       "VALUES (?, ?, ?, 'capture', ?, ?, 1, 0, 0, 0, ?, 0)",
                       quillstone::newIdentifier(), workID, static_cast<std::int64_t>(i % 100),
                       QStringLiteral("메모 %1").arg(i), quillstone::newIdentifier(), QStringLiteral("메모 %1").arg(i));
        }
    });
    return *home;
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
}

void BM_ColdStartToSidebar(benchmark::State& state) {
    QTemporaryDir& home = libraryHome(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.SetIterationTime(startToMapped(home, executable(), {"--data-dir", home.filePath("library")}, sidebarTitle));
    }
}
BENCHMARK(BM_ColdStartToSidebar)->Arg(0)->Arg(1000)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_ColdStartBareWindow(benchmark::State& state) {
    QTemporaryDir home;
    for (auto _ : state) {
        state.SetIterationTime(startToMapped(home, QCoreApplication::applicationFilePath(), {"--bare-window"}, bareTitle));
    }
}
BENCHMARK(BM_ColdStartBareWindow)->UseManualTime()->Iterations(1)->Repetitions(10)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Ctrl+Alt+Super+C: an XTest press (0) or xdotool with its own start (1).
void pressRegionHotKey(DesktopClient& x, std::int64_t way) {
    if (way == 0) {
        x.pressChord(54);
    } else {
        QProcess::startDetached("xdotool", {"key", "ctrl+alt+super+c"});
    }
}

// XTest press of Ctrl+Alt+Super+C to the hot key's action on the GUI thread.
void BM_HotKeyPressToAction(benchmark::State& state) {
    glimmerpad::X11HotKeyRegistry registry;
    bool fired = false;
    registry.registerHotKey(1, 8, [&] { fired = true; });
    DesktopClient x;
    for (auto _ : state) {
        fired = false;
        QElapsedTimer timer;
        timer.start();
        pressRegionHotKey(x, state.range(0));
        while (!fired && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    registry.invalidate();
}
BENCHMARK(BM_HotKeyPressToAction)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(50)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The application started once with its sidebar on screen.
class RunningApplication {
public:
    RunningApplication() {
        process_.setProcessEnvironment(personEnvironment(home_));
        process_.start(executable(), {"--data-dir", home_.filePath("library")});
        QElapsedTimer timer;
        timer.start();
        while (!x_.mapped(sidebarTitle) && timer.elapsed() < 20000) QThread::msleep(5);
    }
    ~RunningApplication() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(10000)) process_.kill();
    }

private:
    QTemporaryDir home_;
    DesktopClient x_;
    QProcess process_;
};

// XTest (0) or xdotool (1) Ctrl+Alt+Super+C to the region overlay painted on
// both monitors; Escape ends each selection.
void BM_HotKeyToOverlayPainted(benchmark::State& state) {
    RunningApplication application;
    DesktopClient x;
    x.setRootBackground(Qt::white);
    // Away from the sidebar, which opens beside the pointer on the left monitor.
    const std::vector<QPoint> probes{{1900, 1060}, {1920 + 960, 540}};
    const auto painted = [&] {
        return std::all_of(probes.begin(), probes.end(), [&](QPoint p) { return x.pixel(p) != QColor(Qt::white); });
    };
    const auto cleared = [&] {
        return std::none_of(probes.begin(), probes.end(), [&](QPoint p) { return x.pixel(p) != QColor(Qt::white); });
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        pressRegionHotKey(x, state.range(0));
        while (!painted() && timer.elapsed() < 5000) QThread::usleep(200);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (timer.elapsed() >= 5000) state.SkipWithError("the overlay was not painted within 5 s");
        QProcess::execute("xdotool", {"key", "Escape"});
        QElapsedTimer gone;
        gone.start();
        while (!cleared() && gone.elapsed() < 5000) QThread::msleep(2);
    }
}
BENCHMARK(BM_HotKeyToOverlayPainted)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(30)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.setWindowTitle(bareTitle);
        window.resize(400, 480);
        window.show();
        return QApplication::exec();
    }
    glimmerpad::testing::PrivateXvfb xvfb(3840, 1080);
    if (!xvfb.ok()) return 1;
    xvfb.setMonitors({{"left", QRect(0, 0, 1920, 1080), true}, {"right", QRect(1920, 0, 1920, 1080), false}});
    qputenv("DISPLAY", xvfb.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

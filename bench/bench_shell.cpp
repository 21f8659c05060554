// The application shell on a private X server: cold start of the executable
// to its sidebar on screen (empty library and 1,000 captures) beside a bare Qt
// Widgets window started the same way, and a global hot-key press (XTest, and
// xdotool with its own start-up) to the hot key's action.
//
// Run from the release build: build/release/bench/bench_shell. The program
// starts itself with "--bare-window" for the bare window.
#include "platform/x11/x11_hot_key_registry.h"
#include "private_xvfb.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"

#include <QApplication>
#include <QDirIterator>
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
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");
const QString bareTitle = QStringLiteral("bare window");

class XClient {
public:
    XClient() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 12, "_NET_WM_NAME"), nullptr);
        netWmName_ = atom ? atom->atom : XCB_ATOM_WM_NAME;
        std::free(atom);
    }
    ~XClient() { xcb_disconnect(c_); }

    bool mapped(const QString& wanted) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        bool found = false;
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable) continue;
            auto* name = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, children[i], netWmName_, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name) {
                found = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                          xcb_get_property_value_length(name)) == wanted;
            }
            std::free(name);
        }
        std::free(tree);
        return found;
    }

    void pressChord(std::uint8_t key) {
        for (std::uint8_t m : {37, 64, 133}) xcb_test_fake_input(c_, XCB_KEY_PRESS, m, 0, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_PRESS, key, 0, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_KEY_RELEASE, key, 0, XCB_NONE, 0, 0, 0);
        for (std::uint8_t m : {133, 64, 37}) xcb_test_fake_input(c_, XCB_KEY_RELEASE, m, 0, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmName_ = XCB_ATOM_WM_NAME;
};

QString executable() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/glimmerpad"); }

// Starts a program and measures until a window of the title is on screen.
double startToMapped(QTemporaryDir& home, const QString& program, const QStringList& arguments, const QString& title) {
    XClient x;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"data", "config", "cache", "runtime"}) QDir(home.path()).mkpath(folder);
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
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

// XTest press of Ctrl+Alt+Super+C to the hot key's action on the GUI thread.
void BM_HotKeyPressToAction(benchmark::State& state) {
    glimmerpad::X11HotKeyRegistry registry;
    bool fired = false;
    registry.registerHotKey(1, 8, [&] { fired = true; });
    XClient x;
    for (auto _ : state) {
        fired = false;
        QElapsedTimer timer;
        timer.start();
        if (state.range(0) == 0) {
            x.pressChord(54);
        } else {
            QProcess::startDetached("xdotool", {"key", "ctrl+alt+super+c"});
        }
        while (!fired && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    registry.invalidate();
}
BENCHMARK(BM_HotKeyPressToAction)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(50)->ComputeStatistics("p95", percentile95)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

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

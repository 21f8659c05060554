#pragma once

// The real glimmerpad executable on a private X server with two monitors, as
// a person starts and uses it: a person's own folders, a library folder (empty
// or filled once with many captures), and the common main of such benchmark
// programs.
#include "app_process.h"
#include "library_cache.h"
#include "private_xvfb.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstring>

namespace bench {

// The application started once in a person's folders with a library folder,
// its sidebar on screen. When it did not get there, error() says why (and
// what the screen showed): a benchmark then stops with that error instead of
// measuring something else.
class RunningApplication {
public:
    explicit RunningApplication(int captures = 0) {
        library_ = copyOfLibrary(captures, home_.path(), error_);
        if (!error_.isEmpty()) return;
        process_.setProcessEnvironment(personEnvironment(home_.path()));
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // GLIMMERPAD_BENCH_WRAPPER runs the executable under a profiler
        // ("heaptrack", "valgrind --tool=massif"); the figures from /proc are
        // then the profiler's.
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("GLIMMERPAD_BENCH_WRAPPER"));
        command << executable() << QStringLiteral("--data-dir") << library_;
        process_.start(command.takeFirst(), command);
        if (!process_.waitForStarted(quillstone::testing::scaled(30000))) {
            error_ = QStringLiteral("the application ") + endOf(process_);
            return;
        }
        const int deadline = 30000;
        glimmerpad::testing::waitFor([&] { return x_.mapped(sidebarTitle) || !running(); }, deadline);
        if (x_.mapped(sidebarTitle)) return;
        error_ = running() ? QStringLiteral("the sidebar did not show within %1 s; on screen: %2")
                                 .arg(quillstone::testing::scaled(deadline) / 1000)
                                 .arg(windowsOnScreen(x_))
                           : QStringLiteral("the application %1 before its sidebar showed").arg(endOf(process_));
    }
    ~RunningApplication() { terminate(process_); }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    // Why the application is not running with its sidebar shown, or "".
    const QString& error() const { return error_; }
    // Whether the process has not ended, and how it ended.
    bool running() { return ended().isEmpty(); }
    QString ended() { return endOf(process_); }
    qint64 pid() const { return process_.processId(); }
    const QString& library() const { return library_; }

private:
    QTemporaryDir home_;
    QString library_;
    QString error_;
    glimmerpad::testing::DesktopClient x_;
    QProcess process_;
};


// The main of a benchmark program of the executable: with "--bare-window" it is
// the bare Qt Widgets window measured beside the application; otherwise it
// runs its benchmarks on a private X server with two 1920x1080 monitors.
inline int desktopBenchmarkMain(int argc, char** argv) {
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

}  // namespace bench

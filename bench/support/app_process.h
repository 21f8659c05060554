#pragma once

// The real glimmerpad executable as a person starts it on the benchmark's X
// server: a person's own folders, the start to a window on screen, the hot
// key, and the process's CPU time and memory from /proc.
#include "desktop_client.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>
#include <vector>

namespace bench {

inline const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");
inline const QString libraryTitle = QStringLiteral("글리머패드");
inline const QString bareTitle = QStringLiteral("bare window");

// The executable beside this benchmark program in the build tree.
inline QString executable() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../app/glimmerpad"); }

inline double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
}

// A person's folders in `home`, whose first-use guide was completed in an
// earlier session (the sidebar opens on its quick notes).
inline QProcessEnvironment personEnvironment(const QString& home) {
    const QDir dir(home);
    for (const char* folder : {"data", "config/Glimmerpad", "cache", "runtime"}) dir.mkpath(folder);
    QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        // Written the way the application writes its settings, so that it reads them back.
        QSettings defaults(dir.filePath("config/Glimmerpad/Glimmerpad.ini"), QSettings::IniFormat);
        defaults.setValue("glimmerpad.onboarding.v1.completed", QStringLiteral("true"));
        defaults.setValue("glimmerpad.screenPermission.registration.v1", QStringLiteral("true"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

// Stops the process and reaps it: SIGTERM, then SIGKILL when it has not ended
// on the suite's deadline scale.
inline void terminate(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(quillstone::testing::scaled(10000))) {
        process.kill();
        process.waitForFinished(-1);
    }
}

// Why a started process is not running any more ("" while it runs); its end
// is noticed here, not in an event loop.
inline QString endOf(QProcess& process) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(0)) return {};
    if (process.error() == QProcess::FailedToStart) return QStringLiteral("could not be started (%1)").arg(process.errorString());
    return process.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("ended by a signal")
               : QStringLiteral("ended with exit code %1").arg(process.exitCode());
}

// The titles of the windows on screen, for a step that failed to say what it saw.
inline QString windowsOnScreen(glimmerpad::testing::DesktopClient& x) {
    QStringList titles;
    for (const QString& title : {sidebarTitle, libraryTitle, QStringLiteral("고정한 캡처")})
        if (x.mapped(title)) titles << title;
    for (const QRect& popup : glimmerpad::testing::popups(x))
        titles << QStringLiteral("popup %1x%2").arg(popup.width()).arg(popup.height());
    return titles.isEmpty() ? QStringLiteral("no window of the application") : titles.join(QStringLiteral(", "));
}

// Starts a program in the person's folders of `home` and measures until a
// window of the title is on screen; stops it again. Nothing when the window
// did not come (within 20 s on the suite's deadline scale, or the program ended
// first); `why` then says what happened.
inline std::optional<double> startToMapped(const QString& home, const QString& program, const QStringList& arguments,
                                           const QString& title, QString* why = nullptr) {
    glimmerpad::testing::DesktopClient x;
    QProcess process;
    process.setProcessEnvironment(personEnvironment(home));
    const qint64 deadline = quillstone::testing::scaled(20000);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QString ended;
    bool shown = false;
    for (int look = 0; !(shown = x.mapped(title)) && timer.elapsed() < deadline; ++look) {
        if (look % 100 == 0 && !(ended = endOf(process)).isEmpty()) break;
        QThread::usleep(500);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!shown && why) {
        *why = ended.isEmpty() ? QStringLiteral("no window \"%1\" within %2 s; on screen: %3")
                                     .arg(title)
                                     .arg(static_cast<double>(deadline) / 1e3)
                                     .arg(windowsOnScreen(x))
                               : QStringLiteral("%1 %2 before its window \"%3\" showed").arg(program, ended, title);
    }
    terminate(process);
    return shown ? std::optional<double>(seconds) : std::nullopt;
}

// Ctrl+Alt+Super+C: an XTest press (0) or xdotool with its own start (1).
inline void pressRegionHotKey(glimmerpad::testing::DesktopClient& x, std::int64_t way) {
    if (way == 0) {
        x.pressChord(54);
    } else {
        QProcess::startDetached("xdotool", {"key", "ctrl+alt+super+c"});
    }
}

// What the kernel counts for a process: CPU time in user and system mode, and
// the resident memory.
inline double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis start at field 3.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The minor page faults of a process so far: each is a page it touched for
// the first time (or one the kernel took back), most of them zero-filled.
inline double minorFaults(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 8 ? 0 : static_cast<double>(fields[7].toLongLong());
}

inline double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Waits until the process works less than 5 % of one core over a second: it
// has settled after its start or a step. False when it did not on the
// suite's deadline scale.
inline bool waitUntilQuiet(qint64 pid, int milliseconds = 30000) {
    double before = cpuSeconds(pid);
    QElapsedTimer window;
    window.start();
    return glimmerpad::testing::waitFor(
        [&] {
            if (window.elapsed() < 1000) return false;
            const double now = cpuSeconds(pid);
            const bool quiet = now - before < 0.05 * static_cast<double>(window.elapsed()) / 1e3;
            before = now;
            window.restart();
            return quiet;
        },
        milliseconds);
}

}  // namespace bench

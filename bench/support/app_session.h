#pragma once

// The real glimmerpad executable on a private X server with two monitors, as
// a person starts and uses it: a person's own folders, a library folder (empty
// or filled once with many captures), the process's CPU time and memory from
// /proc, and the common main of such benchmark programs.
#include "capture_picture.h"
#include "desktop_client.h"
#include "private_xvfb.h"
#include "recognition/ocr_store.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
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
    QFile defaults(dir.filePath("config/Glimmerpad/Glimmerpad.ini"));
    if (!defaults.exists() && defaults.open(QIODevice::WriteOnly)) {
        defaults.write("[General]\nglimmerpad.onboarding.v1.completed=true\n"
                       "glimmerpad.screenPermission.registration.v1=true\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

inline void terminate(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) process.kill();
}

// Starts a program in the person's folders of `home` and measures until a
// window of the title is on screen; stops it again.
inline double startToMapped(const QString& home, const QString& program, const QStringList& arguments,
                            const QString& title) {
    glimmerpad::testing::DesktopClient x;
    QProcess process;
    process.setProcessEnvironment(personEnvironment(home));
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    while (!x.mapped(title) && timer.elapsed() < 20000) QThread::usleep(500);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    terminate(process);
    return seconds;
}

// Ctrl+Alt+Super+C: an XTest press (0) or xdotool with its own start (1).
inline void pressRegionHotKey(glimmerpad::testing::DesktopClient& x, std::int64_t way) {
    if (way == 0) {
        x.pressChord(54);
    } else {
        QProcess::startDetached("xdotool", {"key", "ctrl+alt+super+c"});
    }
}

// The library database in a library folder, once the application made it.
inline QString libraryDatabase(const QString& folder) {
    QDirIterator files(folder, {"notebook.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// Fills a library the application made with `captures` captures of small
// pictures in works of 100, in one transaction: each with its ticket, its
// image in "originals" and its recognised text, as a library that has been
// used for a long time holds them.
inline void fillLibrary(const QString& database, int captures) {
    using namespace quillstone;
    NotebookStore store(database);
    const CaptureStorage storage(QFileInfo(database).dir().filePath(QStringLiteral("assets")), store);
    std::vector<std::pair<QByteArray, ImageAsset>> pictures;
    for (int i = 0; i < 16; ++i) {
        const QByteArray png = capturePng(i, 160, 90);
        pictures.emplace_back(png, CaptureStorage::inspect(png, QString()));
    }
    const auto projects = store.projects();
    const QString projectID = projects.empty() ? store.createProject(QStringLiteral("벤치마크")).id : projects.front().id;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    store.database().write([&](db::Transaction& tx) {
        QString workID;
        for (int i = 0; i < captures; ++i) {
            if (i % 100 == 0) workID = NotebookStore::insertWork(projectID, QStringLiteral("작업 %1").arg(i / 100), tx).id;
            const auto& [png, metadata] = pictures[static_cast<std::size_t>(i) % pictures.size()];
            ImageAsset asset = metadata;
            asset.id = newIdentifier();
            asset.status = AssetStatus::ready;
            QFile file(storage.originalPath(asset.id));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) throw std::runtime_error("write");
            CaptureItem item;
            item.id = newIdentifier();
            item.workID = workID;
            item.position = i % 100;
            item.note = QStringLiteral("메모 %1").arg(i);
            item.searchText = NotebookStore::searchable(item.note);
            item.assetID = asset.id;
            tx.execute("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt, source) "
                       "VALUES (?, ?, ?, 0, 'ready', ?, 'capture')",
                       asset.id, item.id, workID, start.addSecs(i));
            tx.execute("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) "
                       "VALUES (?, ?, ?, ?, ?, 'ready')",
                       asset.id, asset.sha256, asset.width, asset.height, asset.byteCount);
            insertRecord(item, tx);
            const OCRSource source = OCRStore::readOCRSource(item.id, tx);
            const QString text = QStringLiteral("capture %1 sample").arg(i);
            tx.execute("INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, "
                       "languagesJSON, engineRevision) VALUES (?, ?, ?, 'ready', ?, ?, '[\"eng\"]', 1)",
                       item.id, source.key, newIdentifier(), text, NotebookStore::searchable(text));
        }
    });
}

// A fresh copy of a library the application made and that holds `captures`
// captures. The filled library is made once in the temporary folder and kept
// there for later runs.
inline QString copyOfLibrary(int captures, const QString& into) {
    const QString cached = QDir::temp().filePath(QStringLiteral("glimmerpad-bench-library-%1").arg(captures));
    const QString ready = cached + QStringLiteral("/ready");
    if (!QFileInfo::exists(ready)) {
        QDir(cached).removeRecursively();
        QDir().mkpath(cached);
        const QString library = cached + QStringLiteral("/library");
        startToMapped(cached + QStringLiteral("/home"), executable(), {"--data-dir", library}, sidebarTitle);
        if (captures > 0) fillLibrary(libraryDatabase(library), captures);
        QFile(ready).open(QIODevice::WriteOnly);
    }
    const QString target = QDir(into).filePath(QStringLiteral("library"));
    QDir(target).removeRecursively();
    QProcess::execute("cp", {"-a", cached + QStringLiteral("/library"), target});
    return target;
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

// The application started once in a person's folders with a library folder,
// its sidebar on screen.
class RunningApplication {
public:
    explicit RunningApplication(int captures = 0) {
        library_ = copyOfLibrary(captures, home_.path());
        process_.setProcessEnvironment(personEnvironment(home_.path()));
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // GLIMMERPAD_BENCH_WRAPPER runs the executable under a profiler
        // ("heaptrack", "valgrind --tool=massif"); the figures from /proc are
        // then the profiler's.
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("GLIMMERPAD_BENCH_WRAPPER"));
        command << executable() << QStringLiteral("--data-dir") << library_;
        process_.start(command.takeFirst(), command);
        process_.waitForStarted();
        QElapsedTimer timer;
        timer.start();
        while (!x_.mapped(sidebarTitle) && timer.elapsed() < 30000) QThread::msleep(5);
    }
    ~RunningApplication() { terminate(process_); }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    // Whether the process has not ended (the child's end is noticed here, not
    // in an event loop).
    bool running() { return process_.state() != QProcess::NotRunning && !process_.waitForFinished(0); }
    qint64 pid() const { return process_.processId(); }
    const QString& library() const { return library_; }

private:
    QTemporaryDir home_;
    QString library_;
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

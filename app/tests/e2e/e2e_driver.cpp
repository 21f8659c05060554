/*
 * Runs the application as a separate process in a throwaway home folder and drives it from
 * outside. Input goes through xdotool, while results are read from the screen, the accessibility
 * bus and the library's database. The constructor prepares the folders and the tracker's
 * certificate, and start() launches the process with them. stop(), kill() and focusedText() need
 * that process running, and launchAgain() needs it to have been started once. Most waits go
 * through waitFor or scaled(), so a slow machine can be given more time.
 */
#include "e2e_driver.h"

#include "library_query.h"
#include "time_scale.h"
#include "process_signal.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace e2e {

// False also when xdotool cannot be started or runs out of time. The exit status is checked before
// the code, because the code means nothing after a crash.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(scaled(10000)) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

Journey::Journey(const QString& name) : name_(name) {
    output_ = QStringLiteral(GLIMMERPAD_E2E_OUTPUT) + QLatin1Char('/') + name;
    // Empties the folder so that pictures of an earlier run do not mix with this one. Two journeys
    // must not share a name, or the later one deletes the other's pictures.
    QDir(output_).removeRecursively();
    QDir().mkpath(output_);
    for (const char* folder : {"data", "config", "cache", "runtime"}) QDir(home_.path()).mkpath(folder);
    // The XDG rules require a runtime folder that only its owner can use.
    QFile::setPermissions(home_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written here because start() passes this path to the application.
    QFile ca(home_.filePath("linear-ca.pem"));
    if (ca.open(QIODevice::WriteOnly)) ca.write(linear_.caPem());
}

Journey::~Journey() {
    // The screen as the journey left it, for a failed step.
    screenshot(QStringLiteral("last"));
    if (running()) {
        // Ends the process before the members go, so it does not run on without its home folder
        // and its tracker.
        process_->kill();
        process_->waitForFinished(scaled(5000));
    }
}

// May be called again after stop() or kill(): a new process then opens the same library, since
// home_ lasts as long as the journey.
void Journey::start(const QStringList& arguments) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home_.path());
    environment.insert("XDG_DATA_HOME", home_.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    environment.insert("XDG_CACHE_HOME", home_.filePath("cache"));
    environment.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
    // The person's session runs ibus: the input method finds the daemon by
    // the address file in the session's configuration folder, which is not
    // this journey's own.
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY")).section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
    QDir bus(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/ibus/bus"));
    // Sorted by time with the newest first, so the loop takes the latest address file and leaves.
    // With no match the variable stays as inherited.
    for (const QString& file : bus.entryList({QStringLiteral("*-") + display}, QDir::Files, QDir::Time)) {
        environment.insert("IBUS_ADDRESS_FILE", bus.filePath(file));
        break;
    }
    // A platform chosen for the test process must not pass to the application, which has to open
    // real windows on the X display.
    environment.remove("QT_QPA_PLATFORM");
    if (accessible_) environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    process_->setProcessEnvironment(environment);
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    process_->start(QStringLiteral(GLIMMERPAD_E2E_EXECUTABLE),
                    QStringList{"--data-dir", libraryFolder(), "--linear-test-server", QString::number(linear_.port()),
                                home_.filePath("linear-ca.pem")} +
                        arguments);
}

std::optional<QString> Journey::focusedText() {
    if (!running()) return std::nullopt;
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the script print UTF-8 whatever the locale is, to match fromUtf8 below.
    environment.insert("PYTHONIOENCODING", "utf-8");
    reader.setProcessEnvironment(environment);
    // The system interpreter: the one the distribution's AT-SPI bindings are installed for.
    reader.start("/usr/bin/python3", {QStringLiteral(GLIMMERPAD_E2E_FOCUSED_TEXT_READER),
                                      QString::number(process_->processId()), QString::number(scaled(5000) / 1000.0)});
    // Longer than the limit handed to the script, which is 5 seconds unscaled. The script normally
    // gives up first and this wait only catches one that hangs.
    if (!waitFor([&] { return reader.state() == QProcess::NotRunning; }, 30000)) {
        reader.kill();
        reader.waitForFinished();
        return std::nullopt;
    }
    // A failed reader gives none, while an exit code of 0 with no output gives an empty string.
    // Callers can tell an empty field from no field.
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// An application that dies of the signal instead of handling it counts as a crash exit, so the
// result is false. It is also false when nothing was running.
bool Journey::stop(int signal, int code) {
    if (!running()) return false;
    glimmerpad::testing::signalProcess(*process_, signal);
    if (!waitFor([&] { return process_->state() == QProcess::NotRunning; }, 20000)) return false;
    return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == code;
}

// Takes program, arguments and environment from the first process, which must have been started
// but need not still run. A crash gives -1, just like a timeout.
int Journey::launchAgain() {
    if (!process_) return -1;
    QProcess again;
    again.setProcessEnvironment(process_->processEnvironment());
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(process_->program(), process_->arguments());
    if (!again.waitForStarted(scaled(10000))) return -1;
    if (!waitFor([&] { return again.state() == QProcess::NotRunning; }, 30000)) {
        again.kill();
        again.waitForFinished(scaled(5000));
        return -1;
    }
    return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
}

bool Journey::kill() {
    if (!running()) return false;
    glimmerpad::testing::signalProcess(*process_, SIGKILL);
    return waitFor([&] { return process_->state() == QProcess::NotRunning; }, 20000);
}

QRect Journey::window(const QString& title) {
    const std::uint32_t id = desktop_.mappedWindow(title);
    // An ID of 0 means no mapped window has this title, and the result is then a null rectangle.
    return id ? desktop_.geometry(id) : QRect();
}

void Journey::screenshot(const QString& step) {
    // Grabs a fixed area of 3840×1080 from the screen's origin. A repeated step name replaces the
    // earlier picture.
    desktop_.grab(QRect(0, 0, 3840, 1080)).save(output_ + QLatin1Char('/') + step + QStringLiteral(".png"));
}

bool Journey::focus(const QString& title) {
    const std::uint32_t id = desktop_.mappedWindow(title);
    // With --sync xdotool returns only after the focus has changed, so keys sent next reach this
    // window.
    return id && xdotool({"windowfocus", "--sync", QString::number(id)});
}

std::optional<QRect> Journey::locate(const QRect& area, const QString& word) {
    return glimmerpad::testing::locateText(desktop_, area, word);
}

bool Journey::click(QPoint point) {
    // The point is in screen coordinates, as window() and locate() return them, and button 1 is
    // the left one.
    return xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

bool Journey::clickText(const QRect& area, const QString& word) {
    const std::optional<QRect> found = locate(area, word);
    // Without a reading there is no click, and the result is false.
    return found && click(found->center());
}

bool Journey::reads(const QRect& area, const QString& text) {
    return glimmerpad::testing::screenReads(desktop_.grab(area), text);
}

QString Journey::libraryFolder() const { return home_.filePath("library"); }

QString Journey::database() const { return glimmerpad::testing::libraryDatabase(libraryFolder()); }

// Looks the path up on each call, because the database appears only after the application has
// created it.
std::vector<QVariantList> Journey::query(const QString& sql) { return query(database(), sql); }

std::vector<QVariantList> Journey::query(const QString& path, const QString& sql) {
    return glimmerpad::testing::queryLibrary(path, sql);
}

}  // namespace e2e

#include "ibus_desktop.h"
#include "slow_painting_window.h"
#include "time_scale.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// An unlocked Secret Service keyring on the session bus in
// DBUS_SESSION_BUS_ADDRESS, stopped on destruction.
class Keyring {
public:
    Keyring() {
        // Keyrings of its own: a login keyring left by another daemon in the
        // caller's data folder would not open with this password, and another
        // daemon's control socket in the caller's runtime folder would take
        // this one's place.
        if (!home_.isValid() || !QDir(home_.path()).mkpath("data") || !QDir(home_.path()).mkpath("runtime")) return;
        QFile::setPermissions(home_.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home_.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
        daemon_.setProcessEnvironment(environment);
        daemon_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!daemon_.waitForStarted(quillstone::testing::scaled(5000))) return;
        // No event loop runs yet: the password is written, and the end of
        // its input signalled, here; the daemon reads to the end before it
        // takes its name on the bus.
        daemon_.write("glimmerpad-e2e");
        if (!daemon_.waitForBytesWritten(quillstone::testing::scaled(5000))) return;
        daemon_.closeWriteChannel();
        QDeadlineTimer deadline(quillstone::testing::scaled(15000));
        while (!deadline.hasExpired()) {
            QProcess owner;
            owner.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            if (owner.waitForFinished(quillstone::testing::scaled(5000)) &&
                owner.readAllStandardOutput().contains("boolean true")) {
                ok_ = true;
                return;
            }
            QThread::msleep(100);
        }
    }
    ~Keyring() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
    }
    bool ok() const { return ok_; }

private:
    QTemporaryDir home_;
    QProcess daemon_;
    bool ok_ = false;
};

}  // namespace

// Everything the journeys need is private to this program: an X server with
// two 1920x1080 monitors side by side, a session bus with ibus (Hangul) and an
// unlocked keyring. Each journey starts the application with folders of its own.
int main(int argc, char** argv) {
    if (const int slow = glimmerpad::testing::runSlowPaintingWindow(argc, argv); slow >= 0) return slow;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    IbusDesktop desktop(3840, 1080, {{"left", QRect(0, 0, 1920, 1080), true},
                                     {"right", QRect(1920, 0, 1920, 1080), false}});
    if (!desktop.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.failure()));
        return 1;
    }
    Keyring keyring;
    if (!keyring.ok()) {
        std::fprintf(stderr, "gnome-keyring-daemon did not take its name on the session bus\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

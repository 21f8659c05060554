#pragma once

#include <QRect>
#include <QString>
#include <sys/types.h>
#include <vector>

namespace glimmerpad::testing {

// A private X server for one test program or benchmark: Xvfb on a free display
// number (chosen by the server itself), no TCP listener, stopped on destruction.
// Its monitors are laid out by RandR requests built here by hand.
class PrivateXvfb {
public:
    // Starts `Xvfb -screen 0 <width>x<height>x24`; `ok()` tells whether it answered.
    PrivateXvfb(int width, int height);
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    // ":N".
    const QString& display() const { return display_; }
    // The server's process.
    pid_t pid() const { return pid_; }

    struct Monitor {
        QString name;
        QRect rect;
        bool primary = false;
    };
    // Adds the monitors: the first one lists the server's one output (so that
    // the server's automatic monitor for it goes away), the others have none.
    bool setMonitors(const std::vector<Monitor>& monitors);
    // Adds one monitor, with the server's output or without any.
    bool addMonitor(const Monitor& monitor, bool withOutput = false);
    // Deletes one monitor by name.
    bool deleteMonitor(const QString& name);

private:
    pid_t pid_ = -1;
    QString display_;
};

// The main of a program whose tests start the application as a process: the
// tests run with DISPLAY on a 1920x1080 server of their own, where nothing
// else grabs keys or owns the tray selection.
int runTestsOnPrivateXvfb(int argc, char** argv);

}  // namespace glimmerpad::testing

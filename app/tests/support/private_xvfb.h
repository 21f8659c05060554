#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace glimmerpad::testing {

// An Xvfb server of the test's own, on a display number the server picks
// (-displayfd), so that tests grabbing keys or owning selections never meet
// another program's display. Stopped when destroyed.
class PrivateXvfb {
public:
    explicit PrivateXvfb(const QString& screen = QStringLiteral("1920x1080x24"));
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    bool running() const { return pid_ > 0 && !display_.isEmpty(); }
    // ":N".
    const QByteArray& display() const { return display_; }

private:
    pid_t pid_ = -1;
    QByteArray display_;
};

}  // namespace glimmerpad::testing

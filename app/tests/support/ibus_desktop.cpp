/*
 * Starts the X server, then ibus on it, and keeps the first failure as text, which ok() reads as
 * not started.
 */
#include "ibus_desktop.h"

#include <QtGlobal>

IbusDesktop::IbusDesktop(int width, int height,
                         const std::vector<glimmerpad::testing::PrivateXvfb::Monitor>& monitors)
    : xvfb_(width, height) {
    if (!xvfb_.ok() || (!monitors.empty() && !xvfb_.setMonitors(monitors))) {
        failure_ = monitors.empty() ? QStringLiteral("Xvfb could not be started")
                                    : QStringLiteral("Xvfb with its monitors could not be started");
        return;
    }
    // Set before the IbusSession is made, because the processes it starts inherit this
    // environment.
    qputenv("DISPLAY", xvfb_.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    ibus_ = std::make_unique<IbusSession>();
    if (!ibus_->ok()) failure_ = QStringLiteral("ibus: ") + ibus_->failure();
}

#pragma once

#include "ibus_session.h"
#include "private_xvfb.h"

#include <QString>
#include <memory>
#include <vector>

// What a program that types Korean through the real input method starts
// before its QApplication: an X server of its own, made this process's display
// (DISPLAY, the xcb platform), laid out in `monitors` when any are given, and
// an IbusSession on it. Both stop on destruction.
class IbusDesktop {
public:
    IbusDesktop(int width, int height, const std::vector<glimmerpad::testing::PrivateXvfb::Monitor>& monitors = {});

    bool ok() const { return failure_.isEmpty(); }
    // Why it did not start, as the program prints it.
    const QString& failure() const { return failure_; }

private:
    glimmerpad::testing::PrivateXvfb xvfb_;
    std::unique_ptr<IbusSession> ibus_;
    QString failure_;
};

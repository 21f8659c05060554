#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private D-Bus session with an ibus daemon (XIM on, no panel) using the
// Hangul engine, for the X display in DISPLAY. Sets DBUS_SESSION_BUS_ADDRESS,
// XDG_CONFIG_HOME and QT_IM_MODULE for this process. Stops both on
// destruction.
class IbusSession {
public:
    IbusSession();
    ~IbusSession();

    bool ok() const { return ok_; }
    const QString& failure() const { return failure_; }

private:
    QTemporaryDir home_;
    std::unique_ptr<QProcess> bus_;
    bool ok_ = false;
    QString failure_;
};

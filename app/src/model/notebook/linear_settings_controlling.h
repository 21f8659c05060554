#pragma once

#include <QObject>

namespace glimmerpad {

// The Linear settings of one open library as the notebook model sees them.
// The settings model is made per library by LibraryControllerFactory and lives
// on the GUI thread.
class LinearSettingsControlling : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~LinearSettingsControlling() override = default;

    // True while a connect, choose or save operation awaits the Linear service.
    virtual bool isBusy() const = 0;

signals:
    // Change notice: any published member of the settings model changed. The
    // notebook model forwards it as its own changed().
    void changed();
    // Connections or destinations were stored: the notebook model re-reads the
    // projects and lets the deliveries of every enabled connection run again.
    void didChange();
};

}  // namespace glimmerpad

#pragma once

#include "model/settings/shortcut_command.h"

#include <QString>

#include <optional>

namespace glimmerpad {

// The global hot keys of one open library as the notebook model drives them.
// Made by LibraryControllerFactory::makeShortcuts (which may throw) when hot
// keys are enabled; GUI thread only.
class GlobalShortcutsControlling {
public:
    virtual ~GlobalShortcutsControlling() = default;

    // The project's slot 1 to 9, 0 when it has none.
    virtual int slot(const QString& projectID) const = 0;
    // The command's letter, "" for none.
    virtual QString key(ShortcutCommand command) const = 0;
    // The text naming the hot keys that could not be registered, none when
    // every wanted key is registered.
    virtual std::optional<QString> failureMessage() const = 0;
    // Transactional changes; throw the shortcut error, leaving the old state.
    virtual void setProject(const QString& projectID, int slot) = 0;
    virtual void setGlobal(ShortcutCommand command, const QString& key) = 0;
    // Brings the registered keys in line with the wanted ones, retrying those
    // that failed.
    virtual void retryFailed() = 0;
    // Unregisters every hot key and stops receiving presses.
    virtual void invalidate() = 0;
};

}  // namespace glimmerpad

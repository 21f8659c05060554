#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace glimmerpad {

// The hot-key assignment of one library: each command's letter ("" for no
// key) by command name, and each project's slot (1 to 9) by identifier.
// Only the file's shape and version are checked here; the letters, slots and
// uniqueness are checked by the global shortcuts.
struct ShortcutSettings {
    int version = 1;
    QMap<QString, QString> globalKeys;
    QMap<QString, int> projectSlots;

    // Version 1, C / N / R, no project slots.
    static ShortcutSettings defaults();

    // Compact JSON with the three members.
    QByteArray encoded() const;
    // Strict decoding: an object with "version" (integer), "globalKeys"
    // (text → text) and "projectSlots" (text → integer); unknown members are
    // ignored. Throws SettingsFileError::corruptFile.
    static ShortcutSettings decode(const QByteArray& json);

    friend bool operator==(const ShortcutSettings&, const ShortcutSettings&) = default;
};

// Decoders of the two older files.
QMap<QString, int> decodeSlotMap(const QByteArray& json);
QMap<QString, QString> decodeKeyMap(const QByteArray& json);

}  // namespace glimmerpad

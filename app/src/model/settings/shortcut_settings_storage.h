#pragma once

#include "model/settings/shortcut_settings.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace glimmerpad {

// Reads, writes and resets "shortcut-settings.json" in a library folder.
// While that file does not exist, the older "shortcuts.json" (project slots)
// and "global-shortcuts.json" (command letters) are read in its place; they
// are never written or deleted. GUI thread; the file work is synchronous.
class ShortcutSettingsStorage {
public:
    // Writes bytes to a path; may throw.
    using Save = std::function<void(const QByteArray& data, const QString& path)>;
    // Copies a file from a source path to a new target path; may throw.
    using Copy = std::function<void(const QString& source, const QString& target)>;

    static const QString name;               // "shortcut-settings.json"
    static const QString legacySlotsName;    // "shortcuts.json"
    static const QString legacyKeysName;     // "global-shortcuts.json"
    static const QString backupPrefix;       // "shortcut-settings-backup-"
    // A settings file is a few hundred bytes; more than this is refused.
    static constexpr qint64 maxFileSize = 1 << 20;

    // Throws SettingsFileError (invalidFileName for a folder, link or other
    // non-regular entry at one of the names; corruptFile for malformed JSON,
    // a version other than 1 or a file over maxFileSize) or FileError.
    // Writes nothing.
    static ShortcutSettings load(const QString& directory);

    // Refuses a non-regular entry at the target before anything is written,
    // then hands the compact JSON to `save`.
    static void write(const ShortcutSettings& settings, const QString& directory, const Save& save = defaultSave());

    // Copies the settings files that exist into a new 0700 folder
    // "shortcut-settings-backup-<UUID>", checks each copy's SHA-256 against
    // its source, then writes the defaults. Returns the backup folder, or
    // nothing when there was no file to keep. Any failure leaves the settings
    // as they were (a partly filled backup folder stays).
    static std::optional<QString> reset(const QString& directory, const Copy& copy = defaultCopy(),
                                        const Save& save = defaultSave());

    // Our durable atomic write (temporary file, fsync, rename over the target).
    static Save defaultSave();
    // A byte copy into a new 0600 file that refuses an existing target.
    static Copy defaultCopy();

private:
    static bool isRegularFile(const QString& path);
    static QByteArray readSmallFile(const QString& path);
};

}  // namespace glimmerpad

/*
 * Loads, writes and resets the shortcut settings of one library folder. Each path is first
 * classified by isRegularFile(), so an absent file is an ordinary case while a folder or link
 * stops the operation. Loading prefers the current file and otherwise lays the older files over
 * the defaults. Resetting backs up what exists, verifies the copies and only then writes defaults
 * through the same write() that normal saving uses. Saving and copying are passed in as functions,
 * so a caller can replace them.
 */
#include "model/settings/shortcut_settings_storage.h"

#include "model/settings/settings_file_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerpad {

using quillstone::EntryKind;
using quillstone::FileError;

const QString ShortcutSettingsStorage::name = QStringLiteral("shortcut-settings.json");
const QString ShortcutSettingsStorage::legacySlotsName = QStringLiteral("shortcuts.json");
const QString ShortcutSettingsStorage::legacyKeysName = QStringLiteral("global-shortcuts.json");
const QString ShortcutSettingsStorage::backupPrefix = QStringLiteral("shortcut-settings-backup-");

namespace {

QString inFolder(const QString& directory, const QString& fileName) {
    return QDir(directory).filePath(fileName);
}

}  // namespace

// Has three outcomes: true for a file, false for nothing there, and an exception for anything
// else.
bool ShortcutSettingsStorage::isRegularFile(const QString& path) {
    switch (quillstone::entryKind(path)) {
    case EntryKind::file: return true;
    case EntryKind::none: return false;
    default: throw SettingsFileError(SettingsFileError::Code::invalidFileName);
    }
}

QByteArray ShortcutSettingsStorage::readSmallFile(const QString& path) {
    quillstone::UniqueFd fd = quillstone::openRegularForReading(path);
    QByteArray data = quillstone::readAtMost(fd.get(), maxFileSize);
    if (data.size() > maxFileSize) throw SettingsFileError(SettingsFileError::Code::corruptFile);
    return data;
}

ShortcutSettings ShortcutSettingsStorage::load(const QString& directory) {
    const QString current = inFolder(directory, name);
    if (isRegularFile(current)) {
        ShortcutSettings settings = ShortcutSettings::decode(readSmallFile(current));
        // The check stands only on this branch, since the older files hold a bare map without a
        // version.
        if (settings.version != 1) throw SettingsFileError(SettingsFileError::Code::corruptFile);
        return settings;
    }
    ShortcutSettings settings = ShortcutSettings::defaults();
    const QString slotNumbers = inFolder(directory, legacySlotsName);
    // Each older file replaces its part whole: with only the slots file present, the letters stay
    // C, N and R. A key map that lacks a command leaves it absent rather than filling in its
    // default.
    if (isRegularFile(slotNumbers)) settings.projectSlots = decodeSlotMap(readSmallFile(slotNumbers));
    const QString keys = inFolder(directory, legacyKeysName);
    if (isRegularFile(keys)) settings.globalKeys = decodeKeyMap(readSmallFile(keys));
    return settings;
}

void ShortcutSettingsStorage::write(const ShortcutSettings& settings, const QString& directory, const Save& save) {
    const QString target = inFolder(directory, name);
    // Called for its exception alone; whether the file already exists makes no difference to
    // saving.
    isRegularFile(target);
    save(settings.encoded(), target);
}

std::optional<QString> ShortcutSettingsStorage::reset(const QString& directory, const Copy& copy, const Save& save) {
    QStringList kept;
    for (const QString& fileName : {name, legacySlotsName, legacyKeysName}) {
        // All names are examined before the backup folder is made, so an irregular entry stops the
        // reset with nothing created.
        if (isRegularFile(inFolder(directory, fileName))) kept.append(fileName);
    }
    std::optional<QString> backup;
    if (!kept.isEmpty()) {
        const QString folder = inFolder(directory, backupPrefix + quillstone::newIdentifier());
        const QByteArray native = QFile::encodeName(folder);
        // mkdir fails if the name already exists, so an earlier backup is not reused or mixed with
        // this one.
        if (::mkdir(native.constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
        // The umask may have narrowed the mode; the folder is exactly 0700.
        if (::chmod(native.constData(), 0700) != 0) throw FileError(FileError::Code::io, errno);
        for (const QString& fileName : kept) {
            const QString source = inFolder(directory, fileName);
            const QString target = inFolder(folder, fileName);
            copy(source, target);
            // Both files are read back from disk, so a replaced copy function is held to the same
            // test.
            if (quillstone::sha256File(source).hex != quillstone::sha256File(target).hex) {
                throw SettingsFileError(SettingsFileError::Code::corruptFile);
            }
        }
        backup = folder;
    }
    // Comes last, since it replaces the current file. It also creates that file when only older
    // ones existed, and from then on load() no longer reads them.
    write(ShortcutSettings::defaults(), directory, save);
    return backup;
}

ShortcutSettingsStorage::Save ShortcutSettingsStorage::defaultSave() {
    return [](const QByteArray& data, const QString& path) { quillstone::writeFileDurably(path, data, true); };
}

ShortcutSettingsStorage::Copy ShortcutSettingsStorage::defaultCopy() {
    return [](const QString& source, const QString& target) {
        quillstone::UniqueFd in = quillstone::openRegularForReading(source);
        quillstone::UniqueFd out = quillstone::createExclusive(target);
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
            if (count < 0) {
                // A signal interrupted the read before any data arrived, so it is simply tried
                // again.
                if (errno == EINTR) continue;
                throw FileError(FileError::Code::io, errno);
            }
            if (count == 0) break;
            // Writes only the bytes just read; the last block is usually shorter than the buffer.
            quillstone::writeAll(out.get(), buffer, static_cast<std::size_t>(count));
        }
        // Flushed before returning, so a reset does not overwrite the settings while their backup
        // is still only in memory.
        quillstone::syncFd(out.get());
    };
}

}  // namespace glimmerpad

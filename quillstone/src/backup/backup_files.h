#pragma once

#include "backup/backup_manifest.h"
#include "util/fs.h"

#include <QString>
#include <cstdint>
#include <stop_token>

namespace quillstone {

// File rules shared by backup creation and restore. A missing entry fails
// with the file system's error (FileError carrying ENOENT); an entry of the
// wrong kind, or a symbolic link, fails with BackupError::unsafePath.
void requireBackupDirectory(const QString& path);
void requireBackupRegular(const QString& path);

// A new hidden staging folder ".capture-backup-<UUID>" (mode 0700) beside
// `target`. An unusable target (empty, "/", ending in "." or "..") fails with
// unsafePath, an existing one with targetExists; a missing parent folder
// fails with the file system's error.
QString newBackupStaging(const QString& target);

// Removes from `folder` every staging folder of ours (".capture-backup-" and a
// UUID, a real folder) that no live operation holds, that is one left by a
// process that died; nothing else is touched and every failure is ignored.
void removeBackupStagingLeftovers(const QString& folder) noexcept;

// The most a backup takes of one file, and how a file over it is refused: a
// backup being made refuses it with fileTooLarge (the library holds a file
// too large for a backup); a backup being read, whose files were written
// within the limit, with damagedFile.
struct BackupFileLimit {
    std::int64_t maxBytes = BackupManifest::maxFileBytes;
    bool creating = false;
};

// The size and SHA-256 of the regular file at `path`, listed as `relativePath`.
// Read from one descriptor (no link followed, never blocking on a FIFO) in
// 1 MiB chunks; a file over `limit` is refused as `limit` says before it is
// read; one whose size changes while it is read fails with
// damagedFile(relativePath).
BackupManifest::File backupFileRecord(const QString& path, const QString& relativePath, std::stop_token stop,
                                      const BackupFileLimit& limit = {});

// Copies the regular file at `source` to the new file `target` (created
// exclusively, 0600, keeping the source's modification time), reading the
// source once from one descriptor opened with O_NOFOLLOW|O_NONBLOCK and
// hashing the bytes as they stream through. Returns the record of what was
// read; the same size and change rules as backupFileRecord apply.
BackupManifest::File copyBackupFile(const QString& source, const QString& target, const QString& relativePath,
                                    std::stop_token stop, const BackupFileLimit& limit = {});

// Opens the backup folder `path` itself as a real folder (a symbolic link or
// anything else fails with unsafePath, a missing one with the file system's
// error), so that every later open is made beneath this one folder.
UniqueFd openBackupFolder(const QString& path);

// Opens the regular file at the "/"-separated `relativePath` beneath the open
// folder `folder`, descending one real folder at a time without following a
// link, and the file itself with O_NOFOLLOW|O_NONBLOCK; the descriptor is both
// the check and the use, so nothing swapped in meanwhile is followed. A part
// that is a symbolic link, a folder that is a file, or a final entry that is
// not a regular file fails with unsafePath; a missing entry with the file
// system's error.
UniqueFd openBackupFileBeneath(int folder, const QString& relativePath);

// As backupFileRecord, reading from `source`, an open regular file.
BackupManifest::File openedBackupFileRecord(UniqueFd source, const QString& relativePath, std::stop_token stop,
                                            const BackupFileLimit& limit = {});

// As copyBackupFile, reading from `source`, an open regular file.
BackupManifest::File copyOpenedBackupFile(UniqueFd source, const QString& target, const QString& relativePath,
                                          std::stop_token stop, const BackupFileLimit& limit = {});

// Moves a finished staging folder to `target`, refusing a target that appeared
// meanwhile (targetExists); the file system is synchronised first so that the
// folder is complete on disk when it becomes visible.
void publishBackupStaging(const QString& staging, const QString& target);

}  // namespace quillstone

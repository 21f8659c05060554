#pragma once

#include "backup/directory_listing.h"
#include "util/fs.h"

#include <QFile>
#include <QString>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>

namespace quillstone {

// Removes a staging folder, whatever it holds, when the operation that made it
// ends; after a successful move into place nothing is left to remove. While
// it lives it holds an exclusive lock on the folder, which tells a live
// operation's folder from one left by a process that died (see
// removeBackupStagingLeftovers).
class BackupStagingGuard {
public:
    explicit BackupStagingGuard(QString path) : path_(std::move(path)) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            lock_ = UniqueFd(fd);
            ::flock(fd, LOCK_EX | LOCK_NB);
        }
    }
    ~BackupStagingGuard() { removeTreeQuietly(path_); }
    BackupStagingGuard(const BackupStagingGuard&) = delete;
    BackupStagingGuard& operator=(const BackupStagingGuard&) = delete;

private:
    QString path_;
    UniqueFd lock_;
};

}  // namespace quillstone

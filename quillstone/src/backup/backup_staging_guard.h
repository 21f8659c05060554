#pragma once

#include "backup/directory_listing.h"

#include <QString>
#include <utility>

namespace quillstone {

// Removes a staging folder, whatever it holds, when the operation that made it
// ends; after a successful move into place nothing is left to remove.
class BackupStagingGuard {
public:
    explicit BackupStagingGuard(QString path) : path_(std::move(path)) {}
    ~BackupStagingGuard() { removeTreeQuietly(path_); }
    BackupStagingGuard(const BackupStagingGuard&) = delete;
    BackupStagingGuard& operator=(const BackupStagingGuard&) = delete;

private:
    QString path_;
};

}  // namespace quillstone

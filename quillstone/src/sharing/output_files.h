#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include "util/fs.h"
#include <stop_token>
#include <sys/types.h>

namespace quillstone {

// File-system steps shared by the writers of bundles, exports and images.

// The local path of an output target. It must be a file URL with a non-empty
// last component inside an existing folder (DocumentError::invalidTarget), and
// nothing may stand at it yet (DocumentError::targetExists).
QString freeTargetPath(const QUrl& target);

// Creates a new file (O_EXCL|O_NOFOLLOW; `mode` narrowed by the umask), writes
// `data`, synchronises and closes it.
void writeNewFile(const QString& path, const QByteArray& data, mode_t mode = 0666);

// Synchronises an existing file's content: written back in steps of 8 MiB
// with a stop check between steps (Cancelled), then fsync.
void syncFile(const QString& path, std::stop_token stop = {});

// A hidden folder "<prefix><UUID>" made with mode 0700 in `parent` (no missing
// parents are created). It and everything in it are removed when the object
// goes away unless it was moved away; failures of that removal are ignored.
class StagingFolder {
public:
    StagingFolder(const QString& parent, const QString& prefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Sets the folder's own mode (a bundle made here is private while it fills),
    // through the descriptor opened when it was made: whatever another user
    // may have put at its path since (a link to another folder) is not changed.
    void setMode(mode_t mode);
    // Moves the whole folder to `target`, refusing an existing one
    // (DocumentError::targetExists); nothing is left to remove afterwards.
    void moveTo(const QString& target);

private:
    QString path_;
    UniqueFd folder_;
    bool moved_ = false;
};

// Moves `from` to `target` in one step, never replacing anything there
// (DocumentError::targetExists), then synchronises the target's folder.
void revealAt(const QString& from, const QString& target);

}  // namespace quillstone

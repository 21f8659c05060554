#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stop_token>

namespace glimmerpad {

// Puts a new version in place under the per-user install root:
//   <root>/versions/<version>/glimmerpad   (the archive's contents)
//   <root>/current -> versions/<version>   (swapped by one rename)
// The ZIP archive is unpacked into a 0700 staging folder first; an entry that
// is absolute, holds "..", is a symbolic link or would land outside the
// staging folder refuses the whole update, as does an archive without a
// top-level "glimmerpad" file. Nothing is replaced before the archive was
// checked whole. A folder of the same version left from before (an
// installation cut short, or a version installed whose restart was refused)
// is replaced by the new files in one exchange; the folder of the running
// version is never touched. Blocking; call it off the GUI thread.
class UpdateInstaller {
public:
    // `runningExecutable`: the program now running, whose folder stays as it is.
    // `unpackedLimit` caps the total of the entries' unpacked sizes.
    explicit UpdateInstaller(QString installRoot, QString runningExecutable = {},
                             std::int64_t unpackedLimit = maxUnpackedBytes);

    // Returns the new executable's path. Throws UpdateError (unsafeArchive,
    // install, tooLarge) or Cancelled.
    QString install(const QByteArray& zip, const QString& version, std::stop_token stop = {}) const;

    // Largest total of unpacked bytes.
    static constexpr std::int64_t maxUnpackedBytes = 2LL * 1024 * 1024 * 1024;

private:
    QString root_;
    QString running_;
    std::int64_t unpackedLimit_;
};

}  // namespace glimmerpad

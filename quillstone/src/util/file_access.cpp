/*
 * Works out permission bits from who a file or folder is for, and applies them to finished files
 * that are handed on.
 */
#include "util/file_access.h"

#include "util/fs.h"

#include <cerrno>
#include <sys/stat.h>

namespace quillstone {

namespace {

// The process's umask from /proc/self/status: umask(2) cannot read it without
// setting it, which would race with other threads creating files.
mode_t currentUmask() {
    try {
        UniqueFd status = openRegularForReading(QStringLiteral("/proc/self/status"));
        const QByteArray text = readAtMost(status.get(), 64 * 1024);
        // The leading newline makes the key match only at the start of a line.
        const QByteArray key("\nUmask:");
        const qsizetype at = text.indexOf(key);
        if (at >= 0) {
            const qsizetype start = at + key.size();
            const qsizetype end = text.indexOf('\n', start);
            bool ok = false;
            // The value is octal: "0022" gives 022, which narrows a folder's 0777 to 0755.
            const uint mask = text.mid(start, end < 0 ? -1 : end - start).trimmed().toUInt(&ok, 8);
            if (ok) return static_cast<mode_t>(mask & 0777);
        }
    } catch (const FileError&) {
    }
    return 022;
}

}  // namespace

mode_t folderMode(FileAccess access) {
    return access == FileAccess::ownerOnly ? mode_t(0700) : mode_t(0777 & ~currentUmask());
}

// The mask drops the execute bits: 0700 becomes 0600 and 0755 becomes 0644.
mode_t fileMode(FileAccess access) { return folderMode(access) & 0666; }

// The mode is set through the open descriptor, so it lands on the very file that was checked.
void makeHandedOn(const QString& path) {
    UniqueFd fd = openRegularForReading(path);
    if (::fchmod(fd.get(), fileMode(FileAccess::handedOn)) != 0) throw FileError(FileError::Code::io, errno);
}

}  // namespace quillstone

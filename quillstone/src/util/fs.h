#pragma once

#include "util/error.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stop_token>

namespace quillstone {

// A failure of a file-system call. `error` is the errno value (0 when none).
class FileError : public Error {
public:
    // symbolicLink: a link stands where a folder of ours belongs (links are
    // not followed there).
    enum class Code { io, exists, notRegularFile, tooLarge, symbolicLink };
    FileError(Code code, int error) : code_(code), errno_(error) {}
    Code code() const { return code_; }
    int errorNumber() const { return errno_; }
    QString description() const override;

private:
    Code code_;
    int errno_;
};

// Long work stopped because its stop token was requested.
class Cancelled : public Error {
public:
    QString description() const override;
};

// Throws Cancelled when a stop was requested; long work calls it between
// files, chunks and stages.
void checkStop(const std::stop_token& stop);

// Owns a file descriptor; closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) { reset(); fd_ = other.release(); }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset();

private:
    int fd_ = -1;
};

// What stands at a path, judged with lstat (a symbolic link is never followed).
enum class EntryKind { none, file, directory, symlink, other };
EntryKind entryKind(const QString& path);

// Size of a regular file judged with lstat; -1 when the entry is not one.
std::int64_t regularFileSize(const QString& path);

// Creates a new file with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 (whatever
// the umask). Fails with FileError::exists when anything stands at `path`.
UniqueFd createExclusive(const QString& path);

// Opens an existing regular file for reading without following a final
// symbolic link and without blocking on a FIFO; anything but a regular file
// fails with notRegularFile.
UniqueFd openRegularForReading(const QString& path);

void writeAll(int fd, const char* data, std::size_t size);
inline void writeAll(int fd, const QByteArray& data) {
    writeAll(fd, data.constData(), static_cast<std::size_t>(data.size()));
}
void syncFd(int fd);

// Reads at most `maxBytes` + 1 bytes from `fd`, so a caller can tell that a
// file is over its limit without reading it all. The buffer is sized once from
// the file's reported size (a pipe, or a file that grows, grows it in steps)
// and never holds more than `maxBytes` + 1 bytes.
QByteArray readAtMost(int fd, std::int64_t maxBytes);

// Synchronises the folder so that entries created or moved in it survive a crash.
void syncDirectory(const QString& path);

// Creates the folder (and missing parents) with mode 0700. Existing folders
// keep their permissions; a symbolic link in the way fails with
// symbolicLink (it is not followed), a file or anything else with exists.
void makeDirectories(const QString& path);

// `path` (absolute) with the symbolic links of the folders that exist along it
// resolved (realpath of the nearest existing one) and the missing rest
// appended as written. Nothing is created.
QString resolvedPath(const QString& path);

// Moves `from` to `to` and refuses when anything (a file, a folder, even an
// empty one, or a dangling symbolic link) stands at `to`. Uses
// renameat2(RENAME_NOREPLACE); where the file system lacks it, files are moved
// by link + unlink, which refuses an existing target too.
void moveNoReplace(const QString& from, const QString& to);

// Moves `from` over `to`, replacing a file there (rename(2)).
void moveReplacing(const QString& from, const QString& to);

// A temporary name "write-<UUID>" in `folder`.
QString temporaryPathIn(const QString& folder);

// Writes `data` durably: a temporary file in the same folder created with
// O_EXCL|O_NOFOLLOW and mode 0600, synchronised and closed, moved to `path`
// (refusing an existing target unless `replace`), then the folder synchronised.
// The temporary file is removed on failure.
void writeFileDurably(const QString& path, const QByteArray& data, bool replace);

// Parent folder of a path.
QString parentFolder(const QString& path);

}  // namespace quillstone

#pragma once

#include "util/error.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillstone {

// The error of backup creation and restore; also raised by the store when a
// library database lacks its identity row.
class BackupError : public Error {
public:
    enum class Code {
        damagedFile,
        invalidArchive,
        unsupportedVersion,
        unsafePath,
        activeCapture,
        targetExists,
        // The files a restore needs do not fit the free space of the target.
        notEnoughSpace,
        // A file of the library being backed up is over the size a backup
        // takes of one file (see fileTooLarge).
        fileTooLarge,
    };

    explicit BackupError(Code code, QString path = {}) : code_(code), path_(std::move(path)) {}

    static BackupError damagedFile(const QString& path) { return BackupError(Code::damagedFile, path); }

    // A backup refused because the file at the relative path `path` holds
    // more than `limitBytes`, the most a backup takes of one file.
    static BackupError fileTooLarge(const QString& path, std::int64_t limitBytes) {
        BackupError error(Code::fileTooLarge, path);
        error.limitBytes_ = limitBytes;
        return error;
    }

    // The same damagedFile refusing a restore, naming the work whose capture
    // the file held (none: no capture of the backup names it), so that the
    // person reads what is missing and that nothing changed, not a path of
    // identifiers.
    BackupError refusingRestore(std::optional<QString> workTitle) const {
        BackupError refused = *this;
        refused.restoring_ = true;
        refused.workTitle_ = std::move(workTitle);
        return refused;
    }

    Code code() const { return code_; }
    // The relative "/"-separated path inside the backup; only for damagedFile
    // and fileTooLarge.
    const QString& path() const { return path_; }
    // The size limit a file went over; only for fileTooLarge.
    std::int64_t limitBytes() const { return limitBytes_; }

    QString description() const override;

    friend bool operator==(const BackupError& a, const BackupError& b) {
        return a.code_ == b.code_ && a.path_ == b.path_ && a.limitBytes_ == b.limitBytes_;
    }

private:
    Code code_;
    QString path_;
    std::int64_t limitBytes_ = 0;
    bool restoring_ = false;
    std::optional<QString> workTitle_;
};

}  // namespace quillstone

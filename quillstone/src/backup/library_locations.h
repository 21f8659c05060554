#pragma once

#include "util/error.h"

#include <QList>
#include <QString>

namespace quillstone {

// Failures of the library list that the file system does not report itself.
class LibraryLocationError : public Error {
public:
    enum class Code {
        invalidFileName,  // neither "default" nor a UUID, or not a real folder
        invalidSelection, // "library-selection.json" is not one JSON string
    };
    explicit LibraryLocationError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;
    friend bool operator==(const LibraryLocationError& a, const LibraryLocationError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// One openable library.
struct LibraryLocation {
    QString id;         // "default" or a UUID text
    QString title;      // shown to the user
    QString directory;  // the folder holding "notebook.sqlite" and "assets"

    friend bool operator==(const LibraryLocation&, const LibraryLocation&) = default;
};

// The libraries under one data root: the root itself is the default library,
// every restored library is root/"restored"/<UUID>, and
// root/"library-selection.json" names the one to open. Only looks at the
// file system; never opens a database.
class LibraryLocations {
public:
    static inline const QString defaultID = QStringLiteral("default");

    // Opening a data root removes what a backup or restore killed midway left
    // in "restored": its staging folders (up to a full copy of a library),
    // which no library list shows; nothing else there is touched. Without
    // `tidy` nothing is removed (a root that is only read).
    explicit LibraryLocations(QString root, bool tidy = true);

    const QString& root() const { return root_; }
    QString restoredRoot() const;
    QString selectionPath() const;

    // The folder of a library. "default" is the root unchecked; any other
    // identifier must be a UUID (either case, used exactly as given) naming a
    // real folder (not a symbolic link) in "restored". Fails with
    // LibraryLocationError::invalidFileName, or with the file system's error
    // (a missing folder gives ENOENT).
    QString directory(const QString& id) const;

    // The selected identifier: "default" without a selection file; fails when
    // the file cannot be read, is not one JSON string, or names no usable library.
    QString selectedID() const;

    // Records `id` as the selection after checking it with directory();
    // replaces the file atomically, so a failure leaves the old one.
    void select(const QString& id) const;

    // Records the name of the backup the restored library `id` was made from
    // (the backup folder's name without its extension) beside its folder, in
    // "restored/<id>.source" (a JSON string), so that the list tells restored
    // libraries apart. Replaces an earlier record; fails with the file
    // system's error.
    void recordRestoredSource(const QString& id, const QString& backupName) const;

    // The default library first, then every restored library that holds
    // "notebook.sqlite", in listing order, titled "복원 · " and the backup's
    // name (when recorded) and the time the library was restored. Fails only
    // when "restored" exists and cannot be listed.
    QList<LibraryLocation> all() const;

private:
    QString root_;
};

}  // namespace quillstone

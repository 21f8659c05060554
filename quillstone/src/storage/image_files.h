#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace quillstone {

// File rules of the image store, shared by every operation on its folders.
namespace imagefiles {

// folder/<id>.<extension> when `id` is a UUID in canonical form (either case,
// kept exactly as given); otherwise ImageStorageError::invalidID before any
// file is touched.
QString pathFor(const QString& folder, const QString& id, const char* extension);

// Reads a regular file (never through a symbolic link, never blocking on a
// FIFO) and at most the image size limit plus one byte, whatever its size said.
QByteArray readBounded(const QString& path);

// Writes `bytes` to `target` through "write-<UUID>" in `folder`: created with
// O_EXCL|O_NOFOLLOW and mode 0600 before any byte is written, synchronised,
// closed and moved with a move that refuses an existing target; the folder is
// synchronised afterwards. The temporary file is removed on every failure.
void writeNew(const QString& folder, const QString& target, const QByteArray& bytes);

// The names in a folder as raw bytes (hidden entries and subfolders included,
// "." and ".." left out), so that names that are not valid UTF-8 can still be
// moved.
std::vector<QByteArray> listRaw(const QString& folder);

// The stem of a raw name: the name without its last extension.
QByteArray stemOf(const QByteArray& name);

// The quarantine name of an entry: a new UUID, "-", and the old name with every
// byte outside [A-Za-z0-9._-] replaced by "_", cut so the whole name fits in
// one path component.
QByteArray quarantineName(const QByteArray& name);

// Moves the raw-named entry `name` of `folder` to `target` (a raw path) without
// replacing anything there.
void moveRawNoReplace(const QString& folder, const QByteArray& name, const QByteArray& target);

}  // namespace imagefiles
}  // namespace quillstone

#pragma once

#include <QString>
#include <QStringList>

namespace quillstone {

// Names of every entry directly inside `folder`, hidden ones included, in the
// order the file system returns them ("." and ".." left out). A folder that
// cannot be opened or read fails with FileError carrying errno.
QStringList listDirectory(const QString& folder);

// Removes `path` and, when it is a real folder, everything in it, never
// following symbolic links. Failures are ignored.
void removeTreeQuietly(const QString& path) noexcept;

}  // namespace quillstone

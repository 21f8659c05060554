#pragma once

#include <QString>
#include <sys/types.h>

namespace quillstone {

// Who a written file is for. The library's own files (database, images,
// caches, backups, settings) are the user's alone: 0600, folders 0700,
// whatever the umask (see createExclusive). Files the person saves to hand
// on (a saved PNG, exports, checklist folders outside the library) get what
// other programs' saved files get: 0666 and 0777 narrowed by the umask.
enum class FileAccess { ownerOnly, handedOn };

// The mode of a folder written with `access`: 0700, or 0777 narrowed by the
// process's umask (read from /proc without changing it; 022 when unreadable).
mode_t folderMode(FileAccess access);

// The mode of a file written with `access`: 0600, or 0666 narrowed by the umask.
mode_t fileMode(FileAccess access);

// Gives a finished file (never a symbolic link) the mode of a file handed on.
// Throws FileError.
void makeHandedOn(const QString& path);

}  // namespace quillstone

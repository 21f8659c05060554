#pragma once

#include <QString>

namespace glimmerpad {

// Creates a folder the user chose (the export folder, a project's folder, the
// autostart folder), with the parents it lacks. Unlike the library's own
// folders, a folder reached through a symbolic link is accepted, since the user
// picked that path. Folders created here get mode 0700; existing ones keep
// theirs. A file (or anything but a folder) in the way throws FileError.
void createUserFolder(const QString& path);

}  // namespace glimmerpad

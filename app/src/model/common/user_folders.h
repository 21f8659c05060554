#pragma once

#include <QString>

namespace glimmerpad {

// Creates a folder the user chose (the export folder, a project's folder, the
// autostart folder), with the parents it lacks. Unlike the library's own
// folders, a folder reached through a symbolic link is accepted, since the user
// picked that path. Folders created here get mode 0700; existing ones keep
// theirs. A file (or anything but a folder) in the way throws FileError.
void createUserFolder(const QString& path);

// A path as the person reads it: their home folder written as "~".
QString shownPath(const QString& path);

// The words before the path that ends a status saying where something was
// saved ("… 저장 위치: ~/문서/작업.pdf"); the status line keeps that path
// readable by shortening it in the middle.
QString savedAtLabel();

// `done` followed by where it was saved: "<done> 저장 위치: <path>".
QString withSavedAt(const QString& done, const QString& path);

}  // namespace glimmerpad

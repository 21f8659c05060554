#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace glimmerpad {

// Whether a library may be written by this user alone. A library whose
// folders or files belong to another user, or that others may write, would
// hand the person's notes to them: such a library is only read.
//
// Entries judged (with lstat; a missing one is fine), after the folders
// above the data root: the data root, its
// "library-selection.json" and "restored", the library's folder, its
// "notebook.sqlite" with the "-journal", "-wal" and "-shm" files, and its
// "assets". An entry of this user open to the group or others is narrowed (a
// folder loses their write permission, a file every permission of theirs)
// through a descriptor opened without following a link, once the folders
// above it were found safe; it counts only when others may write it and that
// fails (an entry swapped for another since it was judged is not narrowed). The library's own
// entries (its database, the files beside it, "assets") are narrowed only by
// narrowAcceptedLibrary, once the database was accepted as a library: a file
// refused as none keeps its mode.
//
// Every existing folder above the data root (as written and with its links
// resolved) is judged as well, never changed: one that another user owns
// (root excepted), or that others may write without the sticky bit, counts.
//
// Returns one Korean sentence naming the entry and the cause, or nothing when
// every entry is this user's own and private.
//
// `beforeNarrowing` is called with an entry's path between its judgement and
// the change of its mode (for tests that swap the entry there).
using BeforeNarrowing = std::function<void(const QString& path)>;
std::optional<QString> foreignControlOfRoot(const QString& root, const BeforeNarrowing& beforeNarrowing = {});
std::optional<QString> foreignControlOfLibrary(const QString& root, const QString& directory,
                                               const BeforeNarrowing& beforeNarrowing = {});

// The links the system follows on the way to `path` (absolute, as the person
// gave it), judged, never changed: a link that another user owns (root
// excepted), or one that another user could swap for another (a folder above
// it that they own or may write without the sticky bit), counts. The person's
// own links in folders of their own are followed (a linked home). Returns one
// Korean sentence naming the link and the cause, or nothing.
std::optional<QString> foreignControlOfLinks(const QString& path);

// Narrows the library's own entries of this user that the group or others may
// reach (best effort), once its database has been opened as a library; none
// while a folder above the library is another user's or open to their writes.
void narrowAcceptedLibrary(const QString& directory);

}  // namespace glimmerpad

#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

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

// The data root reached by one walk of the path the person gave (absolute),
// folder by folder from "/": each entry opened by descriptor relative to the
// folder before it without following it (openat, O_NOFOLLOW); a link met is
// judged there, by the link opened and the folders walked to it (never by
// their paths again), then followed by its text. A link that another user owns
// (root excepted), or one that another user could swap for another (a folder
// above it that they own or may write without the sticky bit), counts; the
// person's own links in folders of their own are followed (a linked home).
// The walk ends at the first entry that does not exist (or is no folder), and
// after as many links as the system follows.
class DataRootWalk {
public:
    explicit DataRootWalk(const QString& path);
    DataRootWalk(DataRootWalk&&) noexcept;
    DataRootWalk& operator=(DataRootWalk&&) noexcept;
    ~DataRootWalk();

    // Where the data root stands, with every link met resolved.
    QString path() const;
    // One Korean sentence naming the first link that counts and its cause.
    const std::optional<QString>& linkCause() const { return linkCause_; }
    // Whether the data root exists (as a folder).
    bool reached() const { return missing_.isEmpty(); }
    // Makes the missing folders (0700) below the last one reached, each
    // relative to the descriptor of the one above, and opens them without
    // following a link. Throws quillstone::FileError.
    void createMissing();
    // Whether `path()` names the very folder the walk opened (none was
    // swapped in since); false while it is not reached.
    bool pathNamesTheFolder() const;

private:
    struct Folder;
    std::vector<Folder> chain_;  // "/" first, the last folder reached last
    QStringList missing_;
    std::optional<QString> linkCause_;
};

// Narrows the library's own entries of this user that the group or others may
// reach (best effort), once its database has been opened as a library; none
// while a folder above the library is another user's or open to their writes.
void narrowAcceptedLibrary(const QString& directory);

}  // namespace glimmerpad

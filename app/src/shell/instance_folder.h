#pragma once

#include "util/fs.h"

#include <QByteArray>
#include <QString>

namespace glimmerpad {

// The private folder that holds the single-instance lock and socket, held
// open for as long as the object lives. A socket address holds at most 107
// bytes and a session's runtime folder may be longer: a socket in such a
// folder is reached through this process's descriptor of the folder
// ("/proc/self/fd/N/<name>"), a path only processes of this user may follow.
// Any thread; one object per thread.
class InstanceFolder {
public:
    // Opens `path` when it is a real folder (not a symbolic link) owned by
    // this process's user that no other user may enter or change; judged on
    // the opened folder, so a later swap of the path changes nothing.
    explicit InstanceFolder(QString path);

    bool isOpen() const { return folder_.valid(); }
    const QString& path() const { return path_; }
    // The open folder (O_PATH), for the *at calls; -1 when not open.
    int descriptor() const { return folder_.get(); }
    // The address that binds or reaches the socket `name` in the folder: the
    // socket's path when it fits an address, else the same file through the
    // folder's descriptor. Empty when the folder is not open or neither fits.
    QByteArray socketAddress(const QString& name) const;

    // Bytes of a socket path an address holds (sun_path without its NUL).
    static constexpr qsizetype maxAddress = 107;

private:
    QString path_;
    quillstone::UniqueFd folder_;
};

}  // namespace glimmerpad

/*
 * Judges a folder once, when the object is made, then builds socket addresses from its path or
 * from the descriptor it keeps.
 */
#include "shell/instance_folder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace glimmerpad {

static_assert(sizeof(sockaddr_un::sun_path) == InstanceFolder::maxAddress + 1);

InstanceFolder::InstanceFolder(QString path) : path_(std::move(path)) {
    if (path_.isEmpty()) return;
    quillstone::UniqueFd folder(
        ::open(QFile::encodeName(path_).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) folder_ = std::move(folder);
}

QByteArray InstanceFolder::socketAddress(const QString& name) const {
    if (!isOpen()) return {};
    const QByteArray file = QFile::encodeName(name);
    QByteArray address = QFile::encodeName(path_) + '/' + file;
    // With a 100-byte path and a 10-byte name the plain address takes 100 + 1 + 10 = 111 bytes,
    // over the 107 that fit, so the descriptor's path is used.
    if (address.size() > maxAddress) address = "/proc/self/fd/" + QByteArray::number(folder_.get()) + '/' + file;
    return address.size() > maxAddress ? QByteArray() : address;
}

}  // namespace glimmerpad

#include "shell/single_instance.h"

#include "util/fs.h"
#include "util/sha256.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerpad {

namespace {

const QByteArray reopenRequest = "reopen\n";
const QByteArray reopenAnswer = "ok\n";

// Whether the process at the other end of a connected local socket runs as
// this process's user (its credentials from the time it connected or listened).
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

}  // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, const QString& dataRoot, QObject* parent)
    : QObject(parent), runtimeDirectory_(std::move(runtimeDirectory)), key_(key(dataRoot)) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::canonicalRoot(const QString& dataRoot) {
    const QFileInfo info(dataRoot);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString SingleInstance::key(const QString& dataRoot) {
    return QStringLiteral("org.glimmerpad.Glimmerpad-") +
           quillstone::Sha256::hex(canonicalRoot(dataRoot).toUtf8()).left(16);
}

QString SingleInstance::defaultDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return {};
    const QString folder = cache + QStringLiteral("/Glimmerpad/instance");
    try {
        quillstone::makeDirectories(folder);
    } catch (const std::exception&) {
        return {};
    }
    return folder;
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

SingleInstance::Role SingleInstance::claim() {
    if (!isPrivateFolder(runtimeDirectory_)) return Role::failed;
    const QString base = QDir(runtimeDirectory_).filePath(key_);
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // only a dead owner makes the lock stale
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (lock_->tryLock(0)) {
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            QLocalServer::removeServer(base + QStringLiteral(".socket"));
            if (!server_->listen(base + QStringLiteral(".socket"))) {
                release();
                return Role::failed;
            }
            connect(server_, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* socket = server_->nextPendingConnection()) {
                    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                        if (!socket->canReadLine()) return;
                        const QByteArray line = socket->readLine(64);
                        if (line == reopenRequest) {
                            socket->write(reopenAnswer);
                            socket->flush();
                            emit reopenRequested();
                        }
                        socket->disconnectFromServer();
                    });
                }
            });
            return Role::primary;
        }
        switch (askPrimary()) {
        case Answer::reopened: return Role::secondary;
        case Answer::foreign: lock_.reset(); return Role::failed;
        case Answer::none: break;
        }
        QThread::msleep(50);  // the running instance may still be starting
    }
    lock_.reset();
    return Role::failed;
}

SingleInstance::Answer SingleInstance::askPrimary() {
    QLocalSocket socket;
    socket.connectToServer(QDir(runtimeDirectory_).filePath(key_) + QStringLiteral(".socket"));
    if (!socket.waitForConnected(1000)) return Answer::none;
    // Whoever else serves the name is not the running instance.
    if (!peerIsThisUser(socket)) return Answer::foreign;
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(1000)) return Answer::none;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(2000)) return Answer::none;
    }
    return socket.readLine(64) == reopenAnswer ? Answer::reopened : Answer::none;
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

}  // namespace glimmerpad

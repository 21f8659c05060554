#include "shell/single_instance.h"

#include "util/sha256.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace glimmerpad {

namespace {

const QByteArray reopenRequest = "reopen\n";
const QByteArray reopenAnswer = "ok\n";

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

SingleInstance::Role SingleInstance::claim() {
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
        if (askPrimary()) return Role::secondary;
        QThread::msleep(50);  // the running instance may still be starting
    }
    lock_.reset();
    return Role::failed;
}

bool SingleInstance::askPrimary() {
    QLocalSocket socket;
    socket.connectToServer(QDir(runtimeDirectory_).filePath(key_) + QStringLiteral(".socket"));
    if (!socket.waitForConnected(1000)) return false;
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(1000)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(2000)) return false;
    }
    return socket.readLine(64) == reopenAnswer;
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

/*
 * The lock file decides which launch is primary; the socket only carries the reopen request.
 * claim() opens the folder, then alternates between trying the lock and asking its holder, until
 * one of them settles the role or the time runs out. Both file names come from key_, so two
 * launches meet only when they resolve to the same data root and use the same folder. release()
 * undoes a claim; it also runs at the start of the next claim and in the destructor.
 */
#include "shell/single_instance.h"

#include "shell/instance_folder.h"
#include "shell/instance_server.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace glimmerpad {

// The key is computed once, from the root as it resolves now; later claims reuse it even if the
// root's links have changed since.
SingleInstance::SingleInstance(QString runtimeDirectory, const QString& dataRoot, QObject* parent)
    : QObject(parent), runtimeDirectory_(std::move(runtimeDirectory)), key_(key(dataRoot)) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::canonicalRoot(const QString& dataRoot) {
    const QFileInfo info(dataRoot);
    // canonicalFilePath() is empty for a path that does not exist, which is what selects the
    // fallback.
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
    // A failure to create the folder becomes an empty path, for which failureDescription() has a
    // text of its own.
    try {
        quillstone::makeDirectories(folder);
    } catch (const std::exception&) {
        return {};
    }
    return folder;
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    // lstat() does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The
    // mask 077 covers group and others: mode 0700 passes, 0750 leaves 050 and fails.
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

SingleInstance::Role SingleInstance::claim() {
    release();
    failure_ = Failure::none;
    folder_ = std::make_unique<InstanceFolder>(runtimeDirectory_);
    if (!folder_->isOpen()) {
        failure_ = Failure::noPrivateFolder;
        return Role::failed;
    }
    lock_ = std::make_unique<QLockFile>(QDir(folder_->path()).filePath(key_ + QStringLiteral(".lock")));
    lock_->setStaleLockTime(0);  // only a dead owner makes the lock stale
    // The deadline is tested between attempts only, so an attempt begun just before 5 seconds can
    // still wait on its socket beyond it.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // The lock is tried again on every turn without waiting, so if the owner exits meanwhile
        // this launch becomes primary instead of reporting no answer.
        if (lock_->tryLock(0)) {
            listen();
            return Role::primary;
        }
        switch (askPrimary()) {
        case Answer::reopened: return Role::secondary;
        // A socket of another user ends the claim at once, while Answer::none leads to another
        // turn.
        case Answer::foreign:
            lock_.reset();
            failure_ = Failure::foreignSocket;
            return Role::failed;
        case Answer::none: break;
        }
        QThread::msleep(50);  // the running instance may still be starting
    }
    lock_.reset();
    failure_ = Failure::noAnswer;
    return Role::failed;
}

// Without its socket this launch is still the only one (it holds the lock);
// later launches cannot reach it and say so.
void SingleInstance::listen() {
    server_ = new InstanceServer(this);
    connect(server_, &InstanceServer::reopenRequested, this, &SingleInstance::reopenRequested);
    if (!server_->listen(*folder_, key_ + QStringLiteral(".socket"))) {
        delete server_;
        server_ = nullptr;
    }
}

SingleInstance::Answer SingleInstance::askPrimary() {
    const QByteArray address = folder_->socketAddress(key_ + QStringLiteral(".socket"));
    quillstone::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // No address or no socket counts as no answer, so claim() keeps trying the lock.
    if (address.isEmpty() || !socket.valid()) return Answer::none;
    // A full queue holds the connection back for at most the first time, the
    // answer for at most the second.
    const timeval connectTime {1, 0};
    const timeval answerTime {2, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connectTime, sizeof connectTime);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &answerTime, sizeof answerTime);
    sockaddr_un remote {};
    remote.sun_family = AF_UNIX;
    std::memcpy(remote.sun_path, address.constData(), static_cast<std::size_t>(address.size()));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return Answer::none;
    // Whoever else serves the name is not the running instance.
    if (!peerIsThisUser(socket.get())) return Answer::foreign;
    const QByteArray& request = InstanceServer::reopenRequest;
    // MSG_NOSIGNAL turns a connection the peer has already closed into an error return; without it
    // SIGPIPE could end this process. A partial send also counts as no answer.
    if (::send(socket.get(), request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) !=
        request.size())
        return Answer::none;
    QByteArray answer;
    char buffer[InstanceServer::maxRequest];
    // The answer may arrive in pieces, so reading goes on to a newline or the size limit. A
    // timeout or a closed connection before that ends in Answer::none.
    while (!answer.contains('\n') && answer.size() < InstanceServer::maxRequest) {
        const ssize_t count = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return Answer::none;
        answer.append(buffer, count);
    }
    // Compared whole: extra bytes before or after the expected answer make it none, and claim()
    // tries again.
    return answer == InstanceServer::reopenAnswer ? Answer::reopened : Answer::none;
}

// The server goes before the lock, because once the lock is free another launch may take it and
// listen under the same name. After Role::secondary the lock object exists without being held, and
// unlock() then does nothing.
void SingleInstance::release() {
    delete server_;
    server_ = nullptr;
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    folder_.reset();
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

QString SingleInstance::failureDescription() const {
    switch (failure_) {
    case Failure::none: return {};
    case Failure::noPrivateFolder:
        if (runtimeDirectory_.isEmpty()) {
            return QStringLiteral("글리머패드를 시작하지 못했습니다. 실행 중인 글리머패드를 알아볼 개인 폴더가 없습니다 "
                                  "(XDG_RUNTIME_DIR가 없고 캐시 폴더에도 만들지 못했습니다).");
        }
        return QStringLiteral("글리머패드를 시작하지 못했습니다. 실행 중인 글리머패드를 알아볼 폴더 \"%1\"이(가) "
                              "없거나, 내 것이 아니거나, 다른 사용자도 열 수 있습니다.")
            .arg(runtimeDirectory_);
    case Failure::foreignSocket:
        return QStringLiteral("글리머패드를 시작하지 못했습니다. 폴더 \"%1\"에 있는 글리머패드의 소켓을 다른 사용자의 "
                              "프로그램이 쓰고 있습니다.")
            .arg(runtimeDirectory_);
    case Failure::noAnswer:
        return QStringLiteral("글리머패드가 이미 실행 중이지만 응답하지 않습니다. 실행 중인 글리머패드를 끝낸 뒤 다시 "
                              "시작해 주세요.");
    }
    return {};
}

}  // namespace glimmerpad

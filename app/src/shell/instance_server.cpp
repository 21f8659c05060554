/*
 * Runs a small local-socket service on the event loop. listen() makes the socket and its notifier;
 * an accepted peer of the same user gets an entry in connections_, whose notifier leads through
 * serve() to receive(), and drop() takes the entry out again. Two timers work beside this: expiry_
 * follows the front entry's deadline, and resume_ turns accepting back on after a failure. The
 * reopen signal goes out only after the entry that asked for it is gone, so a slot may call
 * close().
 */
#include "shell/instance_server.h"

#include "shell/instance_folder.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace glimmerpad {

namespace {

// Connections taken from the queue in one turn of the event loop.
constexpr int kAcceptsPerTurn = 64;
// How long accepting pauses after a failed accept.
constexpr int kAcceptPauseMs = 250;

}  // namespace

const QByteArray InstanceServer::reopenRequest = "reopen\n";
const QByteArray InstanceServer::reopenAnswer = "ok\n";

bool peerIsThisUser(int socket) {
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // A failed query counts as another user, so a peer that cannot be identified is turned away.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return size == sizeof credentials && credentials.uid == ::geteuid();
}

InstanceServer::InstanceServer(Limits limits, QObject* parent) : QObject(parent), limits_(limits) {
    resume_.setSingleShot(true);
    resume_.setInterval(kAcceptPauseMs);
    connect(&resume_, &QTimer::timeout, this, [this] {
        if (acceptor_) acceptor_->setEnabled(true);
    });
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &InstanceServer::closeExpired);
}

InstanceServer::~InstanceServer() { close(); }

bool InstanceServer::listen(const InstanceFolder& folder, const QString& name) {
    // A repeated call starts afresh: the earlier socket is closed and its file removed before a
    // new one is bound.
    close();
    const QByteArray address = folder.socketAddress(name);
    if (address.isEmpty()) return false;
    // The server's own duplicate lets close() remove the file even after the caller's
    // InstanceFolder is gone.
    quillstone::UniqueFd directory(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0));
    quillstone::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!directory.valid() || !listener.valid()) return false;
    const QByteArray file = QFile::encodeName(name);
    // Only a process of this user that ended without removing it can have
    // left a socket here; the instance lock says none is running.
    ::unlinkat(directory.get(), file.constData(), 0);
    sockaddr_un local {};
    local.sun_family = AF_UNIX;
    // socketAddress() returns at most 107 bytes, so the last byte of the zeroed sun_path stays as
    // the closing NUL.
    std::memcpy(local.sun_path, address.constData(), static_cast<std::size_t>(address.size()));
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
    // bind() creates the file with a mode that depends on the umask. It is narrowed to 0600 before
    // listen(), and until listen() connecting is refused.
    if (::fchmodat(directory.get(), file.constData(), S_IRUSR | S_IWUSR, 0) != 0 ||
        ::listen(listener.get(), 16) != 0) {
        ::unlinkat(directory.get(), file.constData(), 0);
        return false;
    }
    // The members are filled only once every step has worked, so a failed attempt leaves the
    // server closed.
    folder_ = std::move(directory);
    name_ = file;
    listener_ = std::move(listener);
    acceptor_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &InstanceServer::acceptPending);
    return true;
}

// Does nothing harmful when already closed, which the destructor and listen() rely on. The
// folder's descriptor is reset last because removing the file still needs it.
void InstanceServer::close() {
    resume_.stop();
    expiry_.stop();
    while (!connections_.empty()) drop(connections_.begin());
    if (acceptor_) {
        acceptor_->setEnabled(false);
        acceptor_->deleteLater();
        acceptor_ = nullptr;
    }
    if (listener_.valid()) {
        listener_.reset();
        ::unlinkat(folder_.get(), name_.constData(), 0);
    }
    folder_.reset();
}

void InstanceServer::acceptPending() {
    // The cap gives other events their turn. With 100 peers waiting, 64 are taken now; the socket
    // stays readable, so the notifier fires again for the other 36. Refused peers and retried
    // errors count towards the 64 too.
    for (int taken = 0; taken < kAcceptsPerTurn && listener_.valid(); ++taken) {
        quillstone::UniqueFd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.valid()) {
            if (peerIsThisUser(socket.get())) add(std::move(socket));
            continue;
        }
        // Neither error says the queue is empty: a signal interrupted the call, or that one peer
        // left before it was accepted.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // Out of descriptors or memory: give one back and try again in a
        // moment (the socket stays readable while connections wait).
        closeOldest();
        acceptor_->setEnabled(false);
        resume_.start();
        return;
    }
}

void InstanceServer::add(quillstone::UniqueFd socket) {
    while (connectionCount() >= limits_.maxConnections && !connections_.empty()) closeOldest();
    auto connection = std::make_unique<Connection>();
    connection->deadline = QDeadlineTimer(limits_.connectionTime);
    // Read before the move empties `socket`; serve() finds the entry by this number.
    const int descriptor = socket.get();
    connection->socket = std::move(socket);
    connection->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(connection->notifier, &QSocketNotifier::activated, this, [this, descriptor] { serve(descriptor); });
    connections_.push_back(std::move(connection));
    // A running timer was set for an older entry, whose deadline comes first, so it is left alone.
    if (!expiry_.isActive()) armExpiry();
}

void InstanceServer::serve(int socket) {
    for (auto at = connections_.begin(); at != connections_.end(); ++at) {
        if ((*at)->socket.get() != socket) continue;
        const Outcome outcome = receive(**at);
        if (outcome == Outcome::waiting) return;
        drop(at);
        if (outcome == Outcome::reopen) emit reopenRequested();
        return;
    }
}

// Collects bytes until the first line feed and judges that line alone. A request may come in
// pieces: after "reo" the next recv() finds nothing and the outcome is waiting; when "pen\n"
// follows, the stored bytes make up the whole request and it is answered.
InstanceServer::Outcome InstanceServer::receive(Connection& connection) {
    char buffer[maxRequest];
    for (;;) {
        const qsizetype end = connection.received.indexOf('\n');
        if (end >= 0) {
            if (connection.received.left(end + 1) != reopenRequest) return Outcome::done;
            (void)!::send(connection.socket.get(), reopenAnswer.constData(), static_cast<std::size_t>(reopenAnswer.size()),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
            // The result of sending is ignored: the request counts even when the peer has already
            // gone.
            return Outcome::reopen;
        }
        // Reading stops at 64 bytes in total: with 40 stored, at most 24 more are asked for, which
        // also keeps recv() within the buffer.
        const qsizetype room = maxRequest - connection.received.size();
        if (room <= 0) return Outcome::done;
        const ssize_t count = ::recv(connection.socket.get(), buffer, static_cast<std::size_t>(room), MSG_DONTWAIT);
        if (count > 0) {
            connection.received.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::waiting;
        return Outcome::done;  // its end, or an error
    }
}

void InstanceServer::closeOldest() {
    if (!connections_.empty()) drop(connections_.begin());
}

// Connections are kept in the order they came, each with the same time, so
// the oldest is the first whose time is up.
void InstanceServer::closeExpired() {
    int reopens = 0;
    while (!connections_.empty() && connections_.front()->deadline.hasExpired()) {
        // What arrived while the event loop was busy still counts.
        if (receive(*connections_.front()) == Outcome::reopen) ++reopens;
        drop(connections_.begin());
    }
    // The timer is set before the signals go out, so a slot that calls close() also stops it, and
    // no slot can change connections_ during the loop above.
    armExpiry();
    for (; reopens > 0; --reopens) emit reopenRequested();
}

// Sets the timer for the front entry. An entry dropped early does not reset it: if peers come at 0
// and 1000 ms and the first is answered at 500, the timer still fires at 3000, finds nothing due
// and is set for the remaining 1000 ms.
void InstanceServer::armExpiry() {
    if (connections_.empty()) return;
    expiry_.start(static_cast<int>(std::max<qint64>(0, connections_.front()->deadline.remainingTime())));
}

void InstanceServer::drop(std::deque<std::unique_ptr<Connection>>::iterator at) {
    // The notifier may be the sender of the running call: it goes later, and
    // is disabled before its descriptor closes.
    (*at)->notifier->setEnabled(false);
    (*at)->notifier->deleteLater();
    // Destroys the entry and closes its socket; `at` and references to the entry are invalid from
    // here on.
    connections_.erase(at);
}

}  // namespace glimmerpad

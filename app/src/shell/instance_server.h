#pragma once

#include "util/fs.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

class QSocketNotifier;

namespace glimmerpad {

class InstanceFolder;

// Whether the process at the other end of a connected local socket runs as
// this process's user (its credentials from the time it connected or listened).
bool peerIsThisUser(int socket);

// The listening side of the single-instance socket: answers "reopen" from
// processes of this user and withstands whatever else it is sent. A request
// is one line of at most `maxRequest` bytes. A connection is closed once it
// is answered, once it has sent that many bytes without a line feed, at its
// end, or when its time is up, whatever it sent; a connection of another user
// is closed at once. At most `maxConnections` are open: a new one closes the
// oldest. A failed accept (no descriptor left, say) closes the oldest
// connection and pauses accepting for a moment: listening never ends before
// close(). GUI thread.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int maxConnections = 8;
        std::chrono::milliseconds connectionTime {3000};
    };
    static constexpr qsizetype maxRequest = 64;
    static const QByteArray reopenRequest;  // "reopen\n"
    static const QByteArray reopenAnswer;   // "ok\n"

    explicit InstanceServer(Limits limits, QObject* parent = nullptr);
    explicit InstanceServer(QObject* parent = nullptr) : InstanceServer(Limits {}, parent) {}
    ~InstanceServer() override;

    // Serves the socket `name` in `folder` (owner-only), replacing what a
    // process that ended left under that name. False when no socket could be
    // made there.
    bool listen(const InstanceFolder& folder, const QString& name);
    // Stops listening, closes every connection and removes the socket.
    void close();
    bool isListening() const { return listener_.valid(); }
    int connectionCount() const { return static_cast<int>(connections_.size()); }

signals:
    void reopenRequested();

private:
    struct Connection {
        quillstone::UniqueFd socket;
        QSocketNotifier* notifier = nullptr;
        QDeadlineTimer deadline;
        QByteArray received;
    };
    enum class Outcome { waiting, done, reopen };

    void acceptPending();
    void add(quillstone::UniqueFd socket);
    void serve(int socket);
    Outcome receive(Connection& connection);
    void closeOldest();
    void closeExpired();
    void armExpiry();
    void drop(std::deque<std::unique_ptr<Connection>>::iterator at);

    Limits limits_;
    quillstone::UniqueFd folder_;
    QByteArray name_;
    quillstone::UniqueFd listener_;
    QSocketNotifier* acceptor_ = nullptr;
    QTimer resume_;
    QTimer expiry_;
    std::deque<std::unique_ptr<Connection>> connections_;  // oldest first
};

}  // namespace glimmerpad

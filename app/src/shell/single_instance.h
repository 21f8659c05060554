#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;

namespace glimmerpad {

class InstanceFolder;
class InstanceServer;

// One running application per user and data root: a lock file and a local
// socket in a private folder of the user, both named after the application
// identifier and a digest of the canonical data root. A second launch asks the
// first to reopen and leaves; it believes an answer only from a process of its
// own user, and the first serves only processes of its user. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, failed };

    SingleInstance(QString runtimeDirectory, const QString& dataRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (primary), or asks the running instance to
    // reopen (secondary: the request was delivered). `failed` when neither
    // worked within a few seconds, at once when the folder is not private
    // (see isPrivateFolder) or the socket is served by another user;
    // failureDescription() then says why. A launch that holds the lock but
    // cannot make its socket is still primary (isListening() is false).
    Role claim();
    // Stops listening and releases the lock; a later launch becomes primary.
    void release();
    bool isListening() const;
    // Why the last claim failed, in Korean; empty after any other outcome.
    QString failureDescription() const;

    // "org.glimmerpad.Glimmerpad-" followed by 16 hex digits of the root's digest.
    static QString key(const QString& dataRoot);
    // The data root as written on disk: symbolic links resolved when it
    // exists, cleaned and absolute otherwise.
    static QString canonicalRoot(const QString& dataRoot);

    // The folder for the lock and the socket: the session's runtime folder
    // when it is private, else "Glimmerpad/instance" in the user's cache
    // folder (created 0700), never the shared temporary folder, where any
    // user could take the predictable names first. Empty when neither is
    // available.
    static QString defaultDirectory();
    // Whether `path` is a real folder (not a symbolic link) owned by this
    // process's user that no other user may enter or change.
    static bool isPrivateFolder(const QString& path);

signals:
    void reopenRequested();

private:
    enum class Answer { reopened, none, foreign };
    enum class Failure { none, noPrivateFolder, foreignSocket, noAnswer };
    Answer askPrimary();
    void listen();

    QString runtimeDirectory_;
    QString key_;
    std::unique_ptr<InstanceFolder> folder_;
    std::unique_ptr<QLockFile> lock_;
    InstanceServer* server_ = nullptr;
    Failure failure_ = Failure::none;
};

}  // namespace glimmerpad

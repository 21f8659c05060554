#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace glimmerpad {

// One running application per user and data root: a lock file and a local
// socket in the runtime folder, both named after the application identifier
// and a digest of the canonical data root. A second launch asks the first to
// reopen and leaves. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { primary, secondary, failed };

    SingleInstance(QString runtimeDirectory, const QString& dataRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (primary), or asks the running instance to
    // reopen (secondary: the request was delivered). `failed` when neither
    // worked within a few seconds.
    Role claim();
    // Stops listening and releases the lock; a later launch becomes primary.
    void release();

    // "org.glimmerpad.Glimmerpad-" followed by 16 hex digits of the root's digest.
    static QString key(const QString& dataRoot);
    // The data root as written on disk: symbolic links resolved when it
    // exists, cleaned and absolute otherwise.
    static QString canonicalRoot(const QString& dataRoot);

signals:
    void reopenRequested();

private:
    bool askPrimary();

    QString runtimeDirectory_;
    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace glimmerpad

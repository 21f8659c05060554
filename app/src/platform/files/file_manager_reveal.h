#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace glimmerpad {

// Shows files and folders in the desktop's file manager, selected where the
// file manager can do that: the FileManager1 D-Bus interface's ShowItems. The
// call is asynchronous; when it fails, or has no answer within the time
// limit, the parent folders are opened instead through the desktop's URL
// handler. Used on the GUI thread; the object must outlive its pending calls.
class FileManagerReveal : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.FileManager1");

    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString service = serviceName;  // tests own a name of their own
        std::chrono::milliseconds limit{3000};
        std::function<bool(const QUrl&)> openUrl;  // default: QDesktopServices::openUrl
    };

    explicit FileManagerReveal(QObject* parent = nullptr);
    explicit FileManagerReveal(Options options, QObject* parent = nullptr);

    // Local files only; other URLs are left out. Nothing happens for none.
    void reveal(const QList<QUrl>& urls);
    // The reveal action as the model takes it.
    std::function<void(const QList<QUrl>&)> action();

signals:
    // After each reveal: whether the file manager took it (false: the parent
    // folders were opened instead).
    void finished(bool shownByFileManager);

private:
    void openParents(const QList<QUrl>& urls);

    Options options_;
};

}  // namespace glimmerpad

/*
 * Asks the desktop's file manager over D-Bus to show local files, and opens their parent folders
 * when that does not work. reveal() filters the URLs and sends one asynchronous call. A good reply
 * ends in finished(true); an error reply or a missing bus connection leads through openParents()
 * to finished(false). A request with no local file emits nothing.
 */
#include "platform/files/file_manager_reveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

namespace glimmerpad {

FileManagerReveal::FileManagerReveal(QObject* parent) : FileManagerReveal(Options(), parent) {}

FileManagerReveal::FileManagerReveal(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::function<void(const QList<QUrl>&)> FileManagerReveal::action() {
    // The guarded pointer lets the returned action outlive this object: calling it afterwards does
    // nothing.
    return [self = QPointer<FileManagerReveal>(this)](const QList<QUrl>& urls) {
        if (self) self->reveal(urls);
    };
}

void FileManagerReveal::reveal(const QList<QUrl>& given) {
    QList<QUrl> urls;
    QStringList uris;
    for (const QUrl& url : given) {
        if (!url.isLocalFile()) continue;
        urls.append(url);
        uris.append(QString::fromUtf8(url.toEncoded()));
    }
    if (urls.isEmpty()) return;
    if (!options_.bus.isConnected()) {
        // Here finished(false) is emitted before reveal() returns; on the D-Bus path the signal
        // comes later, from the event loop.
        openParents(urls);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(options_.service, objectPath, interfaceName, QStringLiteral("ShowItems"));
    call << uris << QString();
    // The call's own timeout is the limit: past it the reply is an error.
    auto* watcher = new QDBusPendingCallWatcher(options_.bus.asyncCall(call, int(options_.limit.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, urls](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            openParents(urls);
            return;
        }
        emit finished(true);
    });
}

// Files in /a, /a and /b open /a once, then /b. The result of openUrl is not looked at, so
// finished(false) does not tell whether a folder appeared.
void FileManagerReveal::openParents(const QList<QUrl>& urls) {
    QStringList opened;
    for (const QUrl& url : urls) {
        const QString parent = QFileInfo(url.toLocalFile()).absolutePath();
        if (opened.contains(parent)) continue;
        opened.append(parent);
        options_.openUrl(QUrl::fromLocalFile(parent));
    }
    emit finished(false);
}

}  // namespace glimmerpad

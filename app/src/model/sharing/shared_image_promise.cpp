/*
 * Answers a drag's data requests late: PromisedMimeData asks deliver(), which waits in file() for
 * the background rendering and builds the bytes inside the check hook. Failures end in refuse(),
 * which marks the promise as refused, removes the rendered file and reports the text once. The
 * flags handedOut_ and refused_ then decide whether finish() reports a delivery and whether the
 * destructor still has a file to remove.
 */
#include "model/sharing/shared_image_promise.h"

#include "model/common/error_text.h"
#include "util/fs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <limits>

namespace glimmerpad {

namespace {

// What a drag carries: the two types, fetched from the promise only when a
// receiver asks.
class PromisedMimeData final : public QMimeData {
public:
    explicit PromisedMimeData(std::shared_ptr<SharedImagePromise> promise) : promise_(std::move(promise)) {}

    QStringList formats() const override { return {SharedImagePromise::uriListType, SharedImagePromise::pngType}; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (const std::optional<QByteArray> bytes = promise_->deliver(mimeType)) return *bytes;
        return {};
    }

private:
    std::shared_ptr<SharedImagePromise> promise_;
};

// Removes the file and its own folder (made for this one drag).
void removeRendered(const QString& path) {
    QFile::remove(path);
    // rmdir removes only an empty folder, so the file has to go first.
    QDir().rmdir(QFileInfo(path).absolutePath());
}

}  // namespace

SharedImagePromise::SharedImagePromise(QString fileName, QFuture<Rendered> rendering, Hooks hooks)
    : fileName_(std::move(fileName)), rendering_(std::move(rendering)), hooks_(std::move(hooks)) {}

SharedImagePromise::~SharedImagePromise() {
    // A file nobody received is of no use; one handed out stays for the
    // receiver, which may copy it after the drop, until the cache is swept.
    if (handedOut_ || refused_) return;
    // The continuation uses nothing of this object, so it can run after the promise is gone, and
    // destruction does not wait for an unfinished rendering.
    rendering_.then([](const Rendered& rendered) {
        if (rendered.path) removeRendered(*rendered.path);
    });
}

QMimeData* SharedImagePromise::makeMimeData() { return new PromisedMimeData(shared_from_this()); }

std::optional<QString> SharedImagePromise::file() {
    if (refused_) return std::nullopt;
    rendering_.waitForFinished();
    const Rendered rendered = rendering_.result();
    if (!rendered.path) {
        refuse(rendered.error);
        return std::nullopt;
    }
    return rendered.path;
}

std::optional<QByteArray> SharedImagePromise::deliver(const QString& mimeType) {
    if (mimeType != uriListType && mimeType != pngType) return std::nullopt;
    const std::optional<QString> path = file();
    if (!path) return std::nullopt;
    QByteArray bytes;
    try {
        // The closure fills the local bytes by reference, so it has to run before check returns. A
        // throw from check, from opening or from reading ends in the same catch.
        hooks_.check([&] {
            if (mimeType == uriListType) {
                bytes = QUrl::fromLocalFile(*path).toEncoded() + "\r\n";
            } else {
                const quillstone::UniqueFd fd = quillstone::openRegularForReading(*path);
                bytes = quillstone::readAtMost(fd.get(), std::numeric_limits<int>::max() - 1);
            }
        });
    } catch (...) {
        refuse(currentErrorText());
        return std::nullopt;
    }
    handedOut_ = true;
    return bytes;
}

void SharedImagePromise::finish(Qt::DropAction action) {
    // Only the first call counts, so a delivery is reported at most once.
    if (finished_) return;
    finished_ = true;
    if (action == Qt::CopyAction && handedOut_ && !refused_ && hooks_.delivered) hooks_.delivered();
}

void SharedImagePromise::refuse(const QString& error) {
    if (refused_) return;
    // Set before the failed hook runs, so a request made from inside the hook already gets nothing
    // and cannot report again.
    refused_ = true;
    // Both callers have waited for the rendering by now, so result() does not block.
    if (rendering_.isFinished()) {
        if (const std::optional<QString>& path = rendering_.result().path) removeRendered(*path);
    }
    if (hooks_.failed) hooks_.failed(error);
}

}  // namespace glimmerpad

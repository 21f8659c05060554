#pragma once

#include "sharing/publish_check.h"

#include <QFuture>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace glimmerpad {

// One drag of a capture's shared image out of the program.
//
// X11 has no file promises, so the PNG is rendered as soon as the drag starts,
// off the GUI thread, into a fresh private cache folder. The drop target gets
// the file (as "text/uri-list") or its bytes (as "image/png") only when it asks
// for them: the request waits for the file and hands it out under `check`
// (the library is still the same, no other output runs, the item reads as it
// did when the drag began). A refused or failed request hands out nothing,
// deletes the file and reports through `failed`; every later request then
// gets nothing either.
//
// GUI thread only. The data objects keep the promise alive as long as a drag
// holds them.
class SharedImagePromise : public std::enable_shared_from_this<SharedImagePromise> {
public:
    // What the rendering gave: the finished file's path, or the Korean text of
    // its failure.
    struct Rendered {
        std::optional<QString> path;
        QString error;
    };
    struct Hooks {
        // Runs the hand-out (the argument) only while the drag's item still may
        // be handed out; throws otherwise.
        quillstone::PublishCheck check;
        // A refusal or a failure, with its text.
        std::function<void(const QString& error)> failed;
        // The drop was accepted and the file had been handed out.
        std::function<void()> delivered;
    };

    static inline const QString uriListType = QStringLiteral("text/uri-list");
    static inline const QString pngType = QStringLiteral("image/png");

    SharedImagePromise(QString fileName, QFuture<Rendered> rendering, Hooks hooks);
    ~SharedImagePromise();
    SharedImagePromise(const SharedImagePromise&) = delete;
    SharedImagePromise& operator=(const SharedImagePromise&) = delete;

    // The name the receiver is offered: "캡처 N.png".
    const QString& fileName() const { return fileName_; }

    // A new data object for QDrag offering the two types; it holds this
    // promise. The caller owns it (QDrag::setMimeData takes it over).
    QMimeData* makeMimeData();

    // The drag ended with `action` (what QDrag::exec returned): a copy whose
    // file was handed out is reported as saved.
    void finish(Qt::DropAction action);

    // The data of `mimeType` as a receiver gets it: the file's URL list or its
    // PNG bytes, or nothing when refused. Waits for the rendering.
    std::optional<QByteArray> deliver(const QString& mimeType);

    // Waits for the rendering; the file's path while it may still be handed out.
    std::optional<QString> file();

private:
    void refuse(const QString& error);

    QString fileName_;
    QFuture<Rendered> rendering_;
    Hooks hooks_;
    bool refused_ = false;
    bool handedOut_ = false;
    bool finished_ = false;
};

}  // namespace glimmerpad

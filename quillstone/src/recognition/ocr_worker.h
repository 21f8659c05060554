#pragma once

#include "recognition/ocr_source.h"
#include "recognition/visible_text.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <stop_token>

namespace quillstone {

class CaptureStorage;
class OCRStore;
class TextRecognizing;

// Composites a scene onto the bytes of an original and gives the PNG
// (AnnotationRenderer::png unless a test puts something else in).
using OCRSceneRenderer = std::function<QByteArray(const QByteArray& original, const AnnotationScene& scene)>;

// What recognition reads of a scene: its crop, without any mark, so that the
// capture reads as taken and no mark changes how the words beside it read.
// The words a privacy mark hides are left out of what was read afterwards
// (visibleText), and the words written with the text tool are added as typed
// (writtenText).
AnnotationScene recognitionScene(const AnnotationScene& scene);

// The image that recognition reads for `source`: the original with the
// recognitionScene() of its annotations. Reads the stored
// original once, checks those bytes against the asset record (a PNG the image
// store accepts, with the recorded digest, byte count, width and height) and
// renders exactly those bytes (`render` is handed the recognition scene); then reads the item's source again and fails
// with StoreError::staleRevision when its key changed meanwhile. Throws
// ImageStorageError (invalidID, missingFile, invalidImage, hashMismatch), file
// read errors, the renderer's errors and the store's errors.
QByteArray renderOCRSource(const CaptureStorage& storage, const OCRSource& source, const OCRStore& store,
                           const OCRSceneRenderer& render);

// Recognises one item at a time on its own thread. It never reports errors:
// every outcome is written to the item's row, which the controller reads back.
//   - nothing written: stopped before starting, the item has a row already,
//     or its source changed between reading it and opening the row;
//   - a failed row "sourceUnreadable": the item's annotations cannot be read;
//   - no row: the run was stopped, or ended in a cancellation, after it
//     opened its row (a row the user cancelled meanwhile stays cancelled);
//   - a failed row "recognitionFailed": any other failure after the row was
//     opened (image file, rendering, recogniser, text over 2 MiB, a change
//     of the source before the result was stored);
//   - a ready row: the visibleText() of the recognition followed by the
//     writtenText() of the item's annotations, the languages and the engine
//     revision. The words under a privacy mark are never stored.
class OCRWorker {
public:
    OCRWorker(OCRStore& store, const CaptureStorage& storage, TextRecognizing& recognizer,
              OCRSceneRenderer render = {});
    // Waits for a running recognition to end; stop it first.
    ~OCRWorker();
    OCRWorker(const OCRWorker&) = delete;
    OCRWorker& operator=(const OCRWorker&) = delete;

    // The worker's thread runs with at least this niceness, below the
    // application's other work.
    static constexpr int kBackgroundNiceness = 10;

    // The languages every recognition asks for, in this order.
    static QStringList preferredLanguages();

    // Recognises the item on the worker's thread. While another recognition
    // is in progress it does nothing and the returned future is already
    // finished. A stop request ends the run at its next step, or inside the
    // recogniser.
    QFuture<void> process(const QString& itemID, std::stop_token stop);

    bool isRunning() const { return running_.load(); }

private:
    void run(const QString& itemID, std::stop_token stop);

    OCRStore& store_;
    const CaptureStorage& storage_;
    TextRecognizing& recognizer_;
    OCRSceneRenderer render_;
    std::atomic<bool> running_{false};
    QThreadPool thread_;
};

}  // namespace quillstone

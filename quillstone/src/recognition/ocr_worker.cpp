/*
 * Recognises the text of one stored item on a private thread and leaves the outcome in the store.
 * process() claims the worker through an atomic flag and queues run(), which loads the source,
 * opens a record, renders the picture, passes it to the recogniser and then finishes, fails or
 * interrupts that record. Exceptions from these steps end inside run(), so the returned future
 * tells only that the run is over.
 */
#include "recognition/ocr_worker.h"

#include "annotation/annotation_renderer.h"
#include "recognition/ocr_store.h"
#include "recognition/text_recognizing.h"
#include "storage/capture_storage.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "util/background_thread.h"
#include "util/fs.h"

#include <QPromise>

#include <sys/resource.h>

#include <cerrno>

#include <algorithm>
#include <memory>

namespace quillstone {

namespace {

// Lowers the calling thread's scheduling priority to a niceness of at least
// kBackgroundNiceness (on Linux the niceness is per thread). A thread priority
// through Qt changes nothing under the normal scheduling policy.
void runInBackground() {
    becomeBackgroundThread();
    // A niceness of -1 is a valid result of getpriority, so only errno, cleared first, tells it
    // from a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    // The niceness is only ever raised: a thread already at 15 stays there, as lowering it
    // normally needs extra rights.
    if (errno == 0 && current < OCRWorker::kBackgroundNiceness)
        ::setpriority(PRIO_PROCESS, 0, OCRWorker::kBackgroundNiceness);
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

// The bytes of the stored original, checked against its record.
QByteArray readVerifiedOriginal(const CaptureStorage& storage, const ImageAsset& asset) {
    const QString path = storage.originalPath(asset.id);
    switch (entryKind(path)) {
    case EntryKind::none: throw ImageStorageError(ImageStorageError::Code::missingFile);
    case EntryKind::file: break;
    default: throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    }
    QByteArray bytes = imagefiles::readBounded(path);
    const ImageAsset found = CaptureStorage::inspect(bytes, asset.id);
    if (found.sha256 != asset.sha256 || found.byteCount != asset.byteCount || found.width != asset.width ||
        found.height != asset.height)
        throw ImageStorageError(ImageStorageError::Code::hashMismatch);
    return bytes;
}

}  // namespace

AnnotationScene recognitionScene(const AnnotationScene& scene) {
    AnnotationScene read = scene;
    read.objects.clear();
    return read;
}

QByteArray renderOCRSource(const CaptureStorage& storage, const OCRSource& source, const OCRStore& store,
                           const OCRSceneRenderer& render) {
    const QByteArray original = readVerifiedOriginal(storage, source.asset);
    const AnnotationScene scene = recognitionScene(source.scene);
    QByteArray png = render ? render(original, scene) : AnnotationRenderer::png(original, scene);
    // An edit made while rendering changes the key; comparing here catches it before any time goes
    // into recognition.
    if (store.ocrSource(source.itemID).key != source.key) throw StoreError(StoreError::Code::staleRevision);
    return png;
}

OCRWorker::OCRWorker(OCRStore& store, const CaptureStorage& storage, TextRecognizing& recognizer,
                     OCRSceneRenderer render)
    : store_(store), storage_(storage), recognizer_(recognizer), render_(std::move(render)) {
    thread_.setMaxThreadCount(1);
}

OCRWorker::~OCRWorker() { thread_.waitForDone(); }

QStringList OCRWorker::preferredLanguages() { return {QStringLiteral("ko-KR"), QStringLiteral("en-US")}; }

QFuture<void> OCRWorker::process(const QString& itemID, std::stop_token stop) {
    // The exchange tests and claims in one step: of two simultaneous callers only one sees false
    // and goes on.
    if (running_.exchange(true)) return QtFuture::makeReadyFuture();
    // The pool holds the task as a copyable function, while a QPromise can only be moved, so the
    // promise is shared.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    thread_.start([this, itemID, stop, promise] {
        // Recognition is background work: it yields to what the user does.
        runInBackground();
        run(itemID, stop);
        // Cleared before the promise finishes, so that a caller woken by the future can start the
        // next item without being turned away.
        running_ = false;
        promise->finish();
    });
    return future;
}

void OCRWorker::run(const QString& itemID, std::stop_token stop) {
    if (stop.stop_requested()) return;
    OCRSource source;
    try {
        source = store_.ocrSource(itemID);
    } catch (...) {
        // No record is open yet, so the failure is noted by item. A second failure is swallowed,
        // because an exception leaving run() would skip clearing running_ and finishing the
        // promise.
        try {
            store_.failUnreadableOCR(itemID);
        } catch (...) {
        }
        return;
    }
    OCRRecord record;
    try {
        record = store_.beginOCR(source);
    } catch (...) {
        return;
    }
    bool cancelled = false;
    try {
        const QByteArray png = renderOCRSource(storage_, source, store_, render_);
        throwIfStopped(stop);
        OCRRecognition recognition = recognizer_.recognize(png, preferredLanguages(), stop);
        throwIfStopped(stop);
        QStringList lines = writtenText(source.scene);
        // The recognised text goes before the typed words, and an empty reading adds no blank
        // line: "Total" read and "ok" typed give two lines, an empty reading gives just "ok".
        if (const QString read = visibleText(recognition, source.scene, png); !read.isEmpty()) lines.prepend(read);
        recognition.text = lines.join(QLatin1Char('\n'));
        recognition.lines.clear();
        store_.finishOCR(record, recognition);
        return;
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (...) {
    }
    // A cancellation, or any failure once a stop was asked for, leaves no row
    // (unless the user's cancel already turned it cancelled); every other
    // failure marks this run's row failed.
    try {
        if (cancelled || stop.stop_requested())
            store_.interruptOCR(record);
        else
            store_.failOCR(record, false);
    } catch (...) {
    }
}

}  // namespace quillstone

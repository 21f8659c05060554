#include "recognition/ocr_worker.h"

#include "recognition/ocr_store.h"
#include "recognition/text_recognition_error.h"
#include "recognition/text_recognizing.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QThread>

#include <memory>

namespace quillstone {

namespace {

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw Cancelled();
}

[[noreturn]] void differsFromRecord() { throw TextRecognitionError(TextRecognitionError::Code::invalidImage); }

// The bytes of the stored original, checked against its record.
QByteArray readVerifiedOriginal(const QString& assetsRoot, const OCRImage& image) {
    if (!isCanonicalUuid(image.id)) differsFromRecord();
    const QString path = assetsRoot + QStringLiteral("/originals/") + image.id + QStringLiteral(".png");
    const UniqueFd fd = openRegularForReading(path);
    const QByteArray bytes = readAtMost(fd.get(), image.byteCount);
    if (bytes.size() != image.byteCount || Sha256::hex(bytes) != image.sha256) differsFromRecord();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() != image.width || size.height() != image.height) differsFromRecord();
    return bytes;
}

}  // namespace

QByteArray renderOCRSource(const QString& assetsRoot, const OCRSource& source, const OCRStore& store,
                           const OCRSceneRenderer& render) {
    const QByteArray original = readVerifiedOriginal(assetsRoot, source.image);
    QByteArray png = render(original, source);
    if (store.ocrSource(source.itemID).key != source.key) throw StoreError(StoreError::Code::staleRevision);
    return png;
}

OCRWorker::OCRWorker(OCRStore& store, QString assetsRoot, TextRecognizing& recognizer, OCRSceneRenderer render)
    : store_(store), assetsRoot_(std::move(assetsRoot)), recognizer_(recognizer), render_(std::move(render)) {
    thread_.setMaxThreadCount(1);
}

OCRWorker::~OCRWorker() { thread_.waitForDone(); }

QStringList OCRWorker::preferredLanguages() { return {QStringLiteral("ko-KR"), QStringLiteral("en-US")}; }

QFuture<void> OCRWorker::process(const QString& itemID, std::stop_token stop) {
    if (running_.exchange(true)) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    thread_.start([this, itemID, stop, promise] {
        // Recognition is background work: it yields to what the user does.
        QThread::currentThread()->setPriority(QThread::LowPriority);
        run(itemID, stop);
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
    try {
        const QByteArray png = renderOCRSource(assetsRoot_, source, store_, render_);
        throwIfStopped(stop);
        const OCRRecognition recognition = recognizer_.recognize(png, preferredLanguages(), stop);
        throwIfStopped(stop);
        store_.finishOCR(record, recognition);
    } catch (...) {
        try {
            if (stop.stop_requested())
                store_.interruptOCR(record);
            else
                store_.failOCR(record, false);
        } catch (...) {
        }
    }
}

}  // namespace quillstone

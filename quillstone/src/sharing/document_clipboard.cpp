/*
 * Turns a document, an image or a note into one pasteboard item and writes that item under a
 * publish check. Calls pass through layers: the functions taking library objects pick the check
 * that fits their source, the writers of plain values fill the item, and publish performs the
 * write. Because the item is filled before the check runs, rendering stays outside it.
 */
#include "sharing/document_clipboard.h"

#include "sharing/document_drawing.h"
#include "sharing/document_rtf.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/fs.h"

namespace quillstone {

DocumentClipboard::Representations DocumentClipboard::representations(const DocumentBody& document,
                                                                      std::stop_token stop) {
    // Only the RTF and HTML renderings take the stop request; the plain text names images by
    // number and holds none of their bytes.
    return Representations{documentRtf(document, stop), document.htmlBytes(stop), document.plainText()};
}

void DocumentClipboard::publish(const PasteboardItem& item, Pasteboard& pasteboard, const PublishCheck& check,
                                std::stop_token stop) {
    check([&] {
        checkStop(stop);
        // A false return becomes an exception, so a failed write reaches the caller the same way
        // as a stop.
        if (!pasteboard.write(item)) throw DocumentError(DocumentError::Code::writingFailed);
    });
}

void DocumentClipboard::writeDocument(const DocumentBody& document, Pasteboard& pasteboard, const PublishCheck& check,
                                      std::stop_token stop) {
    const Representations forms = representations(document, stop);
    PasteboardItem item;
    item.set(rtfType, forms.rtf);
    item.set(htmlType, forms.html);
    item.set(textType, forms.text.toUtf8());
    publish(item, pasteboard, check, stop);
}

void DocumentClipboard::writePng(const QByteArray& png, Pasteboard& pasteboard, const PublishCheck& check,
                                 std::stop_token stop) {
    PasteboardItem item;
    item.set(pngType, png);
    publish(item, pasteboard, check, stop);
}

void DocumentClipboard::writeText(const QString& text, Pasteboard& pasteboard, const PublishCheck& check) {
    PasteboardItem item;
    item.set(textType, text.toUtf8());
    // An empty stop token never reports a request, so the stop test in publish has no effect for
    // text.
    publish(item, pasteboard, check, {});
}

void DocumentClipboard::write(const SharingDocument& document, NotebookStore& store, Pasteboard& pasteboard,
                              std::stop_token stop) {
    writeDocument(document.body(), pasteboard, snapshotCheck(store, document.snapshot), stop);
}

void DocumentClipboard::writeCombinedImage(const QByteArray& png, const SharingDocument& document, NotebookStore& store,
                                           Pasteboard& pasteboard, std::stop_token stop) {
    writePng(png, pasteboard, snapshotCheck(store, document.snapshot), stop);
}

void DocumentClipboard::writeImage(const QByteArray& png, const SharingSource& source, NotebookStore& store,
                                   Pasteboard& pasteboard) {
    writePng(png, pasteboard, imageCheck(store, source), {});
}

void DocumentClipboard::writeImage(const QString& itemID, const CaptureStorage& storage, Pasteboard& pasteboard) {
    // Read before the image is prepared, so that an image changed during preparation differs from
    // this reading and is refused. Read afterwards, the new state would be compared with itself
    // while the bytes still showed the old image.
    const SharingSource source = sharingSource(storage.store(), itemID);
    const PreparedSharingItem prepared = prepareSharing(storage, itemID);
    if (!prepared.png) throw StoreError(StoreError::Code::missingImage);
    writePng(*prepared.png, pasteboard, imageCheck(storage.store(), source), {});
}

void DocumentClipboard::writeNote(const QString& itemID, NotebookStore& store, Pasteboard& pasteboard) {
    const SharingSource source = sharingSource(store, itemID);
    // The whole source is compared here, not just the image, because imageCheck would let an
    // edited note pass and the note is what is copied.
    writeText(source.note(), pasteboard, sourceCheck(store, source));
}

}  // namespace quillstone

#pragma once

#include "sharing/document_body.h"
#include "sharing/sharing_document.h"
#include "sharing/pasteboard.h"
#include "sharing/publish_check.h"

#include <QByteArray>
#include <QString>
#include <stop_token>

namespace quillstone {

class CaptureStorage;
class NotebookStore;

// Puts a document, a combined image, one image or one note on the clipboard.
// Every writer builds the complete item first, then, under the publish check,
// checks for a stop request and writes the item in one call. A refused, stale
// or stopped copy leaves the clipboard as it was.
class DocumentClipboard {
public:
    static inline const QString rtfType = QStringLiteral("text/rtf");
    static inline const QString htmlType = QStringLiteral("text/html");
    static inline const QString textType = QStringLiteral("text/plain");
    static inline const QString pngType = QStringLiteral("image/png");

    // The three renderings of one document, built together.
    struct Representations {
        QByteArray rtf;
        QByteArray html;  // UTF-8
        QString text;
    };

    static Representations representations(const DocumentBody& document, std::stop_token stop = {});

    // One item with the RTF, the HTML and the plain text (UTF-8) of a document.
    static void writeDocument(const DocumentBody& document, Pasteboard& pasteboard, const PublishCheck& check,
                              std::stop_token stop = {});
    // One item with PNG bytes (a combined image or one item's image).
    static void writePng(const QByteArray& png, Pasteboard& pasteboard, const PublishCheck& check,
                         std::stop_token stop = {});
    // One item with a plain text.
    static void writeText(const QString& text, Pasteboard& pasteboard, const PublishCheck& check);

    // ---- The library's outputs, each re-read and compared before the write.
    // A work as a document (StoreError::staleRevision when it changed).
    static void write(const SharingDocument& document, NotebookStore& store, Pasteboard& pasteboard,
                      std::stop_token stop = {});
    // A work as one combined image rendered from `document`.
    static void writeCombinedImage(const QByteArray& png, const SharingDocument& document, NotebookStore& store,
                                   Pasteboard& pasteboard, std::stop_token stop = {});
    // An item's image already rendered from `source` (refused only when the
    // image changed since, not for a note edited meanwhile).
    static void writeImage(const QByteArray& png, const SharingSource& source, NotebookStore& store,
                           Pasteboard& pasteboard);
    // An item's image, rendered here (StoreError::missingImage without one).
    static void writeImage(const QString& itemID, const CaptureStorage& storage, Pasteboard& pasteboard);
    // An item's shareable note.
    static void writeNote(const QString& itemID, NotebookStore& store, Pasteboard& pasteboard);

    // Writes an item built beforehand (off the GUI thread, say) under `check`,
    // after a last look at `stop`.
    static void publish(const PasteboardItem& item, Pasteboard& pasteboard, const PublishCheck& check,
                        std::stop_token stop);
};

}  // namespace quillstone

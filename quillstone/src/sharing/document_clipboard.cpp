#include "sharing/document_clipboard.h"

#include "sharing/document_drawing.h"
#include "sharing/document_error.h"
#include "sharing/document_rtf.h"

namespace quillstone {

DocumentClipboard::Representations DocumentClipboard::representations(const DocumentBody& document,
                                                                      std::stop_token stop) {
    return Representations{documentRtf(document, stop), document.htmlBytes(stop), document.plainText()};
}

void DocumentClipboard::publish(const PasteboardItem& item, Pasteboard& pasteboard, const PublishCheck& check,
                                std::stop_token stop) {
    check([&] {
        checkStop(stop);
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
    publish(item, pasteboard, check, {});
}

}  // namespace quillstone

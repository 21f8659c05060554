#pragma once

#include "sharing/document_body.h"
#include "sharing/sharing_document.h"
#include "sharing/publish_check.h"

#include <QString>
#include <QUrl>
#include <array>
#include <optional>
#include <stop_token>

namespace quillstone {

class NotebookStore;

// Writes a prepared document to a place the user chose, in one of five forms.
class DocumentFileExport {
public:
    // In menu order. The raw value is the file-name extension too.
    enum class Format { html, rtf, pdf, zip, folder };
    static constexpr std::array<Format, 5> allFormats{Format::html, Format::rtf, Format::pdf, Format::zip,
                                                      Format::folder};

    static QString rawValue(Format format);
    static std::optional<Format> formatFromRawValue(const QString& raw);
    // The menu and panel title: "웹 문서 (HTML)", "이미지 포함 문서 (RTF)", "PDF 문서",
    // "이미지·메모 묶음 (ZIP)", "이미지·메모 폴더".
    static QString title(Format format);

    // Writes `document` at `target`, which must be a free name in an existing
    // folder. The folder form is the folder bundle itself. Every other form is
    // written as "output.<raw value>" inside a hidden ".glimmerpad-file-<UUID>"
    // folder (mode 0700) beside the target; the ZIP holds the bundle under the
    // top folder "glimmerpad". The output and its staging folder are
    // synchronised, and then, under `check`, the output is moved onto the
    // target in one step that never replaces anything. A failure or a stop
    // leaves neither target nor staging folder.
    static void write(const DocumentBody& document, Format format, const QUrl& target, const PublishCheck& check,
                      std::stop_token stop = {});

    // Writes a prepared document, revealed only while the work still reads as
    // the document's snapshot (StoreError::staleRevision otherwise).
    static void write(const SharingDocument& document, Format format, const QUrl& target, NotebookStore& store,
                      std::stop_token stop = {});
};

}  // namespace quillstone

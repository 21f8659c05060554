/*
 * Writes a document in one of five formats. The folder format goes to writeDocumentBundle; the
 * other four each produce one output file in a staging folder beside the target and then share the
 * same ending: file mode, directory sync and the reveal under the publish check. The raw value of
 * a format serves as the staged file's extension, and formatFromRawValue inverts the same mapping.
 */
#include "sharing/document_file_export.h"

#include "sharing/document_bundle.h"
#include "sharing/document_drawing.h"
#include "sharing/document_pdf.h"
#include "sharing/document_rtf.h"
#include "sharing/output_files.h"
#include "sharing/zip_archive.h"
#include "util/document_error.h"
#include "util/file_access.h"
#include "util/fs.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillstone {

namespace {

void writePdfFile(const DocumentBody& document, const QString& path, std::stop_token stop) {
    // O_EXCL with O_CREAT turns an existing name into an error, a symbolic link included. The
    // umask narrows 0666.
    const int raw = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666);
    if (raw < 0) throw FileError(FileError::Code::io, errno);
    UniqueFd fd(raw);
    {
        // QFile only borrows the descriptor: DontCloseHandle leaves the closing to UniqueFd, which
        // still needs it for the sync after this scope. The flush has to come before that sync,
        // since syncFd cannot see bytes waiting in QFile's own buffer.
        QFile file;
        if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            throw DocumentError(DocumentError::Code::writingFailed);
        writeDocumentPdf(document, file, stop);
        if (!file.flush() || file.error() != QFileDevice::NoError)
            throw DocumentError(DocumentError::Code::writingFailed);
    }
    syncFd(fd.get());
}

}  // namespace

QString DocumentFileExport::rawValue(Format format) {
    switch (format) {
    case Format::html: return QStringLiteral("html");
    case Format::rtf: return QStringLiteral("rtf");
    case Format::pdf: return QStringLiteral("pdf");
    case Format::zip: return QStringLiteral("zip");
    case Format::folder: return QStringLiteral("folder");
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler that
    // warns about unhandled enumerators points here when a format is added.
    return {};
}

std::optional<DocumentFileExport::Format> DocumentFileExport::formatFromRawValue(const QString& raw) {
    // Searching through rawValue keeps both directions in step, provided a new format is also
    // added to allFormats. The comparison is case-sensitive: "pdf" is found, "PDF" gives nullopt.
    for (const Format format : allFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

QString DocumentFileExport::title(Format format) {
    switch (format) {
    case Format::html: return QStringLiteral("웹 문서 (HTML)");
    case Format::rtf: return QStringLiteral("이미지 포함 문서 (RTF)");
    case Format::pdf: return QStringLiteral("PDF 문서");
    case Format::zip: return QStringLiteral("이미지·메모 묶음 (ZIP)");
    case Format::folder: return QStringLiteral("이미지·메모 폴더");
    }
    return {};
}

void DocumentFileExport::write(const DocumentBody& document, Format format, const QUrl& target,
                               const PublishCheck& check, std::stop_token stop) {
    checkStop(stop);
    if (format == Format::folder) {
        writeDocumentBundle(document, target, check, stop);
        return;
    }
    const QString path = freeTargetPath(target);
    StagingFolder staging(parentFolder(path), QStringLiteral(".glimmerpad-file-"));
    const QString output = staging.filePath(QStringLiteral("output.") + rawValue(format));
    switch (format) {
    case Format::html: writeNewFile(output, document.htmlBytes(stop)); break;
    case Format::rtf: writeNewFile(output, documentRtf(document, stop)); break;
    case Format::pdf: writePdfFile(document, output, stop); break;
    case Format::zip: {
        // The folder bundle under one top folder, archived from the same bytes
        // a bundle writer writes.
        const QString top = QStringLiteral("glimmerpad/");
        // Both folders are listed ahead of the files they contain, with no bytes of their own.
        // Each bundle path then gets the top folder in front, so "notes.md" becomes
        // "glimmerpad/notes.md".
        std::vector<ZipEntry> entries{{top, {}}, {top + QStringLiteral("images/"), {}}};
        for (auto& [name, bytes] : document.bundleFiles(stop)) entries.push_back({top + name, std::move(bytes)});
        writeZipArchive(entries, output, stop);
        // The archive writer is given a path, not a descriptor, so its output is synchronised by
        // name once it is finished.
        syncFile(output, stop);
        break;
    }
    // The folder format has returned above; this case only completes the switch.
    case Format::folder: break;
    }
    // Whatever wrote it (libzip stages through a private file), the file is
    // the person's to hand on.
    makeHandedOn(output);
    syncDirectory(staging.path());
    check([&] {
        checkStop(stop);
        revealAt(output, path);
    });
}

void DocumentFileExport::write(const SharingDocument& document, Format format, const QUrl& target,
                               NotebookStore& store, std::stop_token stop) {
    write(document.body(), format, target, snapshotCheck(store, document.snapshot), stop);
}

}  // namespace quillstone

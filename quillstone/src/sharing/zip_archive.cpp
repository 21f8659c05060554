#include "sharing/zip_archive.h"

#include "sharing/document_error.h"
#include "util/fs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <memory>
#include <vector>

namespace quillstone {

namespace {

struct ZipDiscard {
    void operator()(zip_t* archive) const {
        if (archive) zip_discard(archive);
    }
};

int cancelRequested(zip_t*, void* state) {
    return static_cast<std::stop_token*>(state)->stop_requested() ? 1 : 0;
}

[[noreturn]] void failed() { throw DocumentError(DocumentError::Code::writingFailed); }

}  // namespace

void writeZipArchive(const QString& folder, const QString& output, std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    const QString root = QDir::cleanPath(folder);
    const QString top = QFileInfo(root).fileName();

    // Entries in a fixed order: folders before their files, names sorted.
    struct Entry {
        QString name;
        QString path;  // empty for a folder
    };
    std::vector<Entry> entries{{top + QLatin1Char('/'), {}}};
    std::vector<QString> folders{root};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const QDir dir(folders[i]);
        const QString prefix = top + dir.absolutePath().mid(root.size()) + QLatin1Char('/');
        for (const QFileInfo& info :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            if (info.isSymLink()) failed();
            if (info.isDir()) {
                entries.push_back({prefix + info.fileName() + QLatin1Char('/'), {}});
                folders.push_back(info.absoluteFilePath());
            } else if (info.isFile()) {
                entries.push_back({prefix + info.fileName(), info.absoluteFilePath()});
            } else {
                failed();
            }
        }
    }

    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open(QFile::encodeName(output).constData(), ZIP_CREATE | ZIP_EXCL, &error));
    if (!archive) failed();
    zip_register_cancel_callback_with_state(archive.get(), cancelRequested, nullptr, &stop);

    for (const Entry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (entry.path.isEmpty()) {
            if (zip_dir_add(archive.get(), name.constData(), ZIP_FL_ENC_UTF_8) < 0) failed();
            continue;
        }
        zip_source_t* source = zip_source_file(archive.get(), QFile::encodeName(entry.path).constData(), 0, -1);
        if (!source) failed();
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            failed();
        }
        const bool png = entry.name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     png ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0)
            failed();
    }

    if (zip_close(archive.get()) != 0) {
        const bool cancelled = zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_CANCELLED;
        archive.reset();  // discards, removing libzip's temporary file
        QFile::remove(output);
        if (cancelled || stop.stop_requested()) throw Cancelled();
        failed();
    }
    archive.release();  // closed successfully: the handle is freed
}

}  // namespace quillstone

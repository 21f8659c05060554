/*
 * Writes a list of named byte arrays and folders as a new ZIP file through libzip. The loop only
 * registers the entries; the data is read, compressed and written when the archive is closed,
 * which is also where a stop request takes effect. Until that close succeeds, the owning pointer
 * discards the archive on every way out.
 */
#include "sharing/zip_archive.h"

#include "util/document_error.h"
#include "util/fs.h"

#include <QFile>
#include <zip.h>

#include <memory>

namespace quillstone {

namespace {

// The bound itself is stored: 1,048,576 bytes go in as they are, 1,048,575 bytes are deflated
// unless the name ends in .png.
constexpr qsizetype kLargestDeflatedFile = 1 << 20;

struct ZipDiscard {
    void operator()(zip_t* archive) const {
        if (archive) zip_discard(archive);
    }
};

// libzip calls this while closing, and a nonzero result aborts the write. The state is the stop
// token parameter of writeZipArchive, which outlives the archive handle.
int cancelRequested(zip_t*, void* state) {
    return static_cast<std::stop_token*>(state)->stop_requested() ? 1 : 0;
}

[[noreturn]] void failed() { throw DocumentError(DocumentError::Code::writingFailed); }

// Entries carry Unix modes so that an unpacking tool makes them readable by
// everyone and writable by their owner alone (libzip's default lets anyone write).
constexpr zip_uint32_t kFileMode = 0100644;
constexpr zip_uint32_t kFolderMode = 0040755;

// A negative index is the error result of the add call, so callers can pass that result straight
// in. ZIP keeps the Unix mode in the upper 16 bits of the attributes: 0100644 is 0x81A4 and
// becomes 0x81A40000.
void setUnixMode(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
    if (index < 0
        || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                            mode << 16) < 0)
        failed();
}

}  // namespace

void writeZipArchive(const std::vector<ZipEntry>& entries, const QString& output, std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    int error = 0;
    // The exclusive flag makes opening fail if the file exists, so the removal after a failed
    // close is not reached for a file that was already there.
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open(QFile::encodeName(output).constData(), ZIP_CREATE | ZIP_EXCL, &error));
    if (!archive) failed();
    zip_register_cancel_callback_with_state(archive.get(), cancelRequested, nullptr, &stop);

    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (entry.name.endsWith(QLatin1Char('/'))) {
            setUnixMode(archive.get(), zip_dir_add(archive.get(), name.constData(), ZIP_FL_ENC_UTF_8), kFolderMode);
            continue;
        }
        // The source reads the caller's bytes in place; they outlive the archive.
        zip_source_t* source = zip_source_buffer(archive.get(), entry.data.constData(),
                                                 static_cast<zip_uint64_t>(entry.data.size()), 0);
        if (!source) failed();
        const zip_int64_t index = zip_file_add(archive.get(), name.constData(), source, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source to the archive. After a failed one it still belongs to
        // this function and has to be freed here.
        if (index < 0) {
            zip_source_free(source);
            failed();
        }
        setUnixMode(archive.get(), index, kFileMode);
        const bool store = entry.name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                           || entry.data.size() >= kLargestDeflatedFile;
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                     store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0)
            failed();
    }

    if (zip_close(archive.get()) != 0) {
        // The error lives inside the archive, so it must be read before the reset. A failed close
        // also leaves the handle open, which is why it still needs discarding.
        const bool cancelled = zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_CANCELLED;
        archive.reset();  // discards, removing libzip's temporary file
        QFile::remove(output);
        if (cancelled || stop.stop_requested()) throw Cancelled();
        failed();
    }
    archive.release();  // closed successfully: the handle is freed
}

}  // namespace quillstone

#include "storage/capture_storage.h"

#include "store/notebook_store.h"

#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {

namespace {

[[noreturn]] void fail(ImageStorageError::Code code) { throw ImageStorageError(code); }

// The pixel size in a PNG's IHDR chunk, read without decoding; {0, 0} when the
// bytes do not start like a PNG.
pngcodec::Size headerSize(const QByteArray& bytes) {
    static const char kStart[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (bytes.size() < 24 || !bytes.startsWith(QByteArray::fromRawData(kStart, 16))) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    auto u32 = [](const unsigned char* q) {
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3]);
    };
    return {u32(p + 16), u32(p + 20)};
}

// Compares stored bytes with the record they should match. Bytes with the
// record's length, digest and header size are the very bytes that were
// inspected when the record was made, so they are accepted without decoding
// them again; anything else is inspected in full so that an undecodable file
// is told apart (invalidImage) from another image (hashMismatch).
void matchRecord(const QByteArray& bytes, const ImageAsset& expected) {
    if (bytes.size() == expected.byteCount) {
        const pngcodec::Size size = headerSize(bytes);
        if (size.width == expected.width && size.height == expected.height && Sha256::hex(bytes) == expected.sha256)
            return;
    }
    const ImageAsset actual = CaptureStorage::inspect(bytes, expected.id);
    if (actual.sha256 != expected.sha256 || actual.width != expected.width || actual.height != expected.height ||
        actual.byteCount != expected.byteCount)
        fail(ImageStorageError::Code::hashMismatch);
}

}  // namespace

CaptureStorage::CaptureStorage(const QString& root, NotebookStore& store) : root_(root), store_(&store) {
    if (store.isReadOnly()) return;
    makeDirectories(root_);
    for (const char* name : {"pending", "originals", "quarantine", "imports"})
        makeDirectories(root_ + QLatin1Char('/') + QLatin1String(name));
}

bool CaptureStorage::isReadOnly() const { return store_->isReadOnly(); }

QString CaptureStorage::pendingPath(const QString& id) const {
    return imagefiles::pathFor(root_ + QStringLiteral("/pending"), id, "png");
}

QString CaptureStorage::originalPath(const QString& id) const {
    return imagefiles::pathFor(root_ + QStringLiteral("/originals"), id, "png");
}

QString CaptureStorage::importedSourcePath(const QString& id) const {
    return imagefiles::pathFor(root_ + QStringLiteral("/imports"), id, "source");
}

QString CaptureStorage::quarantineFolder() const { return root_ + QStringLiteral("/quarantine"); }

ImageAsset CaptureStorage::inspect(const QByteArray& bytes, const QString& id) {
    const std::optional<pngcodec::Size> size = pngcodec::checkComplete(bytes);
    if (!size) fail(ImageStorageError::Code::invalidImage);
    ImageAsset asset;
    asset.id = id;
    asset.sha256 = Sha256::hex(bytes);
    asset.width = size->width;
    asset.height = size->height;
    asset.byteCount = bytes.size();
    asset.status = AssetStatus::pending;
    return asset;
}

void CaptureStorage::verify(const QString& path, const ImageAsset& metadata) {
    switch (entryKind(path)) {
    case EntryKind::none: fail(ImageStorageError::Code::missingFile);
    case EntryKind::file: break;
    default: fail(ImageStorageError::Code::hashMismatch);  // a link, folder or device is not the stored file
    }
    UniqueFd fd = openRegularForReading(path);
    // The usual case, an intact file, is settled by streaming it through the
    // hash without holding it in memory.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == metadata.byteCount) {
        QByteArray header(24, '\0');
        if (::pread(fd.get(), header.data(), 24, 0) == 24) {
            const pngcodec::Size size = headerSize(header);
            if (size.width == metadata.width && size.height == metadata.height &&
                sha256Fd(fd.get(), {}, kMaxImageBytes).hex == metadata.sha256)
                return;
        }
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) throw FileError(FileError::Code::io, errno);
    matchRecord(readAtMost(fd.get(), kMaxImageBytes), metadata);
}

void CaptureStorage::placeStaged(const QString& pendingFolder, const ImageAsset& asset, const QByteArray& bytes) {
    const QString target = imagefiles::pathFor(pendingFolder, asset.id, "png");
    if (entryKind(target) != EntryKind::none) {
        // A repeated stage of the same bytes is harmless; other bytes never
        // replace what is there.
        matchRecord(imagefiles::readBounded(target), asset);
        return;
    }
    imagefiles::writeNew(pendingFolder, target, bytes);
}

void CaptureStorage::promote(const ImageAsset& asset) const {
    const QString staged = pendingPath(asset.id);
    const QString original = originalPath(asset.id);
    if (entryKind(original) != EntryKind::none) {
        verify(original, asset);
        return;
    }
    verify(staged, asset);
    moveNoReplace(staged, original);
    syncDirectory(root_ + QStringLiteral("/originals"));
}

}  // namespace quillstone

/*
 * Keeps rendered previews as PNG files whose names are digests of everything that determines their
 * pixels, so a changed scene, original or size bound leads to a different file rather than a stale
 * one. A request computes the path, tries the file there, and on a miss reads the original,
 * renders, writes the result and then clears out previews of other scenes. The folder itself is
 * the only record of what is cached. It has to be prepared through cacheDirectory before a preview
 * is requested.
 */
#include "annotation/preview_cache.h"

#include "annotation/annotation_error.h"
#include "annotation/annotation_renderer.h"
#include "backup/directory_listing.h"
#include "storage/image_storage_error.h"
#include "storage/png_codec.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <zlib.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quillstone {

namespace {

// Preview files are small; anything larger is not one of ours.
constexpr std::int64_t kMaxPreviewBytes = 64LL << 20;

// Creates one folder (no parents) with 0700; an existing plain folder is
// accepted as it is and anything else fails.
void createPlainDirectory(const QString& path) {
    // The process umask can strip bits from the mode given to mkdir, so chmod sets it exactly, and
    // only on a folder just made. A failed mkdir is not examined: the check below accepts an
    // existing folder and reports a missing one.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) ::chmod(QFile::encodeName(path).constData(), 0700);
    PreviewCache::requirePlainDirectory(path);
}

// PNG stores its integers with the most significant byte first, so 00 00 01 00 reads as 256. Each
// byte is widened before shifting to keep the arithmetic unsigned.
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// A complete, undamaged PNG: the signature, an IHDR chunk of a non-empty
// image first, every chunk within the file with a matching CRC, and the IEND
// chunk ending the file. Catches empty, truncated and corrupted files without
// decoding the pixels.
bool isIntactPng(const QByteArray& bytes) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return false;
    std::size_t offset = 8;
    bool first = true;
    // A chunk takes at least 12 bytes besides its body: four each for length, type and CRC. This
    // condition keeps the reads of length and type inside the buffer.
    while (offset + 12 <= size) {
        const std::uint32_t length = bigEndian32(data + offset);
        // Subtracting cannot wrap, as the loop condition guarantees 12 bytes after the offset. In
        // a 100-byte file at offset 8, a body of up to 80 bytes is accepted.
        if (length > size - offset - 12) return false;
        const unsigned char* type = data + offset + 4;
        const unsigned char* body = type + 4;
        const std::uint32_t crc = bigEndian32(body + length);
        // The CRC covers the four type bytes and the body but not the length field, hence length +
        // 4 starting at the type.
        if (crc32(crc32(0L, Z_NULL, 0), type, length + 4) != crc) return false;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            if (bigEndian32(body) == 0 || bigEndian32(body + 4) == 0) return false;
            first = false;
        }
        offset += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) return offset == size;
    }
    // Reached when fewer than 12 bytes remain and no IEND was seen, as in a file cut off between
    // chunks.
    return false;
}

// What follows the scene's JSON in the digest of a key.
QByteArray keyEnding(const QString& assetID, const QString& assetSha256, int maxDimension) {
    // Shared by key and dropOtherScenes: if the two built this text differently, the clean-up
    // would delete previews that are still current.
    return (assetID + u':' + assetSha256 + u':' + QString::number(maxDimension)).toUtf8();
}

// "<64 lower-case hex digits>.png": the stem, else nothing.
std::optional<QString> previewStem(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{64})\\.png$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

}  // namespace

void PreviewCache::checkBound(int maxDimension) {
    if (maxDimension < kMinDimension || maxDimension > kMaxDimension)
        throw AnnotationError(AnnotationError::Code::invalidScene);
}

QString PreviewCache::key(const AnnotationScene& scene, const QString& assetID, const QString& assetSha256,
                          int maxDimension) {
    Sha256 hash;
    hash.update(scene.toJson());
    hash.update(keyEnding(assetID, assetSha256, maxDimension));
    return hash.finishHex();
}

std::optional<QByteArray> PreviewCache::readHit(const QString& path) {
    try {
        // Reading and renewing the time go through one descriptor, so both act on the same file
        // even if the path is replaced in between.
        const UniqueFd fd = openRegularForReading(path);
        QByteArray bytes = readAtMost(fd.get(), kMaxPreviewBytes);
        if (bytes.size() > kMaxPreviewBytes || !isIntactPng(bytes)) return std::nullopt;
        // The modification time records the last use; failing to set it
        // costs nothing but an earlier clean-up.
        (void)::futimens(fd.get(), nullptr);
        return bytes;
    } catch (const Error&) {
        return std::nullopt;
    }
}

QByteArray PreviewCache::render(const QByteArray& original, const AnnotationScene& scene, int maxDimension) {
    // Marks are drawn at the original's full size and scaled afterwards, since scene coordinates
    // are in original pixels.
    QImage image = AnnotationRenderer::image(AnnotationRenderer::decodeOriginal(original, scene), scene);
    const int longer = std::max(image.width(), image.height());
    if (longer > maxDimension) {
        const double factor = double(maxDimension) / longer;
        // The lower limit of 1 matters for extreme shapes: 4000 by 10 with a bound of 100 gives a
        // factor of 0.025, so the height rounds to 0 and is raised to 1.
        const QSize size(std::clamp(int(std::lround(image.width() * factor)), 1, maxDimension),
                         std::clamp(int(std::lround(image.height() * factor)), 1, maxDimension));
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) throw AnnotationError(AnnotationError::Code::renderingFailed);
    }
    QByteArray png = pngcodec::encodeOpaque(image);
    // An empty result is turned into an error here so that preview does not write an empty file
    // into the cache.
    if (png.isEmpty()) throw AnnotationError(AnnotationError::Code::renderingFailed);
    return png;
}

QByteArray PreviewCache::preview(const QString& folder, const AnnotationScene& scene, const QString& assetID,
                                 const QString& assetSha256, int maxDimension,
                                 const std::function<QByteArray()>& readOriginal) {
    checkBound(maxDimension);
    const QString path = folder + u'/' + key(scene, assetID, assetSha256, maxDimension) + QStringLiteral(".png");
    if (auto hit = readHit(path)) return *std::move(hit);
    QByteArray png = render(readOriginal(), scene, maxDimension);
    writeFileDurably(path, png, /*replace=*/true);
    // Runs after the new file is written, so a failed render or write leaves the older previews in
    // place. A hit returns earlier and does no clean-up.
    dropOtherScenes(folder, scene, assetID, assetSha256);
    return png;
}

void PreviewCache::dropOtherScenes(const QString& folder, const AnnotationScene& scene, const QString& assetID,
                                   const QString& assetSha256) {
    // The preview is already written and about to be returned, so whatever goes wrong in here is
    // swallowed rather than failing the request.
    try {
        QStringList stems;
        for (const QString& name : listDirectory(folder))
            if (const std::optional<QString> stem = previewStem(name)) stems.append(*stem);
        if (stems.size() < 2) return;  // at most the preview just written
        QList<QByteArray> endings;
        // A bound cannot be read back from a digest, so the keys of this scene at all 4033 bounds
        // from 64 to 4096 are computed, and a stem not among them belongs to something else.
        for (int bound = kMinDimension; bound <= kMaxDimension; ++bound)
            endings.append(keyEnding(assetID, assetSha256, bound));
        const QStringList keys = Sha256::hexOfEachEnding(scene.toJson(), endings);
        const QSet<QString> kept(keys.begin(), keys.end());
        for (const QString& stem : stems) {
            if (kept.contains(stem)) continue;
            const QByteArray file = QFile::encodeName(folder + u'/' + stem + QStringLiteral(".png"));
            struct stat st {};
            // A link or folder that merely has a preview's name is left alone, and a failed unlink
            // is ignored.
            if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.constData());
        }
    } catch (...) {
    }
}

QString PreviewCache::cacheDirectory(const QString& root) { return root + QStringLiteral("/thumbnails"); }

QString PreviewCache::cacheDirectory(const QString& root, const QString& assetID) {
    // Checked before the identifier becomes part of a path. The levels are then handled from the
    // root down, because createPlainDirectory makes no parents.
    if (!isCanonicalUuid(assetID)) throw ImageStorageError(ImageStorageError::Code::invalidID);
    requirePlainDirectory(root);
    const QString cache = cacheDirectory(root);
    createPlainDirectory(cache);
    const QString folder = cache + QLatin1Char('/') + assetID;
    createPlainDirectory(folder);
    return folder;
}

void PreviewCache::requirePlainDirectory(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) throw FileError(FileError::Code::io, errno);
    // lstat describes a symbolic link itself, so a link fails this test even when it points to a
    // folder.
    if (!S_ISDIR(st.st_mode)) throw ImageStorageError(ImageStorageError::Code::invalidID);
}

}  // namespace quillstone

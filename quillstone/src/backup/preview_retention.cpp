/*
 * Finds cached preview files left unmodified for a set period and, when asked, unlinks them. A
 * scan walks the cache folder by folder, guided by a protection set and an asset table read in one
 * transaction, and sorts what it finds into report counts and a candidate list. Removal then takes
 * the candidates in batches, each in its own write transaction that looks up protection, asset
 * status and the file itself again before unlinking. Inspection is the same scan stopped before
 * removal, so both follow one set of rules.
 */
#include "backup/preview_retention.h"

#include "annotation/preview_cache.h"
#include "backup/directory_listing.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillstone {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

// What the scan saw of one file. Inode and size are compared again before unlinking, so a file put
// under the same name in the meantime is not mistaken for the one that was judged.
struct Candidate {
    QString file;
    QString assetID;
    ino_t inode = 0;
    std::int64_t bytes = 0;
};

// lstat; nothing when the entry cannot be read.
std::optional<struct stat> statNoFollow(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

std::int64_t modifiedNanos(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec;
}

bool isPlainDirectory(const QString& path) {
    const auto st = statNoFollow(path);
    return st && S_ISDIR(st->st_mode);
}

// Exactly 64 lowercase hex digits plus ".png", 68 characters in all. An uppercase digit or an
// extra suffix makes the entry unrecognized, and such entries are counted but left in place.
bool isPreviewName(const QString& name) {
    if (name.size() != 64 + 4 || !name.endsWith(QLatin1String(".png"))) return false;
    for (qsizetype i = 0; i < 64; ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

PreviewRetention::PreviewRetention(QString root, PreviewRetentionLibrary& library)
    : root_(std::move(root)), library_(library) {}

PreviewRetentionReport PreviewRetention::inspect(int unusedDays, const QSet<QString>& pinnedItemIDs,
                                                 const QDateTime& now, std::stop_token stop) {
    return maintain(unusedDays, pinnedItemIDs, now, false, stop);
}

PreviewRetentionReport PreviewRetention::clean(int unusedDays, const QSet<QString>& pinnedItemIDs,
                                               const QDateTime& now, std::stop_token stop) {
    return maintain(unusedDays, pinnedItemIDs, now, true, stop);
}

PreviewRetentionReport PreviewRetention::maintain(int unusedDays, const QSet<QString>& pinnedItemIDs,
                                                  const QDateTime& now, bool remove, std::stop_token stop) {
    if ((unusedDays != 7 && unusedDays != 30 && unusedDays != 90) || !now.isValid()) throw StoreError(StoreError::Code::invalidTransition);
    // Milliseconds times 1,000,000 give nanoseconds, the unit of modifiedNanos. For 7 days the
    // cutoff lies 604,800 seconds before now; a file modified exactly at the cutoff still counts
    // as recent.
    const std::int64_t cutoff =
        now.toMSecsSinceEpoch() * 1000000 - static_cast<std::int64_t>(unusedDays) * 86400 * kNanosPerSecond;

    checkStop(stop);
    PreviewCache::requirePlainDirectory(root_);
    const QString cache = PreviewCache::cacheDirectory(root_);
    const QByteArray nativeCache = QFile::encodeName(cache);
    struct stat followed {};
    if (::stat(nativeCache.constData(), &followed) != 0) {
        // A dangling symbolic link is no cache folder; nothing at all is an empty cache.
        if (statNoFollow(cache)) throw ImageStorageError(ImageStorageError::Code::invalidID);
        return {};
    }
    PreviewCache::requirePlainDirectory(cache);

    QSet<QString> protectedAssets;
    QHash<QString, bool> assets;
    // One transaction for both reads, so the protection set and the asset table describe the same
    // library state. The slow walk over the files happens after it has ended.
    library_.read([&](PreviewRetentionReader& reader) {
        protectedAssets = reader.protectedAssets(pinnedItemIDs);
        assets = reader.assets();
    });

    PreviewRetentionReport report;
    std::vector<Candidate> candidates;
    for (const QString& assetID : listDirectory(cache)) {
        checkStop(stop);
        const QString folder = cache + QLatin1Char('/') + assetID;
        if (!isCanonicalUuid(assetID) || !isPlainDirectory(folder) || !assets.contains(assetID)) {
            ++report.unrecognizedEntries;
            continue;
        }
        const bool isProtected = protectedAssets.contains(assetID) || !assets.value(assetID);
        // Remembered per asset folder: the original is verified at most once, and only when the
        // folder holds an unprotected file older than the cutoff.
        enum class Verification { unknown, verified, failed } verification = Verification::unknown;
        for (const QString& name : listDirectory(folder)) {
            checkStop(stop);
            const QString file = folder + QLatin1Char('/') + name;
            if (!isPreviewName(name)) {
                ++report.unrecognizedEntries;
                continue;
            }
            // An entry that vanished after the listing gives no stat and is counted as
            // unrecognized, like a link or a folder bearing a preview's name.
            const auto st = statNoFollow(file);
            if (!st || !S_ISREG(st->st_mode)) {
                ++report.unrecognizedEntries;
                continue;
            }
            if (isProtected) {
                ++report.protectedFiles;
                continue;
            }
            if (st->st_size < 0) {
                ++report.unrecognizedEntries;
                continue;
            }
            if (modifiedNanos(*st) >= cutoff) {
                ++report.recentFiles;
                continue;
            }
            if (verification == Verification::unknown) {
                bool verified = false;
                // An exception here leaves `verified` false, so an original that cannot be checked
                // keeps its previews instead of ending the scan.
                try {
                    verified = library_.originalVerifies(assetID);
                } catch (const std::exception&) {
                }
                verification = verified ? Verification::verified : Verification::failed;
            }
            if (verification == Verification::failed) {
                ++report.protectedFiles;
                continue;
            }
            ++report.eligibleFiles;
            report.eligibleBytes += st->st_size;
            candidates.push_back({file, assetID, st->st_ino, static_cast<std::int64_t>(st->st_size)});
        }
    }
    if (!remove) return report;

    // Removal runs in short write transactions, each checking its files
    // against the protection of that moment, so that other writers (a note
    // being typed) never wait for the whole cache.
    for (std::size_t first = 0; first < candidates.size(); first += kRemovalBatch) {
        // With 70 candidates the batches cover 0 to 31, 32 to 63 and 64 to 69; the minimum cuts
        // the last one short.
        const std::size_t end = std::min(candidates.size(), first + kRemovalBatch);
        library_.write([&](PreviewRetentionReader& reader) {
            // A stop leaves by exception, so the caller gets no report. Files already unlinked
            // stay gone, because a rollback undoes database work only.
            checkStop(stop);
            const QSet<QString> nowProtected = reader.protectedAssets(pinnedItemIDs);
            for (std::size_t index = first; index < end; ++index) {
                const Candidate& candidate = candidates[index];
                checkStop(stop);
                const std::optional<bool> ready = reader.assetReady(candidate.assetID);
                if (nowProtected.contains(candidate.assetID)) {
                    ++report.protectedFiles;
                    // The file moves from eligible to protected, so it is counted once. A failed
                    // file stays eligible, which means that after a completed cleaning
                    // eligibleFiles equals removedFiles plus failedFiles.
                    --report.eligibleFiles;
                    report.eligibleBytes -= candidate.bytes;
                    continue;
                }
                const QString folder = cache + QLatin1Char('/') + candidate.assetID;
                bool removed = false;
                // An asset whose row has gone reads as not ready and ends up among the failed
                // files. The folders are checked again because a symbolic link put in place of one
                // since the scan would make the path lead elsewhere.
                if (ready.value_or(false) && isPlainDirectory(root_) && isPlainDirectory(cache)
                    && isPlainDirectory(folder)) {
                    const auto st = statNoFollow(candidate.file);
                    // Age is tested again along with identity: a preview rewritten since the scan
                    // has a newer time and is kept, though it is reported under failedFiles.
                    if (st && S_ISREG(st->st_mode) && modifiedNanos(*st) < cutoff && st->st_ino == candidate.inode
                        && st->st_size == candidate.bytes) {
                        removed = ::unlink(QFile::encodeName(candidate.file).constData()) == 0;
                    }
                }
                if (removed) {
                    ++report.removedFiles;
                    report.removedBytes += candidate.bytes;
                } else {
                    ++report.failedFiles;
                }
            }
        });
    }
    return report;
}

}  // namespace quillstone

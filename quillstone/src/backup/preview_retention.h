#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace quillstone {

// What a preview-cache inspection or cleaning found and did.
struct PreviewRetentionReport {
    int eligibleFiles = 0;
    std::int64_t eligibleBytes = 0;
    int protectedFiles = 0;
    int recentFiles = 0;
    int unrecognizedEntries = 0;
    int removedFiles = 0;
    std::int64_t removedBytes = 0;
    int failedFiles = 0;

    friend bool operator==(const PreviewRetentionReport&, const PreviewRetentionReport&) = default;
};

// What retention needs of the library database, read inside one transaction.
class PreviewRetentionReader {
public:
    virtual ~PreviewRetentionReader() = default;
    // The assets whose previews must be kept (selected work, works with
    // unfinished items, pinned items, anything a transfer job refers to).
    virtual QSet<QString> protectedAssets(const QSet<QString>& pinnedItemIDs) = 0;
    // Every image asset: identifier → whether its status is ready.
    virtual QHash<QString, bool> assets() = 0;
    // One asset: nothing when the row does not exist, else whether it is ready.
    virtual std::optional<bool> assetReady(const QString& assetID) = 0;
};

// The library as retention sees it: transactions of its store and the check
// that an asset's original still verifies against its record.
class PreviewRetentionLibrary {
public:
    virtual ~PreviewRetentionLibrary() = default;
    // Runs `fn` inside one read transaction.
    virtual void read(const std::function<void(PreviewRetentionReader&)>& fn) = 0;
    // Runs `fn` inside one write transaction, so that no other store write
    // interleaves; an exception rolls it back and propagates.
    virtual void write(const std::function<void(PreviewRetentionReader&)>& fn) = 0;
    // True when the asset's original exists and inspects as the recorded PNG.
    virtual bool originalVerifies(const QString& assetID) = 0;
};

// Retention of the preview cache root/"thumbnails"/<asset id>/<64 hex>.png:
// previews unused (not modified) for 7, 30 or 90 days are removed unless their
// asset is protected, not ready, or its original no longer verifies. Cleaning
// scans outside any write and removes in write transactions of at most
// kRemovalBatch files, checking every file again, so a preview used or
// protected in between survives.
class PreviewRetention {
public:
    static constexpr std::size_t kRemovalBatch = 32;

    // `root` is the image store root ("assets" of a library).
    PreviewRetention(QString root, PreviewRetentionLibrary& library);

    // Both fail with StoreError::invalidTransition for a period other than 7,
    // 30 or 90 days or an invalid time, and with ImageStorageError::invalidID
    // when the root, the cache folder or an asset folder is not a plain folder.
    PreviewRetentionReport inspect(int unusedDays, const QSet<QString>& pinnedItemIDs, const QDateTime& now,
                                   std::stop_token stop = {});
    PreviewRetentionReport clean(int unusedDays, const QSet<QString>& pinnedItemIDs, const QDateTime& now,
                                 std::stop_token stop = {});

private:
    PreviewRetentionReport maintain(int unusedDays, const QSet<QString>& pinnedItemIDs, const QDateTime& now,
                                    bool remove, std::stop_token stop);

    QString root_;
    PreviewRetentionLibrary& library_;
};

}  // namespace quillstone

#pragma once

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace glimmerpad {

// Decoded, scaled previews of item images, shared by every view that shows
// one (sidebar rows and pages, library rows). Entries are keyed by
// "<item id>-<revision>" and the pixel height, so an edited item is fetched
// afresh. The PNG is produced, decoded and scaled off the GUI thread; the
// result enters the least-recently-used cache (kCapacityBytes by default) on
// the GUI thread. GUI thread only, except the loaders it runs.
class PreviewImageCache : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kCapacityBytes = 64LL * 1024 * 1024;

    // Produces the preview's PNG bytes; runs on a worker thread; may throw
    // (its description becomes the result's error).
    using Loader = std::function<QByteArray()>;

    // A decoded preview, or the Korean text of why there is none.
    struct Result {
        QImage image;
        QString error;
    };

    explicit PreviewImageCache(qint64 capacityBytes = kCapacityBytes, QObject* parent = nullptr);

    // The process-wide cache (made on first use).
    static PreviewImageCache& shared();
    // "<id>-<revision>-<generation>": the generation is the model's
    // imageGeneration(), so a repaired or another library's image is fetched
    // afresh.
    static QString itemKey(const QString& itemID, std::int64_t revision, std::uint64_t generation);

    // The image of `key` at `height` logical pixels times `devicePixelRatio`,
    // ready at once from the cache, else loaded in the background. The
    // future's continuation runs on the GUI thread after the cache is filled;
    // failures are not cached.
    QFuture<Result> image(const QString& key, int height, qreal devicePixelRatio, Loader loader);
    std::optional<QImage> cached(const QString& key, int height, qreal devicePixelRatio) const;

    qint64 usedBytes() const { return cache_.totalCost() * 1024LL; }
    int count() const { return static_cast<int>(cache_.count()); }
    void clear() { cache_.clear(); }
    // Keeps only the most recently used previews, up to `keepBytes`; the
    // others are loaded again when next shown. The capacity stays as it was.
    void trim(qint64 keepBytes);

private:
    static QString entryKey(const QString& key, int pixelHeight);

    QCache<QString, QImage> cache_;  // cost in KiB
};

}  // namespace glimmerpad

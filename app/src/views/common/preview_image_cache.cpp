/*
 * Turns a loader's PNG bytes into images scaled to a device-pixel height and keeps them in a cache
 * whose costs are counted in KiB. On a miss, background work decodes and scales, then fulfils a
 * promise; its continuation stores the image before the caller's future completes. Failures travel
 * in the same result as an error text and leave the cache untouched.
 */
#include "views/common/preview_image_cache.h"

#include "model/common/background_task.h"
#include "model/common/error_text.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

PreviewImageCache::PreviewImageCache(qint64 capacityBytes, QObject* parent) : QObject(parent)
{
    // Costs are whole KiB, so 64 MiB becomes 65536, and a capacity under 1024 bytes still becomes
    // 1.
    cache_.setMaxCost(static_cast<qsizetype>(std::max<qint64>(1, capacityBytes / 1024)));
}

PreviewImageCache& PreviewImageCache::shared()
{
    // Never deleted, so no destructor runs during static destruction at exit.
    static PreviewImageCache* cache = new PreviewImageCache;
    return *cache;
}

void PreviewImageCache::trim(qint64 keepBytes)
{
    const qsizetype capacity = cache_.maxCost();
    // Lowering the limit makes QCache evict its least recently used entries at once; the next line
    // restores it. The clamp means a larger keepBytes evicts nothing and a negative one empties
    // the cache.
    cache_.setMaxCost(std::clamp<qsizetype>(static_cast<qsizetype>(keepBytes / 1024), 0, capacity));
    cache_.setMaxCost(capacity);
}

QString PreviewImageCache::itemKey(const QString& itemID, std::int64_t revision, std::uint64_t generation)
{
    return itemID + QLatin1Char('-') + QString::number(revision) + QLatin1Char('-') + QString::number(generation);
}

QString PreviewImageCache::entryKey(const QString& key, int pixelHeight)
{
    return key + QLatin1Char('@') + QString::number(pixelHeight);
}

std::optional<QImage> PreviewImageCache::cached(const QString& key, int height, qreal devicePixelRatio) const
{
    // Must round as image() does, or the keys would differ: height 45 at ratio 1.5 gives 67.5, so
    // 68.
    const int pixels = std::max(1, static_cast<int>(std::ceil(height * devicePixelRatio)));
    if (const QImage* found = cache_.object(entryKey(key, pixels)))
        return *found;
    return std::nullopt;
}

QFuture<PreviewImageCache::Result> PreviewImageCache::image(const QString& key, int height, qreal devicePixelRatio,
                                                           Loader loader)
{
    const int pixels = std::max(1, static_cast<int>(std::ceil(height * devicePixelRatio)));
    const QString entry = entryKey(key, pixels);
    if (const QImage* found = cache_.object(entry))
        return QtFuture::makeReadyFuture(Result{*found, {}});
    auto* relay = new QObject;
    const QPointer<PreviewImageCache> self(this);
    // The result reaches the GUI thread through a relay of its own, never
    // through the cache: Qt asserts when a continuation's context is gone
    // before the work ends, and a cache that went meanwhile still owes its
    // callers the image. Its continuation is attached before the work is
    // queued (see deliverOnRelay): attached while the work ends, Qt 6.4 may
    // run it twice.
    auto decoding = std::make_shared<QPromise<Result>>();
    decoding->start();
    // Two misses for one entry before either finishes both load, and the later insert replaces the
    // earlier image.
    QFuture<Result> delivered = decoding->future().then(relay, [relay, self, entry](Result result) {
        relay->deleteLater();
        if (self && !result.image.isNull()) {
            // At least 1, so that tiny images count too; 20000 bytes cost 19.
            const qsizetype cost = std::max<qsizetype>(1, result.image.sizeInBytes() / 1024);
            self->cache_.insert(entry, new QImage(result.image), cost);
        }
        return result;
    });
    runOnBackgroundThread([decoding, loader = std::move(loader), pixels, devicePixelRatio] {
        Result result;
        try {
            const QImage decoded = QImage::fromData(loader(), "PNG");
            if (decoded.isNull()) {
                result.error = QStringLiteral("이미지를 읽을 수 없습니다. 다시 캡처해 주세요.");
            } else {
                // Only shrinks: an image already low enough keeps its own pixels.
                result.image = decoded.height() > pixels ? decoded.scaledToHeight(pixels, Qt::SmoothTransformation)
                                                         : decoded;
                result.image.setDevicePixelRatio(devicePixelRatio);
            }
        } catch (const std::exception& error) {
            // Caught here so that the promise still gets a result and finishes.
            result.error = errorText(error);
        }
        decoding->addResult(std::move(result));
        decoding->finish();
    });
    return delivered;
}

}  // namespace glimmerpad

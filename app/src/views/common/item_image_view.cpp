#include "views/common/item_image_view.h"

#include "annotation/preview_source.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"
#include "store/records.h"
#include "store/store_error.h"
#include "views/common/preview_image_cache.h"

#include <QPainter>
#include <QFutureWatcher>

namespace glimmerpad {

ItemImageView::ItemImageView(PreviewImageCache& cache, int maximumHeight, QWidget* parent)
    : QWidget(parent), cache_(cache), maximumHeight_(maximumHeight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ItemImageView::clear()
{
    key_.clear();
    image_ = QImage();
    error_.clear();
    state_ = State::empty;
    ++request_;
    update();
}

std::function<QByteArray()> itemPreviewLoader(NotebookModel& model, const QString& itemID)
{
    // The loader keeps the library open: a switch while it runs must not take
    // the store from under it.
    std::shared_ptr<OpenLibrary> library = model.library();
    if (library && !library->storage())
        library.reset();
    return [library, itemID]() -> QByteArray {
        if (!library)
            throw quillstone::StoreError(quillstone::StoreError::Code::missingImage);
        return quillstone::previewPNG(*library->storage(), itemID, ItemImageView::kPreviewDimension);
    };
}

void ItemImageView::setItem(NotebookModel& model, const quillstone::CaptureItem& item)
{
    setAccessibleName(QString::number(item.position + 1) + QStringLiteral("번 캡처"));
    setSource(PreviewImageCache::itemKey(item.id, item.revision, model.imageGeneration()),
              itemPreviewLoader(model, item.id));
}

void ItemImageView::setSource(const QString& key, std::function<QByteArray()> loader)
{
    if (key == key_ && state_ != State::empty)
        return;
    key_ = key;
    error_.clear();
    const quint64 request = ++request_;
    const qreal ratio = devicePixelRatioF();
    if (auto ready = cache_.cached(key, maximumHeight_, ratio)) {
        image_ = *ready;
        state_ = State::loaded;
        update();
        return;
    }
    state_ = State::loading;
    image_ = QImage();
    update();
    // The watcher goes with the view: a view closed while its image loads is
    // never called back.
    auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        if (request_ != request)
            return;
        const PreviewImageCache::Result result = watcher->result();
        image_ = result.image;
        error_ = result.error;
        state_ = result.image.isNull() ? State::failed : State::loaded;
        updateGeometry();
        update();
    });
    watcher->setFuture(cache_.image(key, maximumHeight_, ratio, std::move(loader)));
}

QSize ItemImageView::sizeHint() const
{
    if (image_.isNull())
        return {maximumHeight_ * 4 / 3, std::min(maximumHeight_, 80)};
    QSizeF logical = image_.deviceIndependentSize();
    if (logical.height() > maximumHeight_)
        logical.scale(QSizeF(1e6, maximumHeight_), Qt::KeepAspectRatio);
    return logical.toSize();
}

QRectF ItemImageView::imageRect() const
{
    if (state_ != State::loaded || image_.isNull())
        return {};
    // Fitted to the area, but never beyond its own pixels (100 % on a 1×
    // screen): a small capture is shown sharp, not blown up to a blur.
    const QRectF area = rect();
    const QSizeF natural = image_.deviceIndependentSize();
    QSizeF size = natural.scaled(QSizeF(area.width(), std::min<qreal>(area.height(), maximumHeight_)),
                                 Qt::KeepAspectRatio);
    if (size.width() > natural.width())
        size = natural;
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(area.center());
    return target;
}

void ItemImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    if (state_ == State::loaded && !image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(), image_);
        return;
    }
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.fillRect(area, fill);
    if (area.height() < 30)
        return;  // a thumbnail shows only its tint while loading or failed
    QColor text = palette().color(QPalette::WindowText);
    text.setAlphaF(0.6);
    painter.setPen(text);
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    const QString shown = state_ == State::failed ? error_ : QStringLiteral("이미지 준비 중");
    painter.drawText(area.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, shown);
}

}  // namespace glimmerpad

/*
 * Shows one preview image scaled into the widget, or a tinted placeholder while it loads or after
 * it fails. setItem() builds a cache key and a loader for setSource(), which takes a ready image
 * from the cache or waits on a future. state_, image_ and error_ drive sizing and painting, and
 * syncSpinner() must follow each change of state_. request_ numbers the requests, so a late result
 * cannot replace a newer one.
 */
#include "views/common/item_image_view.h"

#include "annotation/preview_source.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"
#include "store/records.h"
#include "store/store_error.h"
#include "views/common/accessible_roles.h"
#include "views/common/preview_image_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QFutureWatcher>

namespace glimmerpad {

ItemImageView::ItemImageView(PreviewImageCache& cache, int maximumHeight, QWidget* parent)
    : QWidget(parent), cache_(cache), maximumHeight_(maximumHeight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A picture: read as an image named by its item, not as an empty filler.
    exposeWithRole(*this, QAccessible::Graphic);
    // The progress indicator turns only while a load runs and the view shows.
    spinner_.setInterval(80);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make a full turn in 960 ms.
        spinnerStep_ = (spinnerStep_ + 1) % kSpinnerSteps;
        update();
    });
}

void ItemImageView::syncSpinner()
{
    const bool turning = state_ == State::loading && isVisible();
    // Starting a running timer would restart its interval, so it is started only when idle.
    if (turning && !spinner_.isActive())
        spinner_.start();
    else if (!turning)
        spinner_.stop();
}

void ItemImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncSpinner();
}

void ItemImageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncSpinner();
}

void ItemImageView::clear()
{
    key_.clear();
    image_ = QImage();
    error_.clear();
    state_ = State::empty;
    // Makes a load that is still running stale; its result is dropped when it arrives.
    ++request_;
    syncSpinner();
    update();
}

std::function<QByteArray()> itemPreviewLoader(NotebookModel& model, const QString& itemID)
{
    // The loader keeps the library open: a switch while it runs must not take
    // the store from under it.
    std::shared_ptr<OpenLibrary> library = model.library();
    // A library without storage is treated like none. The error is thrown when the loader runs,
    // not while it is being made.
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
    // Positions count from zero, so the item at position 0 is announced as number 1.
    setAccessibleName(QString::number(item.position + 1) + QStringLiteral("번 캡처"));
    setSource(PreviewImageCache::itemKey(item.id, item.revision, model.imageGeneration()),
              itemPreviewLoader(model, item.id));
}

void ItemImageView::setSource(const QString& key, std::function<QByteArray()> loader)
{
    // A repeated key does nothing, even after a failure: another try needs clear() or a different
    // key first.
    if (key == key_ && state_ != State::empty)
        return;
    key_ = key;
    error_.clear();
    // Taken before the cache lookup, so that an image found at once also makes an older load
    // stale.
    const quint64 request = ++request_;
    const qreal ratio = devicePixelRatioF();
    if (auto ready = cache_.cached(key, maximumHeight_, ratio)) {
        image_ = *ready;
        state_ = State::loaded;
        syncSpinner();
        update();
        return;
    }
    state_ = State::loading;
    image_ = QImage();
    syncSpinner();
    update();
    // The watcher goes with the view: a view closed while its image loads is
    // never called back.
    auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(this);
    // Connected before setFuture(), so that a future which has already finished is still reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        // Comes before the stale check so that outdated watchers are freed too. Deletion is
        // deferred, so result() can still be read below.
        watcher->deleteLater();
        if (request_ != request)
            return;
        const PreviewImageCache::Result result = watcher->result();
        image_ = result.image;
        error_ = result.error;
        // A null image is what marks a failure; the error text is only for display.
        state_ = result.image.isNull() ? State::failed : State::loaded;
        syncSpinner();
        // The size hint depends on the image, so the layout has to ask for it again.
        updateGeometry();
        update();
    });
    watcher->setFuture(cache_.image(key, maximumHeight_, ratio, std::move(loader)));
}

QSize ItemImageView::sizeHint() const
{
    // Before there is an image the hint is a 4:3 width with a height of at most 80: a maximum of
    // 120 gives 160 × 80.
    if (image_.isNull())
        return {maximumHeight_ * 4 / 3, std::min(maximumHeight_, 80)};
    QSizeF logical = image_.deviceIndependentSize();
    // The huge width leaves the height as the only limit. With a maximum of 300, an image of 1600
    // × 900 becomes about 533 × 300.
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
    // For example, a 200 × 100 image in a 400 × 300 area, with a maximum height of 300, first
    // scales to 400 × 200. That is wider than its own size, so it goes back to 200 × 100 and is
    // centred at (100, 100).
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
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    const bool failed = state_ == State::failed;
    const QString shown = failed ? error_ : QStringLiteral("이미지 준비 중");
    // A symbol above the text: the turning indicator while loading, a picture
    // with an exclamation mark after a failure. Both are centred as one group.
    const QSize symbol = failed ? QSize(22, 18) : QSize(18, 18);
    const QRect textBounds = painter.fontMetrics().boundingRect(area.adjusted(4, 0, -4, 0), Qt::AlignHCenter | Qt::TextWordWrap,
                                                               shown);
    // The symbol is left out when it would crowd the text. With a text 15 high, the loading symbol
    // needs 18 + 6 + 15 + 8 = 47.
    const bool roomForSymbol = area.height() >= symbol.height() + 6 + textBounds.height() + 8;
    const int groupHeight = (roomForSymbol ? symbol.height() + 6 : 0) + textBounds.height();
    // In an area 100 high with the same text, the group is 39 high and starts at 30; the text
    // follows at 54.
    int top = area.top() + (area.height() - groupHeight) / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    if (roomForSymbol) {
        const QRectF box(area.left() + (area.width() - symbol.width()) / 2.0, top, symbol.width(), symbol.height());
        if (failed)
            paintFailureSymbol(painter, box, text);
        else
            paintSpinner(painter, box, text);
        top += symbol.height() + 6;
    }
    painter.setPen(text);
    // Uses the width the text was measured with, so it wraps into the same lines as in textBounds.
    painter.drawText(QRect(area.left() + 4, top, area.width() - 8, textBounds.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
}

void ItemImageView::paintSpinner(QPainter& painter, const QRectF& box, const QColor& color) const
{
    // Twelve strokes around a circle, the newest darkest.
    const QPointF centre = box.center();
    const qreal outer = box.width() / 2, inner = outer * 0.5;
    for (int i = 0; i < kSpinnerSteps; ++i) {
        QColor stroke = color;
        // Adding the step count keeps the remainder from going negative. At step 3, stroke 3 has
        // age 0 and full strength, while stroke 4 has age 11 and about 27 % of it.
        const int age = (spinnerStep_ - i + kSpinnerSteps) % kSpinnerSteps;
        stroke.setAlphaF(color.alphaF() * (1.0 - 0.8 * age / kSpinnerSteps));
        painter.setPen(QPen(stroke, 2, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / kSpinnerSteps;
        // The y axis points down, so stroke 0 stands at the top and the rest follow clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

void ItemImageView::paintFailureSymbol(QPainter& painter, const QRectF& box, const QColor& color) const
{
    // A framed picture (a hill and a sun) with a round exclamation badge at
    // its lower right corner.
    const QRectF frame = box.adjusted(0.5, 0.5, -6, -4);
    painter.setPen(QPen(color, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 2, 2);
    QPainterPath hill;
    hill.moveTo(frame.left() + 2, frame.bottom() - 2);
    hill.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.45);
    hill.lineTo(frame.right() - 2, frame.bottom() - 2);
    painter.drawPath(hill);
    painter.drawEllipse(QPointF(frame.right() - 4, frame.top() + 4), 1.6, 1.6);
    // Drawn after the picture so that its filled disc covers the lines beneath it.
    const QRectF badge(box.right() - 10, box.bottom() - 10, 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd9, 0x3a, 0x2b));
    painter.drawEllipse(badge);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(badge.center().x(), badge.top() + 2.5), QPointF(badge.center().x(), badge.center().y() + 1));
    // The round cap turns this single point into the dot of the exclamation mark.
    painter.drawPoint(QPointF(badge.center().x(), badge.bottom() - 2.4));
}

}  // namespace glimmerpad

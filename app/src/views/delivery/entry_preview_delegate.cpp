/*
 * Lays out and paints each delivery entry as a vertical stack of ordinal, image and note. sizeHint
 * measures the stack and paint draws it with the same fonts, width and helpers, so a change to one
 * must be made in the other or rows clip or leave gaps. Images come through a shared cache: paint
 * draws a cached preview, or fills a placeholder and starts a request unless one is pending for
 * that key. A finished request triggers a repaint, and a failed one also takes the image out of
 * the layout.
 */
#include "views/delivery/entry_preview_delegate.h"

#include "model/delivery/document_entry_list_model.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/preview_image_cache.h"
#include "views/common/text_styles.h"

#include <QAbstractItemView>
#include <QFutureWatcher>
#include <QPainter>
#include <QPersistentModelIndex>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

namespace {

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont noteFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

QString noteText(const QModelIndex& index) {
    const QString note = index.data(DocumentEntryListModel::NoteRole).toString();
    return note.isEmpty() ? QStringLiteral("설명 없음") : note;
}

// The width rows are laid out in: the viewport's, less the trailing padding.
int contentWidth(const QStyleOptionViewItem& option) {
    // The option's rectangle serves only when there is no item view; otherwise the viewport's
    // width replaces it, so that measuring and painting wrap the note at the same place.
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    // Kept at 1 or more because images are scaled by this width: a viewport of 400 gives 392, one
    // of 5 gives 1.
    return std::max(1, width - EntryPreviewDelegate::kTrailingPadding);
}

// The note wrapped at word boundaries, or anywhere inside a word wider than
// the row (a long link), so nothing runs past the edge; a note longer than a
// preview can usefully show ends in "…" after kNoteLines lines, so that a
// pasted log costs no more than a screenful.
constexpr int kNoteLines = 60;

// Shared by sizeHint and paint, so the height reserved for the note is the height its drawn lines
// need.
BoundedTextLayout noteLayout(const QStyleOptionViewItem& option, int width, const QModelIndex& index) {
    return BoundedTextLayout(noteText(index), noteFont(option.font), width, kNoteLines);
}

}  // namespace

EntryPreviewDelegate::EntryPreviewDelegate(PreviewImageCache& cache, int maximumImageHeight, QObject* parent)
    : QStyledItemDelegate(parent), cache_(cache), maximumImageHeight_(maximumImageHeight) {}

QSize EntryPreviewDelegate::imageSize(const QModelIndex& index, int width) const {
    const QSize size = index.data(DocumentEntryListModel::ImageSizeRole).toSize();
    // A key whose preview failed counts as having no image, so sizeHint reserves no space for it
    // and paint does not request it again.
    if (!size.isValid() || failed_.contains(index.data(DocumentEntryListModel::PreviewKeyRole).toString()))
        return {};
    // Fitted into the width and the height limit; a small capture keeps its size.
    const double scale = std::min({1.0, double(width) / size.width(), double(maximumImageHeight_) / size.height()});
    // For 1600 × 1200 in a width of 400 with a height limit of 240, the scales are 0.25 and 0.2;
    // the smaller wins and gives 320 × 240. A very flat image can round to a height of 0 and is
    // raised to 1.
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

QSize EntryPreviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = contentWidth(option);
    int height = QFontMetrics(headlineFont(option.font)).height() + kSpacing;
    if (const QSize image = imageSize(index, width); image.isValid()) height += image.height() + kSpacing;
    height += noteLayout(option, width, index).height() + kRowGap;
    return QSize(width, height);
}

void EntryPreviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const int width = contentWidth(option);
    const QRect rect = option.rect;
    if (option.state & QStyle::State_HasFocus) {
        QColor focus = option.palette.color(QPalette::Highlight);
        focus.setAlpha(28);
        // The focus tint stops 10 pixels above the row's bottom, leaving half of the gap to the
        // next row clear.
        painter->fillRect(rect.adjusted(0, 0, 0, -kRowGap / 2), focus);
    }
    const QColor text = option.palette.color(QPalette::Text);
    int y = rect.top();

    const QFont headline = headlineFont(option.font);
    const int headlineHeight = QFontMetrics(headline).height();
    painter->setFont(headline);
    painter->setPen(text);
    painter->drawText(QRect(rect.left(), y, width, headlineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(index.data(DocumentEntryListModel::OrdinalRole).toInt()) + QLatin1Char('.'));
    y += headlineHeight + kSpacing;

    if (const QSize image = imageSize(index, width); image.isValid()) {
        const QRect target(QPoint(rect.left(), y), image);
        const QString key = index.data(DocumentEntryListModel::PreviewKeyRole).toString();
        const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        if (const std::optional<QImage> preview = cache_.cached(key, image.height(), ratio)) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, *preview);
        } else {
            QColor placeholder = text;
            placeholder.setAlpha(20);
            painter->fillRect(target, placeholder);
            // paint may run many times while a preview is loading; without this check each repaint
            // would start another request for the same key.
            if (!pending_.contains(key)) {
                pending_.insert(key);
                // A watcher owned by the delegate: a sheet closed before the
                // preview arrives takes the callback with it.
                auto* self = const_cast<EntryPreviewDelegate*>(this);
                auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(self);
                // The model's rows can change before the preview arrives. A persistent index
                // follows its row, or turns invalid when the row is removed, and then no size
                // change is reported.
                const QPersistentModelIndex row(index);
                connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, key, row] {
                    // Deferred because the watcher is still emitting the signal that runs this
                    // callback; its result stays readable below.
                    watcher->deleteLater();
                    self->pending_.remove(key);
                    if (watcher->result().image.isNull()) {
                        // Recorded before sizeHintChanged, so that a view measuring the row again
                        // already gets the height without the image.
                        self->failed_.insert(key);
                        if (row.isValid()) emit self->sizeHintChanged(row);
                    }
                    emit self->previewArrived();
                });
                const QByteArray png = index.data(DocumentEntryListModel::PngRole).toByteArray();
                // The future is set after the connection, so a request that finishes at once is
                // still noticed. The loader holds its own copy of the bytes and does not need the
                // row to exist when it runs.
                watcher->setFuture(cache_.image(key, image.height(), ratio, [png] { return png; }));
            }
        }
        y += image.height() + kSpacing;
    }

    QColor noteColor = text;
    if (index.data(DocumentEntryListModel::NoteRole).toString().isEmpty()) noteColor.setAlphaF(0.6f);
    painter->setPen(noteColor);
    noteLayout(option, width, index).draw(painter, rect.left(), y);
    painter->restore();
}

}  // namespace glimmerpad

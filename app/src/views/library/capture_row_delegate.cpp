#include "views/library/capture_row_delegate.h"

#include "model/capture_items_model.h"
#include "model/notebook_model.h"
#include "views/common/capture_note_editor.h"
#include "views/common/item_image_view.h"
#include "views/common/preview_image_cache.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QPainter>
#include <QShortcut>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTextDocument>

namespace glimmerpad {

namespace {

QString placeholderNote() { return QStringLiteral("설명을 입력하세요"); }

int noteHeight(const QString& text, const QFont& font, int width)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setTextWidth(std::max(width, 40));
    document.setPlainText(text.isEmpty() ? placeholderNote() : text);
    return std::max(CaptureRowDelegate::kMinimumNoteHeight, static_cast<int>(document.size().height()) + 8);
}

}  // namespace

CaptureRowDelegate::CaptureRowDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cache_(cache)
{
}

const CaptureRowDelegate::Preview& CaptureRowDelegate::preview(const QModelIndex& index) const
{
    const QString itemID = index.data(CaptureItemsModel::IdRole).toString();
    const QString key = PreviewImageCache::itemKey(itemID, index.data(CaptureItemsModel::RevisionRole).toLongLong());
    auto found = previews_.find(key);
    if (found != previews_.end())
        return *found;
    Preview& entry = previews_[key];
    if (auto ready = cache_.cached(key, kImageHeight, 1.0)) {
        entry.image = *ready;
        return entry;
    }
    entry.pending = true;
    QPersistentModelIndex row(index);
    auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(const_cast<CaptureRowDelegate*>(this));
    connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, key, row] {
        Preview& done = previews_[key];
        done.pending = false;
        const PreviewImageCache::Result result = watcher->result();
        done.image = result.image;
        done.error = result.error;
        watcher->deleteLater();
        if (row.isValid())
            emit const_cast<CaptureRowDelegate*>(this)->sizeHintChanged(row);
    });
    watcher->setFuture(cache_.image(key, kImageHeight, 1.0, itemPreviewLoader(model_, itemID)));
    return entry;
}

int CaptureRowDelegate::imageHeight(const QModelIndex& index) const
{
    if (!index.data(CaptureItemsModel::HasImageRole).toBool())
        return 0;
    const Preview& shown = preview(index);
    if (shown.image.isNull())
        return kPendingImageHeight;
    return std::min(kImageHeight, static_cast<int>(shown.image.deviceIndependentSize().height()));
}

QRect CaptureRowDelegate::noteRect(const QRect& row, const QModelIndex& index) const
{
    const int top = row.top() + kMargin + kHeaderHeight + imageHeight(index) +
                    (index.data(CaptureItemsModel::HasImageRole).toBool() ? 8 : 0);
    return QRect(row.left() + kMargin, top, row.width() - 2 * kMargin, row.bottom() - kMargin - top);
}

QSize CaptureRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    int height = kMargin + kHeaderHeight + imageHeight(index) + kMargin;
    if (index.data(CaptureItemsModel::HasImageRole).toBool())
        height += 8;
    height += noteHeight(index.data(Qt::DisplayRole).toString(), option.font, width - 2 * kMargin);
    return {width, height};
}

void CaptureRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_Selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.12);
        painter->fillRect(row, fill);
    }
    QColor divider = palette.color(QPalette::WindowText);
    divider.setAlphaF(0.12);
    painter->setPen(divider);
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(palette.color(QPalette::WindowText));
    const QRect header(row.left() + kMargin, row.top() + kMargin, row.width() - 2 * kMargin, kHeaderHeight);
    painter->drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(index.data(CaptureItemsModel::NumberRole).toLongLong()));

    if (index.data(CaptureItemsModel::HasImageRole).toBool()) {
        const int height = imageHeight(index);
        const QRect area(header.left(), header.bottom() + 1, header.width(), height);
        const Preview& shown = preview(index);
        if (!shown.image.isNull()) {
            QSizeF size = shown.image.deviceIndependentSize();
            size.scale(QSizeF(area.width(), area.height()), Qt::KeepAspectRatio);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(QRectF(QPointF(area.topLeft()), size), shown.image);
        } else {
            QColor tint = palette.color(QPalette::WindowText);
            tint.setAlphaF(0.05);
            painter->fillRect(area, tint);
            QColor text = palette.color(QPalette::WindowText);
            text.setAlphaF(0.6);
            painter->setPen(text);
            painter->setFont(option.font);
            painter->drawText(area, Qt::AlignCenter | Qt::TextWordWrap,
                              shown.pending ? QStringLiteral("이미지 준비 중") : shown.error);
        }
    }

    const QRect note = noteRect(row, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    QColor ink = palette.color(QPalette::WindowText);
    if (text.isEmpty())
        ink.setAlphaF(0.45);
    painter->setPen(ink);
    painter->setFont(option.font);
    painter->drawText(note.adjusted(4, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      text.isEmpty() ? placeholderNote() : text);
    painter->restore();
}

QWidget* CaptureRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new CaptureNoteEditor(parent);
    editor->setMinimumEditorHeight(kMinimumNoteHeight);
    const QString itemID = index.data(CaptureItemsModel::IdRole).toString();
    QPointer<CaptureNoteEditor> guard(editor);
    NotebookModel* model = &model_;
    editor->setOnChange([model, itemID](const QString& text) { model->updateNote(itemID, text); });
    editor->setAutoFillBackground(true);
    // The editor commits and closes when the focus leaves it, and on Escape.
    auto* self = const_cast<CaptureRowDelegate*>(this);
    auto closed = std::make_shared<bool>(false);
    const auto finish = [self, guard, closed] {
        if (!guard || *closed)
            return;
        *closed = true;
        emit self->commitData(guard);
        emit self->closeEditor(guard, QAbstractItemDelegate::NoHint);
    };
    connect(qApp, &QApplication::focusChanged, editor, [guard, finish](QWidget*, QWidget* now) {
        if (guard && now != nullptr && now != guard && !guard->isAncestorOf(now))
            finish();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), editor, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, editor, finish);
    return editor;
}

void CaptureRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* note = qobject_cast<CaptureNoteEditor*>(editor);
    if (note == nullptr)
        return;
    note->setText(model_.note(index.data(CaptureItemsModel::IdRole).toString()));
}

void CaptureRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Every committed change already went to the notebook model.
    model_.commitNoteEditor();
}

void CaptureRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    editor->setGeometry(noteRect(option.rect, index));
}

}  // namespace glimmerpad

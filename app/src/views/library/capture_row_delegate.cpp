#include "views/library/capture_row_delegate.h"

#include "model/library/capture_items_model.h"
#include "model/notebook/notebook_model.h"
#include "views/common/banded_fill.h"
#include "views/common/bounded_text_layout.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/composition_handover.h"
#include "views/common/item_image_view.h"
#include "views/common/preview_image_cache.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace glimmerpad {

namespace {

QString placeholderNote() { return QStringLiteral("설명을 입력하세요"); }

// The note is drawn inset by this much on every side of its area.
constexpr int kNoteInset = 4;

// The lines of the note that its area shows: as many as fit in the note
// editor's greatest height, so that a row never grows past what its editor
// shows and a long note costs no more than a short one.
BoundedTextLayout noteLines(const QString& text, const QFont& font, int width, int height)
{
    return BoundedTextLayout(text.isEmpty() ? placeholderNote() : text, font, std::max(width, 40) - 2 * kNoteInset,
                             0, height - 2 * kNoteInset);
}

int noteHeight(const QString& text, const QFont& font, int width)
{
    const BoundedTextLayout lines = noteLines(text, font, width, CaptureNoteEditor::kMaximumHeight);
    if (lines.truncated())
        return CaptureNoteEditor::kMaximumHeight;
    return std::clamp(lines.height() + 2 * kNoteInset, CaptureRowDelegate::kMinimumNoteHeight,
                      CaptureNoteEditor::kMaximumHeight);
}

}  // namespace

CaptureRowDelegate::CaptureRowDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cache_(cache)
{
}

const CaptureRowDelegate::Preview& CaptureRowDelegate::preview(const QModelIndex& index, QImage* image,
                                                               bool load) const
{
    const QString itemID = index.data(CaptureItemsModel::IdRole).toString();
    const QString key = PreviewImageCache::itemKey(itemID, index.data(CaptureItemsModel::RevisionRole).toLongLong(),
                                                   model_.imageGeneration());
    Preview& entry = previews_[key];
    if (auto ready = cache_.cached(key, kImageHeight, 1.0)) {
        entry.height = std::min(kImageHeight, static_cast<int>(ready->deviceIndependentSize().height()));
        if (image)
            *image = *ready;
        return entry;
    }
    if (!load || entry.pending || !entry.error.isEmpty())
        return entry;
    entry.pending = true;
    QPersistentModelIndex row(index);
    auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(const_cast<CaptureRowDelegate*>(this));
    connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, key, row] {
        Preview& done = previews_[key];
        done.pending = false;
        const PreviewImageCache::Result result = watcher->result();
        if (result.image.isNull())
            done.error = result.error;
        else
            done.height = std::min(kImageHeight, static_cast<int>(result.image.deviceIndependentSize().height()));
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
    const Preview& shown = preview(index, nullptr, false);
    return shown.height > 0 ? shown.height : kPendingImageHeight;
}

int CaptureRowDelegate::mediaHeight(const QModelIndex& index) const
{
    return index.data(CaptureItemsModel::HasImageRole).toBool() ? imageHeight(index) : kAttachHeight;
}

QRect CaptureRowDelegate::noteRect(const QRect& row, const QModelIndex& index) const
{
    const int top = row.top() + kMargin + kHeaderHeight + kSpacing + mediaHeight(index) + kSpacing;
    int bottom = row.bottom() - kMargin;
    if (index.data(CaptureItemsModel::HasImageRole).toBool())
        bottom -= kHandleSize.height() + kSpacing;
    return QRect(row.left() + kMargin, top, row.width() - 2 * kMargin, bottom - top + 1);
}

QSize CaptureRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    int width = option.rect.width() > 0 ? option.rect.width() : 600;
    // The view sizes its rows with its own rectangle, frame and scroll bar
    // included; a row wider than the viewport would scroll sideways.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && view->viewport()->width() > 0)
        width = std::min(width, view->viewport()->width());
    int height = kMargin + kHeaderHeight + kSpacing + mediaHeight(index) + kSpacing;
    height += noteHeight(index.data(Qt::DisplayRole).toString(), option.font, width - 2 * kMargin);
    if (index.data(CaptureItemsModel::HasImageRole).toBool())
        height += kSpacing + kHandleSize.height();
    return {width, height + kMargin};
}

namespace {

const quillstone::CaptureItem* rowItem(const QModelIndex& index)
{
    const auto* items = qobject_cast<const CaptureItemsModel*>(index.model());
    return items ? items->item(index.row()) : nullptr;
}

QString menuGlyph() { return QStringLiteral("⋯"); }

}  // namespace

QList<CaptureRowDelegate::Button> CaptureRowDelegate::buttons(const QRect& row, const QModelIndex& index) const
{
    QList<Button> result;
    const quillstone::CaptureItem* item = rowItem(index);
    if (item == nullptr)
        return result;
    const bool image = item->assetID.has_value();
    const QFontMetrics metrics(QApplication::font());
    const QRect header(row.left() + kMargin, row.top() + kMargin, row.width() - 2 * kMargin, kHeaderHeight);

    // The header's buttons stand at its trailing edge, the menu button last.
    // A library open for reading only takes no edit: the buttons that save
    // are off (the status line says why).
    const bool saves = !model_.savingUnavailableReason();
    std::vector<Button> head;
    if (item->hasRedaction)
        head.push_back({Control::reviewNote, {}, QStringLiteral("공유 설명 확인"), saves});
    if (image)
        head.push_back({Control::editImage, {}, QStringLiteral("이미지 편집"), saves});
    head.push_back({Control::complete, {},
                       item->isFinalized ? QStringLiteral("저장됨") : QStringLiteral("작성 완료"),
                       !item->isFinalized && saves});
    head.push_back({Control::menu, {}, menuGlyph()});
    int right = header.right() + 1;
    for (auto it = head.rbegin(); it != head.rend(); ++it) {
        const int width = it->control == Control::menu ? kHeaderHeight : metrics.horizontalAdvance(it->text) + 16;
        it->rect = QRect(right - width, header.top(), width, header.height());
        right -= width + 4;
    }
    for (const Button& b : head)
        result << b;

    const int mediaTop = header.bottom() + 1 + kSpacing;
    if (!image) {
        int left = header.left();
        for (const auto& [control, text, enabled] :
             {std::tuple{Control::captureInto, QStringLiteral("이 메모에 캡처"),
                         !model_.isCapturing() && !model_.isImporting() && saves},
              std::tuple{Control::addImage, QStringLiteral("이미지 추가"), !model_.isImporting() && saves}}) {
            const int width = metrics.horizontalAdvance(text) + 28;
            result << Button{control, QRect(left, mediaTop, width, kAttachHeight), text, enabled};
            left += width + 8;
        }
    } else {
        const QRect handle(row.left() + (row.width() - kHandleSize.width()) / 2,
                           row.bottom() - kMargin - kHandleSize.height() + 1, kHandleSize.width(),
                           kHandleSize.height());
        result << Button{Control::dragHandle, handle, QStringLiteral("이미지 드래그"), model_.canOutput()};
    }
    return result;
}

std::optional<CaptureRowDelegate::Control> CaptureRowDelegate::controlAt(const QRect& row, const QModelIndex& index,
                                                                         const QPoint& at) const
{
    for (const Button& b : buttons(row, index))
        if (b.rect.contains(at))
            return b.enabled ? std::optional(b.control) : std::nullopt;
    return std::nullopt;
}

void CaptureRowDelegate::activate(Control control, const QModelIndex& index, const QPoint& viewportPos) const
{
    const quillstone::CaptureItem* found = rowItem(index);
    if (found == nullptr)
        return;
    const quillstone::CaptureItem item = *found;  // the call may replace the model's rows
    switch (control) {
    case Control::reviewNote:
        model_.setSharedNoteReviewItem(item);
        break;
    case Control::editImage:
        model_.editImage(item.id);
        break;
    case Control::complete:
        if (!item.isFinalized)
            model_.completeNote(item.id);
        break;
    case Control::menu:
        if (hooks_.openMenu)
            hooks_.openMenu(item.id, viewportPos);
        break;
    case Control::captureInto:
        model_.capture(quillstone::CaptureMode::unified, item.id);
        break;
    case Control::addImage:
        model_.chooseImages(item.id);
        break;
    case Control::dragHandle:
        // A click on the handle saves the image.
        if (model_.canOutput())
            model_.chooseImageExport(item.id);
        break;
    }
}

void CaptureRowDelegate::pointerMoved(const QPoint& at)
{
    if (pressed_ != Control::dragHandle || !pressedIndex_.isValid() ||
        std::hypot(at.x() - pressedAt_.x(), at.y() - pressedAt_.y()) < kDragThreshold)
        return;
    pressed_.reset();  // a drag never ends as a click
    const quillstone::CaptureItem* item = rowItem(pressedIndex_);
    if (item && hooks_.dragImageOut && model_.canOutput())
        hooks_.dragImageOut(item->id);
}

bool CaptureRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        pressed_.reset();
        if (mouse->button() != Qt::LeftButton)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        pressed_ = controlAt(option.rect, index, at);
        if (!pressed_)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        pressedIndex_ = index;
        pressedAt_ = at;
        return true;
    }
    if (!pressed_ || pressedIndex_ != index) {
        // Only a click in the note opens its editor; the image and the blank
        // parts of the row just select it.
        if (type == QEvent::MouseButtonRelease && !noteRect(option.rect, index).contains(at))
            return true;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const Control control = *pressed_;
    if (type == QEvent::MouseMove) {
        pointerMoved(at);
        return true;
    }
    // Release: the control acts when the press and the release were on it.
    pressed_.reset();
    if (controlAt(option.rect, index, at) != control)
        return true;
    QPoint anchor = at;  // the item menu opens under its button
    for (const Button& b : buttons(option.rect, index))
        if (b.control == control)
            anchor = b.rect.bottomLeft();
    activate(control, index, anchor);
    return true;
}

void CaptureRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    if (option.state & QStyle::State_Selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.12);
        banded::fillRect(*painter, row, fill);
    }
    QColor divider = palette.color(QPalette::WindowText);
    divider.setAlphaF(0.12);
    painter->setPen(divider);
    // One row of pixels, as a fill: a line drawn across a wide row goes
    // pixel by pixel and is handed to other threads.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), divider);
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    QColor disabled = palette.color(QPalette::WindowText);
    disabled.setAlphaF(0.35);

    const quillstone::CaptureItem* item = rowItem(index);
    const QList<Button> controls = buttons(row, index);
    const QRect header(row.left() + kMargin, row.top() + kMargin, row.width() - 2 * kMargin, kHeaderHeight);
    QFont digits = option.font;
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    painter->setFont(digits);
    painter->setPen(secondary);
    painter->drawText(header, Qt::AlignLeft | Qt::AlignVCenter,
                      QString::number(index.data(CaptureItemsModel::NumberRole).toLongLong()));
    // The writing state stands before the first header button.
    int firstButton = header.right();
    for (const Button& b : controls)
        if (b.rect.top() == header.top())
            firstButton = std::min(firstButton, b.rect.left());
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    painter->setFont(caption);
    painter->drawText(QRect(header.left(), header.top(), firstButton - header.left() - 8, header.height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      item && item->isFinalized ? QStringLiteral("완료") : QStringLiteral("작성 중"));

    const QColor accent = palette.color(QPalette::Link);
    for (const Button& b : controls) {
        switch (b.control) {
        case Control::reviewNote:
        case Control::editImage:
        case Control::complete:
        case Control::menu: {  // borderless
            QFont font = option.font;
            if (b.control == Control::menu)
                font.setBold(true);
            painter->setFont(font);
            painter->setPen(b.enabled ? (b.control == Control::menu ? palette.color(QPalette::WindowText) : accent)
                                      : disabled);
            painter->drawText(b.rect, Qt::AlignCenter, b.text);
            break;
        }
        case Control::captureInto:
        case Control::addImage: {
            QStyleOptionButton button;
            button.rect = b.rect;
            button.text = b.text;
            button.palette = palette;
            button.fontMetrics = QFontMetrics(option.font);
            button.state = QStyle::State_Raised | (b.enabled ? QStyle::State_Enabled : QStyle::State_None);
            QStyle* style = option.widget ? option.widget->style() : QApplication::style();
            painter->setFont(option.font);
            style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
            break;
        }
        case Control::dragHandle: {
            QPainterPath outline;
            outline.addRoundedRect(QRectF(b.rect).adjusted(1, 1, -1, -1), 5, 5);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(outline, palette.color(QPalette::Base));
            painter->setPen(divider);
            painter->drawPath(outline);
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setFont(option.font);
            painter->setPen(b.enabled ? palette.color(QPalette::WindowText) : disabled);
            painter->drawText(b.rect, Qt::AlignCenter, b.text);
            break;
        }
        }
    }

    if (index.data(CaptureItemsModel::HasImageRole).toBool()) {
        const int height = imageHeight(index);
        const QRect area(header.left(), header.bottom() + 1 + kSpacing, header.width(), height);
        QImage image;
        const Preview& shown = preview(index, &image, true);
        if (!image.isNull()) {
            QSizeF size = image.deviceIndependentSize();
            size.scale(QSizeF(area.width(), area.height()), Qt::KeepAspectRatio);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            banded::drawImage(*painter, QRectF(QPointF(area.topLeft()), size), image);
        } else {
            QColor tint = palette.color(QPalette::WindowText);
            tint.setAlphaF(0.05);
            banded::fillRect(*painter, area, tint);
            painter->setPen(secondary);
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
    noteLines(text, option.font, note.width(), note.height())
        .draw(painter, note.left() + kNoteInset, note.top() + kNoteInset);
    painter->restore();
}

QWidget* CaptureRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new CaptureNoteEditor(parent);
    editor->setMinimumEditorHeight(kMinimumNoteHeight);
    // A library open for reading shows the note; nothing typed could be kept.
    editor->textView()->setHostReadOnly(model_.isReadOnly());
    editor->setLabel(QString::number(index.data(CaptureItemsModel::NumberRole).toLongLong()) +
                     QStringLiteral("번 항목 설명"));
    const QString itemID = index.data(CaptureItemsModel::IdRole).toString();
    QPointer<CaptureNoteEditor> guard(editor);
    auto* self = const_cast<CaptureRowDelegate*>(this);
    editor->setOnChange([self, itemID](const QString& text) {
        self->typed_.insert(itemID);
        self->model_.updateNote(itemID, text);
    });
    editor->setAutoFillBackground(true);
    // The editor commits and closes when the focus goes to another control
    // of its window, and on Escape. A menu, a dialog or another window that
    // takes the keyboard for a while leaves it open: when the library window
    // has the keyboard again, the note has it, its caret where it was.
    auto closed = std::make_shared<bool>(false);
    open_ = {guard, itemID, closed};
    // The editor's parent is the view's viewport.
    const QPointer<QAbstractItemView> view =
        qobject_cast<QAbstractItemView*>(parent ? parent->parentWidget() : nullptr);
    const QPersistentModelIndex row(index);
    const auto finish = [self, guard, closed, view, row] {
        // An editor the view let go already (closed on Escape, or with its
        // row) loses the focus as it goes: the view no longer knows it, and
        // has nothing to commit or close.
        if (!guard || *closed || (view && view->indexWidget(row) != guard))
            return;
        *closed = true;
        emit self->commitData(guard);
        emit self->closeEditor(guard, QAbstractItemDelegate::NoHint);
    };
    connect(qApp, &QApplication::focusChanged, editor, [guard, finish](QWidget*, QWidget* now) {
        if (guard && now != nullptr && now != guard && !guard->isAncestorOf(now) && now->window() == guard->window())
            finish();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), editor, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, editor, finish);
    if (hooks_.editorOpened)
        hooks_.editorOpened();
    return editor;
}

CaptureNoteEditor* CaptureRowDelegate::openEditor() const
{
    return open_.closed && !*open_.closed ? open_.editor.data() : nullptr;
}

std::optional<CaptureRowDelegate::HeldText> CaptureRowDelegate::takeEditor(const QString& itemID)
{
    typed_.remove(itemID);
    if (!open_.editor || open_.itemID != itemID || *open_.closed)
        return std::nullopt;
    CaptureNoteEditor* editor = open_.editor;
    CaptureNoteTextView* view = editor->textView();
    // Nothing more goes to the model, which can no longer write it; what is
    // still composed is part of what was typed: handed on as a composition
    // when the keys go on into the held text, committed otherwise.
    *open_.closed = true;
    editor->setOnChange(nullptr);
    const QString preedit = detachComposition(*view);
    if (preedit.isEmpty())
        view->commitComposition();
    HeldText held{view->noteText(), view->textCursor().position(), view->hasFocus(), preedit};
    open_ = {};
    return held;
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
    const QRect area = noteRect(option.rect, index);
    // The editor covers the note the row paints, whatever it measures of its
    // own text: a note shown for reading only (a paragraph too long to edit)
    // has its notice above a text the editor measured shorter than the row,
    // and the row's own lines showed below it.
    if (auto* note = qobject_cast<CaptureNoteEditor*>(editor))
        note->setMinimumEditorHeight(std::max(kMinimumNoteHeight, area.height()));
    editor->setGeometry(area);
}

}  // namespace glimmerpad

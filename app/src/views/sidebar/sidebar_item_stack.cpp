/*
 * Shows the items as painted rows with no child widgets, so one set of static rectangles decides
 * where each control is drawn, clicked and found by assistive technology. The delegate paints from
 * the list model's roles and fetches thumbnails in the background; a finished load repaints the
 * viewport, and that paint finds the image in the cache. The view maps mouse and keys to three
 * actions: completing an item, opening it through onOpen, and showing its menu. sync() must be
 * called to bring in added, removed or reordered items.
 */
#include "views/sidebar/sidebar_item_stack.h"

#include "views/common/bounded_text_layout.h"

#include "model/notebook/notebook_model.h"
#include "views/common/item_image_view.h"
#include "views/common/preview_image_cache.h"
#include "views/common/painted_row_accessibility.h"
#include "views/sidebar/sidebar_item_accessibility.h"
#include "views/sidebar/sidebar_item_list_model.h"
#include "views/sidebar/sidebar_item_menu.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace glimmerpad {

namespace {

constexpr int kSpacing = 10;

// Replaces the colour's opacity rather than multiplying it, and works on a copy, so the palette's
// colour is untouched.
QColor alpha(QColor color, double opacity)
{
    color.setAlphaF(opacity);
    return color;
}

}  // namespace

SidebarItemDelegate::SidebarItemDelegate(NotebookModel& model, PreviewImageCache& cache, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cache_(cache)
{
}

// Flush left and centred vertically: in a row 60 high the offset is (60 - 32) / 2 = 14. Painting
// and hit testing both rely on this, so a change here moves both.
QRect SidebarItemDelegate::toggleRect(const QRect& row)
{
    return {row.left(), row.top() + (row.height() - 32) / 2, 28, 32};
}

QRect SidebarItemDelegate::menuRect(const QRect& row)
{
    // QRect::right() is the last pixel inside, hence 27 for a width of 28. A row from 0 with width
    // 300 ends at 299, and the menu covers 272 to 299.
    return {row.right() - 27, row.top() + (row.height() - 28) / 2, 28, 28};
}

// Starts after the toggle and one gap, at 38 from the row's left edge, and is 44 wide, so it ends
// at 81.
QRect SidebarItemDelegate::thumbnailRect(const QRect& row)
{
    return {row.left() + 28 + kSpacing, row.top() + (row.height() - 36) / 2, 44, 36};
}

// The order matters: the row is tested first, so the enlarged areas cannot reach into a
// neighbouring row. Toggle and menu then gain 10 pixels above and below, making 52 and 48 high
// targets, and whatever remains of the row opens the item.
SidebarItemDelegate::Hit SidebarItemDelegate::hitTest(const QRect& row, const QPoint& point)
{
    if (!row.contains(point))
        return Hit::none;
    if (toggleRect(row).adjusted(0, -10, 0, 10).contains(point))
        return Hit::toggle;
    if (menuRect(row).adjusted(0, -10, 0, 10).contains(point))
        return Hit::menu;
    return Hit::open;
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: the list gives every row its width as it is now.
    // A row keeps the width it was laid out at until the list lays its rows
    // out again, which a list made narrower (the panel's 340 px) does not
    // do: its "…" would be hit-tested, and found by assistive technology,
    // past the list's edge, where the list does not paint it.
    return {0, kRowHeight};
}

// Returns at once, with a null image while the load is still running; paint() then leaves the
// frame plain. The key contains the item's revision and the model's image generation, so a changed
// image is looked up under a new key instead of showing the old one.
QImage SidebarItemDelegate::thumbnail(const QModelIndex& index, qreal ratio) const
{
    const QString id = index.data(SidebarItemListModel::ItemIDRole).toString();
    const QString key = PreviewImageCache::itemKey(id, index.data(SidebarItemListModel::RevisionRole).toLongLong(),
                                                   model_.imageGeneration());
    if (auto ready = cache_.cached(key, 36, ratio))
        return *ready;
    // Rows are painted far more often than a load finishes. The set of keys under way keeps each
    // repaint from starting the same load again.
    if (!loading_.contains(key)) {
        loading_.insert(key);
        // A watcher owned by the delegate, never a continuation with a
        // context: Qt asserts when such a context is gone by the time the
        // load ends, and the delegate (or, at exit, the application) may be.
        auto* self = const_cast<SidebarItemDelegate*>(this);
        auto* watcher = new QFutureWatcher<PreviewImageCache::Result>(self);
        connect(watcher, &QFutureWatcherBase::finished, self, [self, watcher, key] {
            watcher->deleteLater();
            // The key is released before the signal, so the repaint it causes is free to ask
            // again.
            self->loading_.remove(key);
            emit self->thumbnailReady();
        });
        // Set after the connection is made, so a future that is already finished still reports to
        // the handler.
        watcher->setFuture(cache_.image(key, 36, ratio, itemPreviewLoader(model_, id)));
    }
    return {};
}

// Runs left to right: `x` is the left edge of the text and moves on when there is a thumbnail,
// while the right side is measured back from the menu. The outer save() and restore() keep pen,
// brush and font from leaking into the next row.
void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(QPalette::WindowText);
    const bool focused = option.state & QStyle::State_HasFocus;
    if (focused) {
        painter->fillRect(row, alpha(palette.color(QPalette::Highlight), 0.10));
    }

    // Done toggle.
    const bool finalized = index.data(SidebarItemListModel::FinalizedRole).toBool();
    const QRect toggle = toggleRect(row);
    // The odd size of 17 gives the circle a middle pixel, with 8 on each side. For a row starting
    // at 0 the toggle's centre is 13, so the circle covers 5 to 21.
    const QRect circle(toggle.center().x() - 8, toggle.center().y() - 8, 17, 17);
    if (finalized) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(alpha(text, 0.45));
        painter->drawEllipse(circle);
        // Drawn in the window colour, so the tick looks cut out of the filled circle in light and
        // dark palettes alike.
        QPen check(palette.color(QPalette::Window), 2);
        painter->setPen(check);
        painter->drawPolyline(QPolygonF({QPointF(circle.left() + 4.5, circle.center().y() + 0.5),
                                         QPointF(circle.left() + 7.5, circle.bottom() - 4.5),
                                         QPointF(circle.right() - 3.5, circle.top() + 5)}));
    } else {
        painter->setPen(QPen(text, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(circle);
    }

    // Thumbnail.
    int x = toggle.right() + 1 + kSpacing;
    if (index.data(SidebarItemListModel::HasImageRole).toBool()) {
        const QRect frame = thumbnailRect(row);
        painter->fillRect(frame, alpha(text, 0.05));
        // The ratio asks for an image sharp enough for the screen being painted on; a painter
        // without a device counts as 1.0.
        const QImage image = thumbnail(index, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        if (!image.isNull()) {
            QSizeF size = image.deviceIndependentSize();
            // Fills the frame and lets the longer side overflow. A 200 x 100 image in the 44 x 36
            // frame becomes 72 x 36, and the clip below cuts 14 from each side.
            size.scale(frame.size(), Qt::KeepAspectRatioByExpanding);
            QRectF target(QPointF(), size);
            target.moveCenter(QRectF(frame).center());
            // Confines the clip and the switched-off antialiasing to the image. Without the
            // matching restore() the text and dots would be clipped to the frame.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setClipRect(frame);
            painter->drawImage(target, image);
            painter->restore();
        }
        // Text starts at 38 without an image and at 92 with one, for a row starting at 0.
        x = frame.right() + 1 + kSpacing;
    }

    // Note, kind and number.
    const QRect menu = menuRect(row);
    const int chevronRight = menu.left() - kSpacing;
    // Reserves 10 pixels for the chevron and a gap before it. In a row 300 wide the menu starts at
    // 272, the chevron area ends at 262 and the text must stop at 242.
    const int textRight = chevronRight - 10 - kSpacing;
    QFont noteFont = option.font;
    noteFont.setPixelSize(13);
    noteFont.setWeight(QFont::Medium);
    QFont smallFont = option.font;
    smallFont.setPixelSize(11);
    const QFontMetrics noteMetrics(noteFont);
    const QFontMetrics smallMetrics(smallFont);
    // The two lines and the 4 pixels between them are centred as one block, so the text stays in
    // the middle whatever font the view hands over.
    const int blockHeight = noteMetrics.height() + 4 + smallMetrics.height();
    const int top = row.top() + (row.height() - blockHeight) / 2;
    painter->setFont(noteFont);
    painter->setPen(text);
    // The note may be long or have several lines; only one line cut to the free width is drawn,
    // 150 pixels in the example row with an image.
    painter->drawText(QRect(x, top, textRight - x, noteMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      BoundedTextLayout::elidedLine(index.data(SidebarItemListModel::NoteRole).toString(),
                                                    noteMetrics, textRight - x));
    painter->setFont(smallFont);
    painter->setPen(alpha(text, 0.55));
    const QString kind = index.data(SidebarItemListModel::KindRole).toString() + QLatin1Char(' ') +
                         QString::number(index.data(SidebarItemListModel::NumberRole).toLongLong());
    painter->drawText(QRect(x, top + noteMetrics.height() + 4, textRight - x, smallMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, kind);

    // Chevron and menu dots.
    painter->setPen(QPen(alpha(text, 0.55), 1.5));
    const QPoint c(chevronRight - 5, row.center().y());
    painter->drawPolyline(QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)}));
    painter->setPen(Qt::NoPen);
    painter->setBrush(alpha(text, 0.75));
    // Three dots 5 apart. The half pixel puts them on pixel centres: for a menu from 272 to 299
    // they sit at 280.5, 285.5 and 290.5.
    for (int dot = -1; dot <= 1; ++dot)
        painter->drawEllipse(QPointF(menu.center().x() + dot * 5 + 0.5, menu.center().y() + 0.5), 1.6, 1.6);

    // Divider, inset 48 from the leading edge.
    painter->setPen(QPen(alpha(text, 0.1), 1));
    // With antialiasing on, a line one pixel wide is crisp only when it runs through pixel
    // centres, hence the 0.5 on the row's last pixel line.
    painter->drawLine(QPointF(row.left() + 48, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}

// List model and delegate are children of the view and go with it. The notebook model and the
// cache are only referenced and must live longer.
SidebarItemStack::SidebarItemStack(NotebookModel& model, PreviewImageCache& cache, QWidget* parent)
    : QListView(parent),
      model_(model),
      list_(new SidebarItemListModel(model, this)),
      delegate_(new SidebarItemDelegate(model, cache, this))
{
    setObjectName(QStringLiteral("sidebarItemStack"));
    setModel(list_);
    setItemDelegate(delegate_);
    // Holds because sizeHint() gives the same size for each index; rows of differing height would
    // need this turned off.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // No row is ever selected. The current index alone marks the row that the keyboard acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(16, 0, 16, 12);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("항목 목록"));
    installSidebarItemAccessibility(*this, model_);
    // The signal does not say which row is ready, so the whole viewport is repainted. qOverload
    // picks the update() without arguments.
    connect(delegate_, &SidebarItemDelegate::thumbnailReady, viewport(), qOverload<>(&QWidget::update));
}

void SidebarItemStack::sync()
{
    list_->sync();
}

QString SidebarItemStack::idAt(const QModelIndex& index) const
{
    return index.isValid() ? index.data(SidebarItemListModel::ItemIDRole).toString() : QString();
}

void SidebarItemStack::openItemMenu(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // visualRect() is in viewport coordinates, so the viewport and not the list must do the
    // mapping; the list's margins would shift the menu otherwise. Nothing opens, and nothing is
    // held, when the item is no longer listed.
    const QRect menu = SidebarItemDelegate::menuRect(visualRect(index));
    if (QMenu* shown = popupSidebarItemMenu(model_, idAt(index), viewport()->mapToGlobal(menu.bottomLeft()), this))
        holdPaintedRowMenu(*this, index, *shown);
}

// Acts on release, and on the left button only. Other buttons and clicks below the last row keep
// the list's own handling.
void SidebarItemStack::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    setCurrentIndex(index);
    // Taken before the action runs, since the model may change its items, and with them this
    // index, in response.
    const QString id = idAt(index);
    switch (SidebarItemDelegate::hitTest(visualRect(index), event->position().toPoint())) {
    case SidebarItemDelegate::Hit::toggle:
        model_.completeNote(id);
        break;
    case SidebarItemDelegate::Hit::menu:
        openItemMenu(index);
        break;
    case SidebarItemDelegate::Hit::open:
        if (onOpen)
            onOpen(id);
        break;
    case SidebarItemDelegate::Hit::none:
        break;
    }
    event->accept();
}

void SidebarItemStack::keyPressEvent(QKeyEvent* event)
{
    // Before any row is current the keys act on the first one. In an empty list index(0) is
    // invalid too, so every key falls through to the base class.
    const QModelIndex index = currentIndex().isValid() ? currentIndex() : list_->index(0);
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // Modifiers are compared exactly, so Ctrl+Enter and the like are left to the list.
    if (index.isValid() && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (onOpen)
            onOpen(idAt(index));
        return;
    }
    // Enter on the number pad arrives with KeypadModifier set and so fails the test above; it
    // needs its own branch to open the item.
    if (index.isValid() && event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter) {
        if (onOpen)
            onOpen(idAt(index));
        return;
    }
    if (index.isValid() && event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space) {
        model_.completeNote(idAt(index));
        return;
    }
    if (index.isValid() && menuKey) {
        openItemMenu(index);
        return;
    }
    // Arrow keys, paging and the rest move the current row through the list's own code.
    QListView::keyPressEvent(event);
}

}  // namespace glimmerpad

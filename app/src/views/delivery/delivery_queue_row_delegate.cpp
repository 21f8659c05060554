/*
 * Draws queue rows and turns clicks on their painted buttons into a signal. One geometry function,
 * layout(), stacks title, state, optional next-attempt line and buttons from the model's roles;
 * measuring, painting, hit testing and buttonRects() all go through it, which keeps the clickable
 * areas on the drawn labels. Nothing is cached between calls, so a row always follows its current
 * data. A change to fonts, spacing or line order therefore belongs in layout() and the font
 * helpers, not in paint() alone.
 */
#include "views/delivery/delivery_queue_row_delegate.h"

#include "model/delivery/delivery_queue_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace glimmerpad {

namespace {

constexpr int kPadding = 8;   // above and below the row
constexpr int kSpacing = 8;   // between its lines
constexpr int kButtonGap = 14;

QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont titleFont(const QFont& base) { return sized(base, 13, QFont::DemiBold); }
QFont stateFont(const QFont& base) { return sized(base, 12); }
QFont captionFont(const QFont& base) { return sized(base, 11); }
QFont buttonFont(const QFont& base) { return sized(base, 12); }

// Lays the title out in at most two lines of `width`; returns their height
// (the lines' own heights, which count the fallback fonts of Korean text).
int layoutTitle(QTextLayout& layout, int width) {
    // Text past the second line gets no QTextLine, so it is neither measured nor drawn. Rounding
    // the height up keeps a fractional last line from being cut.
    layout.beginLayout();
    qreal y = 0;
    for (int lines = 0; lines < 2; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return qCeil(y);
}

std::vector<DeliveryRowAction> actionsOf(const QModelIndex& index) {
    return index.data(DeliveryQueueListModel::ActionsRole).value<std::vector<DeliveryRowAction>>();
}

QColor dimmed(QColor color) {
    color.setAlphaF(0.6f);
    return color;
}

}  // namespace

DeliveryQueueRowDelegate::Layout DeliveryQueueRowDelegate::layout(const QStyleOptionViewItem& option,
                                                                  const QModelIndex& index) const {
    Layout result;
    QRect area = option.rect.adjusted(4, 0, -4, 0);
    // The row may be handed over wider than what is visible, so the right edge is held inside the
    // viewport. With a 600 pixel viewport and a row from 0, the area runs from 4 to 595, which is
    // 592 wide and leaves 4 pixels on both sides.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        area.setRight(qMin(area.right(), view->viewport()->width() - 5));
    // The floor of 40 gives the text a positive width to wrap in even when the view is still tiny.
    const int width = qMax(40, area.width());
    int y = area.top() + kPadding;

    QTextLayout title(index.data(DeliveryQueueListModel::TitleRole).toString(), titleFont(option.font));
    const int titleHeight = layoutTitle(title, width);
    result.title = QRect(area.left(), y, width, titleHeight);
    y += titleHeight + kSpacing;

    const QFontMetrics state(stateFont(option.font));
    result.state = QRect(area.left(), y, width, state.height());
    y += state.height() + kSpacing;

    // Without a next-attempt text, result.next stays a null rectangle and takes no height; paint()
    // tests for exactly that.
    if (!index.data(DeliveryQueueListModel::NextAttemptRole).toString().isEmpty()) {
        const QFontMetrics caption(captionFont(option.font));
        result.next = QRect(area.left(), y, width, caption.height());
        y += caption.height() + kSpacing;
    }

    const std::vector<DeliveryRowAction> actions = actionsOf(index);
    if (!actions.empty()) {
        const QFontMetrics button(buttonFont(option.font));
        int x = area.left();
        // Buttons run left to right without wrapping, in the order of the actions, so buttons[i]
        // belongs to actions[i]. Callers rely on that pairing.
        for (const DeliveryRowAction& action : actions) {
            const int w = button.horizontalAdvance(action.label) + 4;
            result.buttons.emplace_back(x, y, w, button.height() + 4);
            x += w + kButtonGap;
        }
        y += button.height() + 4;
    } else {
        // Takes back the spacing added after the last line, as no buttons follow. With a 16 pixel
        // title and a 15 pixel state line, y goes 8, 32, 55, back to 47, and the height is 47 + 8
        // = 55.
        y -= kSpacing;
    }
    result.height = y + kPadding - option.rect.top();
    return result;
}

// The height depends on the wrapping width, so the viewport's width replaces whatever the option
// carries. The rectangle's own height is not read by layout().
QSize DeliveryQueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem sized = option;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        sized.rect = QRect(0, 0, view->viewport()->width(), 0);
    sized.rect.moveTop(0);
    return {sized.rect.width(), layout(sized, index).height};
}

std::vector<QRect> DeliveryQueueRowDelegate::buttonRects(const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const {
    return layout(option, index).buttons;
}

void DeliveryQueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const Layout rows = layout(option, index);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setClipRect(option.rect);

    painter->setPen(palette.color(QPalette::Text));
    QTextLayout title(index.data(DeliveryQueueListModel::TitleRole).toString(), titleFont(option.font));
    layoutTitle(title, rows.title.width());
    title.draw(painter, rows.title.topLeft());

    painter->setPen(dimmed(palette.color(QPalette::Text)));
    // The font is set before the text is elided, because elidedText() measures with the painter's
    // current font.
    painter->setFont(stateFont(option.font));
    painter->drawText(rows.state, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(DeliveryQueueListModel::StateTextRole).toString(),
                                                        Qt::ElideRight, rows.state.width()));

    if (!rows.next.isNull()) {
        painter->setPen(palette.color(QPalette::Text));
        painter->setFont(captionFont(option.font));
        painter->drawText(rows.next, Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(DeliveryQueueListModel::NextAttemptRole).toString());
    }

    const std::vector<DeliveryRowAction> actions = actionsOf(index);
    painter->setFont(buttonFont(option.font));
    // The bound on both lists matters because the actions are read from the model separately from
    // the layout.
    for (std::size_t i = 0; i < actions.size() && i < rows.buttons.size(); ++i) {
        QColor ink = palette.color(QPalette::Link);
        if (!actions[i].enabled) ink = QColor(128, 128, 128, 150);
        painter->setPen(ink);
        painter->drawText(rows.buttons[i], Qt::AlignCenter, actions[i].label);
    }

    // A hairline between rows.
    QColor line = palette.color(QPalette::Text);
    line.setAlpha(40);
    painter->setPen(line);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// Acts on the release of the left button; other event types go to the base class. The position is
// compared with rectangles computed for this same option, so no pressed state has to be kept.
bool DeliveryQueueRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Layout rows = layout(option, index);
    const std::vector<DeliveryRowAction> actions = actionsOf(index);
    for (std::size_t i = 0; i < actions.size() && i < rows.buttons.size(); ++i) {
        if (!rows.buttons[i].contains(mouse->position().toPoint())) continue;
        if (actions[i].enabled)
            emit triggered(index.data(DeliveryQueueListModel::JobIDRole).toString(), actions[i]);
        // A disabled button still consumes the click, but sends no signal.
        return true;
    }
    return false;
}

}  // namespace glimmerpad

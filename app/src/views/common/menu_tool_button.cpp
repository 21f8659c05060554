#include "views/common/menu_tool_button.h"

#include "views/common/banded_fill.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace glimmerpad {

namespace {

// Space between the text and the arrow, and between the arrow and the frame.
constexpr int kGap = 3;

}  // namespace

MenuToolButton::MenuToolButton(QWidget* parent) : QToolButton(parent) { setPopupMode(QToolButton::InstantPopup); }

int MenuToolButton::indicatorRoom() const {
    // A button without an icon shows its text whatever its tool button style.
    const bool showsText = !text().isEmpty() && (toolButtonStyle() != Qt::ToolButtonIconOnly || icon().isNull());
    // A style sheet of the button's own places (or hides) the arrow itself.
    if (!menu() || popupMode() != QToolButton::InstantPopup || !showsText || !styleSheet().isEmpty()) return 0;
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this) + 2 * kGap;
}

QSize MenuToolButton::sizeHint() const { return QToolButton::sizeHint() + QSize(indicatorRoom(), 0); }

QSize MenuToolButton::minimumSizeHint() const { return sizeHint(); }

void MenuToolButton::paintEvent(QPaintEvent*) {
    // Drawn in bands: a style sheet's rounded, antialiased frame has many
    // spans in every row, which the painter would otherwise hand to Qt's
    // shared pool and wait for.
    QStylePainter painter(this);
    banded::paintInBands(painter, rect(), [&] { paintButton(painter); });
}

void MenuToolButton::paintButton(QStylePainter& painter) {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int room = indicatorRoom();
    if (room == 0) {
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        return;
    }

    // The frame as the style draws it, without its corner arrow or a label.
    QStyleOptionToolButton frame = option;
    frame.features &= ~QStyleOptionToolButton::HasMenu;
    frame.text.clear();
    frame.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, frame);

    // The label centred in the button less the arrow's room.
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    QStyleOptionToolButton label = option;
    label.rect = QStyle::visualRect(option.direction, option.rect,
                                    option.rect.adjusted(frameWidth, frameWidth, -frameWidth - room, -frameWidth));
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);

    // The arrow, centred in its room.
    const int size = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this) - 4;
    QStyleOption arrow = option;
    const QRect arrowRect(option.rect.right() - frameWidth - kGap - size + 1, option.rect.center().y() - size / 2 + 1,
                          size, size);
    arrow.rect = QStyle::visualRect(option.direction, option.rect, arrowRect);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

}  // namespace glimmerpad

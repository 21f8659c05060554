#include "views/common/menu_tool_button.h"

#include <QStyle>

namespace glimmerpad {

MenuToolButton::MenuToolButton(QWidget* parent) : QToolButton(parent) { setPopupMode(QToolButton::InstantPopup); }

int MenuToolButton::indicatorRoom() const {
    if (!menu() || popupMode() != QToolButton::InstantPopup || toolButtonStyle() == Qt::ToolButtonIconOnly) return 0;
    return 2 * style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
}

QSize MenuToolButton::sizeHint() const { return QToolButton::sizeHint() + QSize(indicatorRoom(), 0); }

QSize MenuToolButton::minimumSizeHint() const { return sizeHint(); }

}  // namespace glimmerpad

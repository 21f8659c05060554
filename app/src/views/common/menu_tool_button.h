#pragma once

#include <QToolButton>

namespace glimmerpad {

// A text button that opens its menu on a click. The style draws the menu's
// down arrow in the button's right-hand corner without making room for it,
// over the last letters of the text; this button asks for that room on both
// sides, so the centred text stays clear of the arrow.
class MenuToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuToolButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int indicatorRoom() const;
};

}  // namespace glimmerpad

#pragma once

#include <QToolButton>

class QStylePainter;

namespace glimmerpad {

// A text button that opens its menu on a click. The style would draw the
// menu's down arrow in the button's bottom-right corner, over the last letter
// of a text centred across the whole button; this button keeps a room for the
// arrow at its right-hand side, centres the text in the rest and draws the
// arrow in that room.
class MenuToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuToolButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The width kept clear of the text at the right-hand side, 0 when no
    // arrow is drawn.
    int indicatorRoom() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintButton(QStylePainter& painter);
};

}  // namespace glimmerpad

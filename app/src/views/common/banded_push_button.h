#pragma once

#include <QPushButton>

namespace glimmerpad {

// A push button drawn as QPushButton draws itself, a band of rows at a time:
// a style sheet's rounded, antialiased frame has many spans in every row,
// which the painter would otherwise hand to Qt's shared pool and wait for
// (see banded_fill.h). For buttons with such a style sheet. GUI thread.
class BandedPushButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace glimmerpad

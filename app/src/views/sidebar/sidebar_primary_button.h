#pragma once

#include <QPushButton>

namespace glimmerpad {

// The sidebar's most prominent button: its label in the window colour on a
// rounded fill (radius 11) of the text colour. Pressed shows the fill at
// 0.75, disabled at 0.3; the text keeps full opacity. No inner margin: the
// host sizes it. GUI thread.
class SidebarPrimaryButton : public QPushButton {
    Q_OBJECT

public:
    explicit SidebarPrimaryButton(const QString& text, QWidget* parent = nullptr);

    // The fill opacity of the current state.
    double fillOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace glimmerpad

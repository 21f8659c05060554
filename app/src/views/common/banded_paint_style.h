#pragma once

#include <QProxyStyle>

namespace glimmerpad {

// The application's style, with scroll bars and tool bars drawn in small
// tiles, each into an image that is then copied into place. The raster
// painter hands a fill of a hundred rows or more, or a line of a hundred
// pixels or more, to Qt's shared pool and waits for it, and on a busy machine
// those threads wait for a processor while the GUI thread waits for them; a
// scroll bar beside a growing note or a list of search hits repaints often.
// The pixels are the base style's. GUI thread.
class BandedPaintStyle : public QProxyStyle {
public:
    // Over the application's current style.
    BandedPaintStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // Fewer rows, and fewer pixels along a line, than the painter splits
    // over other threads.
    static constexpr int kTile = 64;
};

}  // namespace glimmerpad

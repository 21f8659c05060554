#pragma once

#include <QColor>
#include <QImage>
#include <optional>

class QRegion;
class QWidget;

namespace glimmerpad {

// A rounded rectangle behind a widget's content: one or two fills and an
// optional 1-pixel border inside the edge. It is drawn once per size, pixel
// ratio and look, and copied where the widget repaints, one rectangle at a
// time: a large antialiased fill the painter splits over other threads and
// waits for them, a copy of rows never. GUI thread.
class RoundedBackdrop {
public:
    struct Look {
        qreal radius = 0;
        QColor fill;
        std::optional<QColor> tint;
        std::optional<QColor> border;
        bool operator==(const Look&) const = default;
    };

    // Paints the backdrop of `widget` (its whole rectangle) in `exposed`.
    void paint(QWidget& widget, const QRegion& exposed, const Look& look);

private:
    const QImage& drawn(const QWidget& widget, const Look& look);

    QImage image_;
    std::optional<Look> look_;
};

}  // namespace glimmerpad

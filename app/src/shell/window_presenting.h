#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace glimmerpad {

// Shows `window` normal, raised and active. The first time (`presented`
// false) it is centred on the screen under the pointer, at the size it has
// then; `presented` is set afterwards. While the sidebar panel is shown, the
// window is kept clear of it (see placeClearOfPanel): the panel floats above
// every window and would hide part of it.
void presentCentredOnce(QWidget& window, bool& presented);

// Where a window goes so that the sidebar panel does not cover it.
struct ClearPlacement {
    QRect window;
    // Where the panel steps aside to, when the window fits only so.
    std::optional<QRect> panel;
};

// `window` (its frame's origin and its size) as it is when it does not meet
// `panel`. Otherwise beside the panel, in the wider of the free bands left
// and right of it within `available` (12-pixel margins), shrunk to the band
// but never below `minimum`; when neither band holds it, the panel steps to
// the nearer edge of `available` and the window goes beside it there; when
// even that fails, the window stays as it is.
ClearPlacement placeClearOfPanel(const QRect& available, const QRect& panel, const QRect& window,
                                 const QSize& minimum);

}  // namespace glimmerpad

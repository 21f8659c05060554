#pragma once

#include "views/common/window_placement.h"

class QWidget;

namespace glimmerpad {

// Shows `window` normal, raised and active. The first time (`presented`
// false) it is centred on the screen under the pointer, at the size it has
// then; `presented` is set afterwards. While the sidebar panel is shown, the
// window is kept clear of it (see placeClearOfPanel): the panel floats above
// every window and would hide part of it. The sheets and alerts the window
// already shows come back above it, the last one with the focus.
void presentCentredOnce(QWidget& window, bool& presented);

}  // namespace glimmerpad

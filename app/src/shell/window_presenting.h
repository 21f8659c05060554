#pragma once

class QWidget;

namespace glimmerpad {

// Shows `window` normal, raised and active. The first time (`presented`
// false) it is centred on the screen under the pointer, at the size it has
// then; `presented` is set afterwards.
void presentCentredOnce(QWidget& window, bool& presented);

}  // namespace glimmerpad

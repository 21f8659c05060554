#pragma once

#include <functional>

class QWidget;

namespace glimmerpad {

// Brings `window` forward when assistive technology acts on one of its
// controls, as a click on the control would: a window shown without taking
// the focus (the sidebar) would otherwise stay behind the window the person
// was in, and what they type next would go there.
//
// While a request of assistive technology is handled, this notes whether it
// moved the keyboard focus within the window (a SetFocus, or an action on a
// painted row, which focuses its list as a click does) or pressed or toggled
// one of the window's buttons; if so, and the window is shown but not
// active, `activate` (by default: raise and activate) runs once the request
// is done. Requests that only read change nothing, and the window's own
// showing without the focus stays as it is. The watch ends with the window.
// GUI thread only.
void activateOnAssistiveActions(QWidget& window, std::function<void(QWidget&)> activate = {});

}  // namespace glimmerpad

#pragma once

#include <functional>

class QObject;

namespace glimmerpad {

// The handling of one request of assistive technology: call it once.
using AssistiveRequestHandling = std::function<void()>;

// Each request that assistive technology (a screen reader) sends the
// application (read a name, SetFocus, Press, Toggle…) reaches Qt's
// accessibility bridge as one call on the accessibility bus, handled on the
// GUI thread in one go. From now on, while `owner` lives, `around` is called
// in place of each such handling with the handling as its argument: it may
// look at the application before and after, and calls the handling exactly
// once. Several watchers nest. GUI thread only; nothing is called for a
// request of any other kind, nor before a QCoreApplication exists.
void aroundAssistiveRequests(QObject& owner, std::function<void(const AssistiveRequestHandling&)> around);

}  // namespace glimmerpad

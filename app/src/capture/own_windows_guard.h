#pragma once

#include <QFuture>
#include <QRectF>
#include <functional>

namespace glimmerpad {

class ScreenCaptureBackend;

// X11 cannot leave our own windows out of a screen grab, so for the instant of
// a grab they go away: our visible top-level windows over the grabbed area
// (sidebar, scroll panel, pinned images…) are hidden, and the grab waits until
// the server has unmapped them and every window of ours closed just before
// (overlays, the choice panel); with a compositor one more frame settles.
// Afterwards the hidden windows come back without taking the focus.
// GUI thread only; the future finishes there.
class OwnWindowsGuard {
public:
    // `area` in Qt global coordinates; `grab` runs once the area is clear and
    // may throw (the future then fails with that error).
    static QFuture<void> run(ScreenCaptureBackend& backend, const QRectF& area, std::function<void()> grab);
};

}  // namespace glimmerpad

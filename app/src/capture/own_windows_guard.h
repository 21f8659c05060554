#pragma once

#include <QFuture>
#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>

namespace glimmerpad {

class LeavingWindows;
class RepaintWatch;
class ScreenCaptureBackend;

// X11 cannot leave our own windows out of a screen grab, so for the instant of
// a grab they go away: our visible top-level windows over the grabbed area
// (sidebar, scroll panel, pinned images…) are hidden, and the grab waits until
// the server has unmapped them (and the window manager their frames) and
// every window of ours closed just before (overlays, the choice panel), then
// until what lay beneath them in the area has been drawn again (a bounded
// wait): beneath the ones hidden here and the ones that went away just
// before (the sidebar as the capture began, a menu, the choice panel), as
// `leaving` followed them. Afterwards the hidden windows come back without
// taking the focus. GUI thread only; the future finishes there.
class OwnWindowsGuard {
public:
    // `area` in Qt global coordinates; `grab` runs once the area is clear and
    // may throw (the future then fails with that error). `repaint`: a watch
    // begun before windows of ours went away earlier (the overlay), waited
    // for too. `seen`: the whole screen as it was before any of ours went
    // (RepaintWatch::seenBefore), when it was taken; `oursSeen` where ours
    // showed in it.
    static QFuture<void> run(ScreenCaptureBackend& backend, LeavingWindows& leaving, const QRectF& area,
                             std::function<void()> grab, std::shared_ptr<RepaintWatch> repaint = {},
                             QImage seen = {}, QRegion oursSeen = {});
};

}  // namespace glimmerpad

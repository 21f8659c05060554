#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace glimmerpad {

// One on-screen window as the display server reports it. `frame` is in Qt's
// global coordinates (device-independent pixels, top-left origin).
struct CaptureContentWindow {
    std::uint32_t id = 0;
    QRectF frame;
    int layer = 0;  // 0 for an ordinary window (normal or dialog, viewable, managed)
    std::optional<QString> title;
    // The owning process and its application name; none when unknown.
    std::optional<std::int32_t> ownerPID;
    QString applicationName;
};

// What can be captured right now.
struct CaptureContent {
    std::vector<std::uint32_t> displayIDs;
    std::vector<CaptureContentWindow> windows;  // front to back
};

// Watches the screen, from its making, for the drawing that follows windows
// of ours going away: until what lay beneath them has been drawn again, a
// grab there would read blank or half-painted windows (without a compositor
// each window beneath repaints itself when it is exposed; with one, the
// compositor repaints the screen). Lives on the GUI thread, never longer than
// its back end's connection needs it (it keeps the connection alive).
class RepaintWatch {
public:
    virtual ~RepaintWatch() = default;
    // A window of ours over this rectangle (Qt global coordinates) goes away.
    virtual void add(const QRectF& area) = 0;
    // Every window added is unmapped on the server now; only what lies in
    // `grabbed` (Qt global coordinates) is waited for from now on.
    virtual void exposed(const QRectF& grabbed) = 0;
    // True once every window exposed in the grabbed area has drawn since it
    // was exposed (with a compositor: the compositor has drawn there), or
    // shows there the plain colour it shows around it, and the area has been
    // still after the last drawing for a spell long enough for a second pass
    // of painting: the longer, the later the windows began to draw.
    virtual bool settled() = 0;
    // True while a window exposed in the grabbed area has not begun to draw
    // there.
    virtual bool awaitsDrawing() = 0;
    // How long after exposed() a grab waits for settled() at most: longer when
    // the windows began to draw late (a busy machine).
    virtual int boundMs() = 0;
    // The whole screen as the person saw it before ours went away (native
    // pixels, as ScreenPicture::screen), called before exposed(): whether a
    // window beneath is plain around what ours covered is read from it, not
    // from the window as it is now (one that clears itself when exposed
    // shows its background all over until it draws). A grab that waits for
    // nothing else then also gives a window that drew at once time for a
    // second pass. `ours`: where windows of ours showed in it (Qt global
    // coordinates); elsewhere a window beneath that shows again what it
    // showed then has drawn, and is taken without a quiet spell after.
    virtual void seenBefore(const QImage& screen, const QRegion& ours) {
        static_cast<void>(screen);
        static_cast<void>(ours);
    }
};

// Keys taken from every window while it lives (a passive grab on the server);
// given back as it goes. GUI thread only.
class KeyCatch {
public:
    virtual ~KeyCatch() = default;
};

// Every display grabbed in one request: the whole screen in native pixels,
// and each display's part of it (sharing its pixels), by display number.
struct ScreenPicture {
    QImage screen;
    std::map<std::uint32_t, QImage> displays;
    // Where windows of this application stood over what the server keeps no
    // known copy of (a window too large to keep, one that has not drawn
    // since its copy was made, a desktop that cannot be read), in Qt global
    // coordinates: the picture still shows ours there.
    QRegion unseen;
    // The windows beneath ours that had not drawn there, by X window, each
    // with its part of `unseen`: watchDrawing() waits for them before
    // `unseen` is read again.
    struct Undrawn {
        QRegion inWindow;  // the window's own coordinates
        QRegion onScreen;  // native pixels, as `screen`
    };
    std::map<std::uint32_t, Undrawn> undrawn;
};

// The display server as the screen-capture service sees it: displays, windows
// and pixels. The X11 back end talks to the server over a connection of its
// own; a null back end stands in where there is no X11 display (Wayland, no
// display) and tests use fakes. All calls are made on the GUI thread. Failures
// are thrown: CaptureServiceError::unavailable for a display or window that is
// gone, permissionRequired when the display cannot be read at all.
class ScreenCaptureBackend {
public:
    virtual ~ScreenCaptureBackend() = default;

    // Whether the screen may be read now (X11 display, not XWayland, readable).
    virtual bool preflight() = 0;

    // The number of the display shown by a Qt screen (the RandR monitor's
    // name atom); 0 when the screen matches no display.
    virtual std::uint32_t displayID(const QScreen* screen) = 0;

    // The displays and the windows, front to back.
    virtual CaptureContent content() = 0;

    // The display server's stacking order of on-screen windows, front to back.
    virtual std::vector<std::uint32_t> windowStack() = 0;

    // The pixels of a rectangle of one display, in that display's own pixels
    // (top-left origin). The result is opaque.
    virtual QImage grabDisplayPixels(std::uint32_t displayID, const QRect& pixels) = 0;

    // The pixels of one window, from its own top-level drawable; without
    // `includesShadow` the client-side shadow is cropped off. A window with an
    // alpha channel keeps it.
    virtual QImage grabWindow(std::uint32_t windowID, bool includesShadow) = 0;

    // True while a compositing manager runs (translucent windows work).
    virtual bool hasCompositor() = 0;

    // True while the server keeps the whole content of every top-level
    // window of other programs, covered parts included, and no compositing
    // manager draws the screen: what lies beneath a window of ours can then
    // be read at once, and shows at once when ours go, with no repaint by
    // the program beneath.
    virtual bool keepsCoveredWindows() { return false; }

    // Every display at this instant, in one moment, as it shows beneath
    // every window of this application: where ours stand, the other
    // windows' own pixels as the server keeps them. None where the server
    // does not keep them (keepsCoveredWindows() false).
    virtual std::optional<ScreenPicture> grabScreenWithoutOurs() { return std::nullopt; }

    // True while any of these windows, or the window manager's frame around
    // one, is still mapped on the server, after a round trip (so that
    // requests sent by Qt's own connection have arrived once Qt flushed them).
    virtual bool anyMapped(const std::vector<std::uintptr_t>& windows) = 0;

    // What a grab of the window takes (as grabWindow crops it), in Qt global
    // coordinates; fails with unavailable when the window is gone.
    virtual QRectF windowArea(std::uint32_t windowID, bool includesShadow) = 0;

    // Starts watching the screen for repainting; null where nothing can be
    // watched (nothing is then waited for beyond the unmapping).
    virtual std::unique_ptr<RepaintWatch> watchRepaint() { return nullptr; }
    // For a picture from grabScreenWithoutOurs(): a watch settled once the
    // windows beneath ours that had not drawn have drawn there (or are
    // gone, or were shown too long ago to be waited for). Null when there
    // is nothing to wait for.
    virtual std::unique_ptr<RepaintWatch> watchDrawing(const ScreenPicture& picture) {
        static_cast<void>(picture);
        return nullptr;
    }

    // Every display at this instant, in one request; none where that cannot
    // be had (the screen is then taken display by display).
    virtual std::optional<ScreenPicture> grabScreen() { return std::nullopt; }

    // Where a window of this application covers the screen with the window
    // manager's frame around it, border included (Qt global coordinates);
    // none when the server does not show it.
    virtual std::optional<QRectF> frameOnScreen(std::uintptr_t window) {
        static_cast<void>(window);
        return std::nullopt;
    }

    // Calls `pressed` on the GUI thread, in a later turn of the event loop, at
    // every press of Escape (with or without Caps Lock or Num Lock) whichever
    // window has the keyboard, until the result goes; a client holding the
    // whole keyboard meanwhile (an open menu) keeps it. Null where the key
    // cannot be caught (no display, another client holds it).
    virtual std::unique_ptr<KeyCatch> catchEscape(std::function<void()> pressed) {
        static_cast<void>(pressed);
        return nullptr;
    }

    // Makes the memory kept between grabs now, ready to be written, so that
    // the first grab after it is as quick as the ones after (a new segment's
    // pages are made as they are first written: on a busy machine that took
    // the first press 150-450 ms). Not while a grab runs.
    virtual void prepareBuffers() {}
    // Gives back the memory kept between grabs so that the next one is quick
    // (a shared-memory segment, the last frame); the next grab makes it again.
    // An image handed out earlier keeps its pixels. Not while a grab runs.
    virtual void releaseBuffers() {}
};

// Chooses once, at start-up: the X11 back end when the session has a readable
// X11 display (on the xcb platform), the null back end otherwise.
std::unique_ptr<ScreenCaptureBackend> makeScreenCaptureBackend();

// The back end of a session where the screen cannot be read: the permission
// check says no and every other call fails with permissionRequired.
std::unique_ptr<ScreenCaptureBackend> makeNullScreenCaptureBackend();

}  // namespace glimmerpad

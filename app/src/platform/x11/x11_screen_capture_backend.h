#pragma once

#include "platform/x11/screen_capture_backend.h"
#include "platform/x11/x11_monitors.h"

#include <memory>

namespace glimmerpad {

// The screen-capture back end of an X11 session, over a connection of its own
// to $DISPLAY (or the display given): RandR 1.5 monitors, the window manager's
// stacking list (or the root's children), window names and owners, and pixels
// through MIT-SHM into parts of one reused segment that the images handed out
// show without a copy (a part is not written again while an image shows it),
// or GetImage where shared memory is unavailable or every part is shown. X coordinates become Qt's global coordinates
// the way Qt maps them: each screen keeps its native top-left corner and
// offsets inside it shrink by the screen's devicePixelRatio.
class X11ScreenCaptureBackend final : public ScreenCaptureBackend {
public:
    // Whether the server is asked to keep every top-level window's content
    // (Composite's automatic redirection, held while the back end lives).
    enum class Redirection { keepWindows, none };

    // `display` empty: $DISPLAY. `useSharedMemory` false forces GetImage
    // (benchmarks compare the two). `redirection` none leaves the screen as
    // the server draws it by itself (the fallback of servers without
    // Composite, which tests drive on purpose). Check `connected()` before use.
    explicit X11ScreenCaptureBackend(const QString& display = {}, bool useSharedMemory = true,
                                     Redirection redirection = Redirection::keepWindows);
    ~X11ScreenCaptureBackend() override;

    bool connected() const;
    // Whether pixels travel through shared memory.
    bool usesSharedMemory() const;

    bool preflight() override;
    std::uint32_t displayID(const QScreen* screen) override;
    CaptureContent content() override;
    std::vector<std::uint32_t> windowStack() override;
    QImage grabDisplayPixels(std::uint32_t displayID, const QRect& pixels) override;
    QImage grabWindow(std::uint32_t windowID, bool includesShadow) override;
    bool hasCompositor() override;
    bool keepsCoveredWindows() override;
    std::optional<ScreenPicture> grabScreenWithoutOurs() override;
    // Whether the back end holds the automatic redirection of the top-level
    // windows.
    bool redirects() const;
    bool anyMapped(const std::vector<std::uintptr_t>& windows) override;
    QRectF windowArea(std::uint32_t windowID, bool includesShadow) override;
    std::unique_ptr<RepaintWatch> watchRepaint() override;
    std::unique_ptr<RepaintWatch> watchDrawing(const ScreenPicture& picture) override;
    std::optional<ScreenPicture> grabScreen() override;
    std::optional<QRectF> frameOnScreen(std::uintptr_t window) override;
    std::unique_ptr<KeyCatch> catchEscape(std::function<void()> pressed) override;
    void prepareBuffers() override;
    void releaseBuffers() override;

    // One RandR monitor: its name atom, name and native rectangle.
    using Monitor = X11Monitor;
    std::vector<Monitor> monitors();

    // A rectangle of the root window in native pixels.
    QImage grabRoot(const QRect& native);

private:
    struct WindowGrab {
        std::uint32_t topLevel = 0;
        QRect frame;  // the top-level, root coordinates
        QRect area;   // what is grabbed, root coordinates
        bool alpha = false;
        bool kept = false;  // the server (or a compositing manager) keeps its content
    };
    WindowGrab windowGrab(std::uint32_t windowID, bool includesShadow);

    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace glimmerpad

#pragma once

#include "platform/x11/screen_capture_backend.h"

#include <QElapsedTimer>
#include <QRegion>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace glimmerpad {

// The repaint watch of an X11 session: a DAMAGE object on the root window
// reports every drawing on the screen as rectangles. Each window found beneath
// the area that went away is waited for until it draws there. What is drawn
// there before exposed() is mostly the server filling exposed windows with
// their backgrounds while it unmaps ours, one colour, which does not count; a
// window without a background gets no fill, and one that has already drawn
// more than one colour there is done. With a compositor
// the compositor's own drawing over that area since the watch began counts.
class X11RepaintWatch final : public RepaintWatch {
public:
    // Native pixels of a rectangle in Qt global coordinates.
    using ToNative = std::function<QRegion(const QRectF&)>;

    // `connection` is the back end's (shared, so that it outlives the back
    // end while this watch lives); `firstEvent` the DAMAGE extension's first
    // event number there.
    X11RepaintWatch(std::shared_ptr<xcb_connection_t> connection, std::uint32_t root, std::uint8_t firstEvent,
                    bool compositor, ToNative toNative);
    ~X11RepaintWatch() override;

    void add(const QRectF& area) override;
    void exposed(const QRectF& grabbed) override;
    bool settled() override;

    // How long the area stays still after the last drawing before it counts
    // as settled.
    static constexpr int kQuietMs = 16;

private:
    // Handles the damage reported so far; `counts` false forgets this
    // watch's own. Reports for the other watches on the connection (several
    // may be alive at once) are handed to them.
    void readDamage(bool counts);
    void drew(const QRect& drawn);
    // The regions the windows beneath show of `exposedArea`, one per window
    // that draws itself (its client window; frames are the manager's).
    std::vector<QRegion> windowsBeneath(const QRegion& exposedArea);
    // Whether the screen shows one colour all over `area` (true when it
    // cannot be read).
    bool oneColour(const QRegion& area);

    std::shared_ptr<xcb_connection_t> connection_;
    std::uint32_t root_ = 0;
    std::uint32_t damage_ = 0;
    std::uint8_t firstEvent_ = 0;
    bool compositor_ = false;
    ToNative toNative_;
    QRegion gone_;     // where windows of ours went away
    QRegion watched_;  // the part of it that is grabbed, once exposed
    bool isExposed_ = false;
    std::vector<QRegion> pending_;  // what has still to be drawn
    QRegion drawnEarly_;            // drawn before exposed()
    QElapsedTimer sinceDrawn_;
};

}  // namespace glimmerpad

#pragma once

#include "platform/x11/screen_capture_backend.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace glimmerpad {

// The repaint watch of an X11 session: a DAMAGE object on the root window
// reports every drawing on the screen as rectangles. Each window found beneath
// the area that went away is waited for until it draws there. What is drawn
// there before exposed() is mostly the server filling exposed windows with
// their backgrounds while it unmaps ours, one colour, which does not count
// unless the window shows that same colour all around the exposed part (a
// plain page it leaves as it is); a window without a background gets no fill,
// and one that has already drawn more than one colour there is done. Many
// programs paint an exposure in more than one pass, and a busy machine puts
// every pass off alike: the area counts as settled once it has been still
// after the last drawing for a spell that grows with how late the windows
// began to draw (only passes within a spell of the last window beginning
// count: a window that changes by itself is not waited out). Where the screen
// as it was before ours went is known, a part shown as it was then is done,
// and once the grabbed area shows again all that ours did not cover then as
// it was, every window there has finished drawing: no quiet spell follows.
// With a compositor the compositor's own drawing over that area
// since the watch began counts.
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
    bool awaitsDrawing() override;
    int boundMs() override;
    void seenBefore(const QImage& screen, const QRegion& ours) override;

    // How long the area stays still after the last drawing before it counts
    // as settled: a fifth longer than the windows took to begin drawing after
    // ours began to go (a window that began 50 ms late is given 60 ms for a
    // second pass), at least kQuietMs, times how much busier than its cores
    // the machine is (by its load per core, up to kBusiest), which
    // puts every pass off alike. A window that began at once and paints a
    // second pass later than this is taken after its first.
    static constexpr int kQuietMs = 5;
    // The shortest quiet spell once the screen as it was before is known: a
    // grab that nothing waits for gives a window that drew at once time for
    // a second pass.
    static constexpr int kPatientQuietMs = 60;
    // The longest quiet spell: a window that began later is waited for no
    // longer.
    static constexpr int kLongestQuietMs = 400;
    // The wait for windows that never begin to draw, on a machine with no
    // more work than cores; up to kBusiest times as long on a busier one.
    // Once they have begun, the wait is long enough for three quiet spells
    // after that.
    static constexpr int kBoundMs = 500;
    static constexpr int kBusiest = 4;
    // How far around an exposed part the window's own pixels are read to see
    // whether it is a plain colour there.
    static constexpr int kRimPixels = 3;
    // How far inside the edge of an area of ours the window beneath is
    // judged as drawn or not at the exposure: the caller's area may reach a
    // little beyond what ours covered.
    static constexpr int kEdgePixels = 3;

private:
    // Handles the damage reported so far; `counts` false forgets this
    // watch's own. Reports for the other watches on the connection (several
    // may be alive at once) are handed to them.
    void readDamage(bool counts);
    void drew(const QRect& drawn);
    // What one window beneath shows of the exposed area (its client window;
    // frames are the manager's), and what it shows just around that, outside
    // every area of ours that went away.
    struct Beneath {
        QRegion part;
        QRegion rim;
        QRegion shown;  // all the window shows of its own on the screen
    };
    std::vector<Beneath> windowsBeneath(const QRegion& exposedArea);
    // Whether the screen shows one colour all over `area`; none when it
    // cannot be read. `colour`: that colour (0xRRGGBB) when it does.
    std::optional<bool> oneColour(const QRegion& area, std::uint32_t* colour = nullptr);
    // The screen's pixels of `rect` (native), when all of it can be read.
    std::optional<QImage> screenPixels(const QRect& rect);
    // Whether how the screen looked before ours went is known: all of it,
    // or just around ours.
    bool knowsBefore() const;
    // Whether the screen shows `area` as it was before ours went (false
    // when that is not known).
    bool looksAsBefore(const QRegion& area);
    // Whether a part the server filled is plain: the window showed one colour
    // all around it, and the fill is that colour.
    bool plain(const QRegion& part, const QRegion& rim);
    // Whether a top-level window is one of this application's (made on its
    // own connection to the server): an overlay of ours left over the screen
    // shows nothing of the windows beneath.
    bool ours(std::uint32_t window) const;
    // How long the quiet spell is now.
    int quietMs() const;

    std::shared_ptr<xcb_connection_t> connection_;
    std::uint32_t root_ = 0;
    std::uint32_t damage_ = 0;
    std::uint8_t firstEvent_ = 0;
    bool compositor_ = false;
    bool unmapSeen_ = false;  // a child of the root went since the watch began
    ToNative toNative_;
    QRegion gone_;     // where windows of ours went away
    QRegion watched_;  // the part of it that is grabbed, once exposed
    bool isExposed_ = false;
    std::vector<QRegion> pending_;  // what has still to be drawn
    QRegion drawnEarly_;            // drawn before exposed()
    std::vector<QRegion> departures_;  // where each window of ours went, in order
    QElapsedTimer sinceDrawn_;
    QElapsedTimer spell_;       // since the last window beneath began to draw (or the exposure)
    QElapsedTimer sinceBegun_;  // since the watch began, before any of ours went
    qint64 beganMs_ = 0;        // when the last window beneath began to draw
    qint64 drewEarlyMs_ = 0;    // when it was last drawn where ours went, before exposed()
    double busy_ = 1;           // load per core, 1 to kBusiest
    QImage before_;             // the screen before ours went, when known
    QRegion oursBefore_;        // where ours showed in it (native)
    bool drewSinceLooked_ = false;  // drawn where grabbed since it was last compared with before_
    // Just around each area of ours, read as it was added (before it went).
    std::vector<std::pair<QRect, QImage>> aroundBefore_;
    std::uint32_t ownBase_ = 0;  // the ids of this application's windows
    std::uint32_t ownMask_ = 0;
};

}  // namespace glimmerpad

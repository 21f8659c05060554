#include "platform/x11/x11_screen_capture_backend.h"

#include "capture/capture_service_error.h"
#include "platform/x11/screen_access_probe.h"
#include "platform/x11/x11_drawing_watch.h"
#include "platform/x11/x11_drawn_regions.h"
#include "platform/x11/x11_escape_catch.h"
#include "platform/x11/x11_grab_memory.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_reply.h"
#include "platform/x11/x11_repaint_watch.h"
#include "platform/x11/x11_root_children_watch.h"
#include "platform/x11/x11_instant_screen_read.h"
#include "platform/x11/x11_screen_composition.h"
#include "platform/x11/window_too_large_error.h"
#include "platform/x11/x11_window_listing.h"
#include "platform/x11/x11_window_roster.h"
#include "platform/memory/machine_load.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace glimmerpad {

using quillstone::CaptureServiceError;

namespace {

CaptureServiceError unavailable() { return CaptureServiceError(CaptureServiceError::Code::unavailable); }

// Every top-level window of this application that Qt has made on the
// server, shown or not.
std::vector<xcb_window_t> ourTopLevelWindows() {
    std::vector<xcb_window_t> mine;
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->isTopLevel() && window->handle()) mine.push_back(xcb_window_t(window->winId()));
    return mine;
}

// Hands each top-level window of this application to `seen` as Qt makes it
// (still a child of the root) and as it shows (in the window manager's frame
// by then).
class OurWindowsWatch final : public QObject {
public:
    explicit OurWindowsWatch(std::function<void(xcb_window_t)> seen) : seen_(std::move(seen)) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::PlatformSurface && type != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(object);
        if (!window || !window->isTopLevel() || !window->handle()) return false;
        if (type == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() !=
                QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        if (type == QEvent::Expose && !window->isExposed()) return false;
        seen_(xcb_window_t(window->winId()));
        return false;
    }

private:
    std::function<void(xcb_window_t)> seen_;
};

}  // namespace


struct X11ScreenCaptureBackend::Impl {
    // The connection goes with the back end and the last repaint watch.
    std::shared_ptr<xcb_connection_t> link;
    xcb_connection_t* c = nullptr;
    QByteArray display;  // empty: $DISPLAY
    xcb_window_t root = 0;
    int screenNumber = 0;
    QRect rootRect;
    bool shmWanted = true;
    // Where grabs land (made once the screen is known).
    std::unique_ptr<X11GrabMemory> memory;
    // Whether the server has the SHAPE extension (windows of any outline).
    bool shapes = false;
    // The DAMAGE extension's first event number, when the server has it.
    std::optional<std::uint8_t> damageEvents;
    // Whether this connection has the server keep other programs' top-level
    // windows (the root's children), each redirected on its own as soon as
    // it is seen at a size worth keeping: the server keeps the window's
    // content in a pixmap of its own and draws the screen from those, so a
    // window covered by another keeps what it drew, and shows it at once
    // when uncovered.
    bool redirected = false;
    // Our own top-level windows (or their frames) already drawn straight to
    // the screen: nothing beneath them needs them kept, and a window the
    // server keeps costs it a copy of every drawing.
    std::set<xcb_window_t> direct;
    // Guards `direct` and `kept`: the watch of the root's children reads
    // and changes them on its own thread.
    std::mutex keptLock;
    // Sees each window of ours as it is made and shown (GUI thread).
    std::unique_ptr<QObject> windowsSeen;

    std::unordered_map<std::string, xcb_atom_t> atoms;

    ~Impl() {
        // The watch's thread first: what it reads may still call on the
        // members declared after it (the lock, the drawn regions).
        sizesSeen.reset();
        drawnRegions.reset();
        memory.reset();
    }

    xcb_atom_t atom(const char* name) {
        auto found = atoms.find(name);
        if (found != atoms.end()) return found->second;
        FreeReply reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms.emplace(name, value);
        return value;
    }

    QImage grab(xcb_drawable_t drawable, const QRect& r, bool alpha) { return memory->grab(drawable, r, alpha); }

    std::vector<Monitor> monitors() { return x11monitors::read(c, root); }

    std::vector<xcb_window_t> children(xcb_window_t window) { return childrenOf(c, window); }

    // The child of the root that holds `window`.
    xcb_window_t topLevelOf(xcb_window_t window) {
        for (int depth = 0; depth < 64; ++depth) {
            FreeReply reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!reply) return XCB_WINDOW_NONE;
            if (reply->parent == root || reply->parent == XCB_WINDOW_NONE) return window;
            window = reply->parent;
        }
        return XCB_WINDOW_NONE;
    }

    // Whether the server can keep top-level windows' content for this
    // connection: a redirection lasts as long as the connection (it ends
    // with it), and another client's, a compositing manager's included,
    // stands beside it. The windows are redirected one by one, not all the
    // root's children at once: the server makes a window's pixmap when it
    // maps the window, before any client hears of it, and a window far too
    // large to keep would cost it seconds and as much memory again.
    bool canKeepWindows() {
        const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
        if (!composite || !composite->present) return false;
        // Naming a window's pixmap came with version 0.2.
        FreeReply version(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        return version && (version->major_version > 0 || version->minor_version >= 2);
    }

    // Whether a compositing manager holds this screen's selection.
    bool compositing() {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        FreeReply owner(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(name.constData())), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // Leaves the given root children of ours drawn straight to the screen:
    // what ours cover is kept by the others' redirection, and a redirected
    // window of ours only costs the server a copy of all it draws (a full
    // screen overlay, every time it is shown). Once known as ours, a window
    // is never redirected again.
    // Under a compositing manager our windows stay as they are: taking our
    // own redirection off a window that the manager redirects as well leaves
    // the manager without its drawing (xcompmgr never shows it). They are
    // drawn straight at the first capture after the manager has gone.
    void drawDirect(const std::set<xcb_window_t>& ours) {
        if (compositing()) return;
        std::vector<xcb_void_cookie_t> cookies;
        std::lock_guard lock(keptLock);
        for (xcb_window_t window : ours)
            if (direct.insert(window).second && kept.count(window)) {
                cookies.push_back(askKept(window, false));
                if (drawnRegions) drawnRegions->forget(window);
            }
        for (xcb_void_cookie_t cookie : cookies) std::free(xcb_request_check(c, cookie));
    }

    // The pixels of `part` (root coordinates) of a top-level window as the
    // server keeps them, covered or not; `outer` is the window's place on
    // the root, border included. Null where the window has no pixmap (it
    // went, or is not redirected).
    QImage keptPixels(xcb_window_t window, const QRect& outer, const QRect& part, bool alpha) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        if (error) {
            std::free(error);
            return {};
        }
        QImage pixels;
        try {
            pixels = grab(pixmap, part.translated(-outer.topLeft()), alpha);
        } catch (const CaptureServiceError&) {
            pixels = QImage();
        }
        xcb_free_pixmap(c, pixmap);
        return pixels;
    }

    // The root's children that hold the given windows (a window itself, or
    // the window manager's frame around it), level by level.
    std::set<xcb_window_t> topLevelsOf(std::vector<xcb_window_t> windows) {
        std::set<xcb_window_t> result;
        for (int depth = 0; depth < 16 && !windows.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (xcb_window_t window : windows) cookies.push_back(xcb_query_tree(c, window));
            std::set<xcb_window_t> parents;
            for (std::size_t i = 0; i < cookies.size(); ++i) {
                FreeReply tree(xcb_query_tree_reply(c, cookies[i], nullptr));
                if (!tree || tree->parent == XCB_WINDOW_NONE) continue;
                if (tree->parent == root) result.insert(windows[i]);
                else parents.insert(tree->parent);
            }
            windows.assign(parents.begin(), parents.end());
        }
        return result;
    }

    // What the root draws of itself in `rect` (root coordinates), where no
    // window lies over it: the root's own background as the server paints
    // it, into a window of ours that takes its parent's (an unmapped window
    // has no pixels, and the root's background cannot be asked for). A
    // picture a wallpaper setter names on the root is not taken for it: what
    // it names need not be what the root shows. That window is kept by the
    // server, so all of it is painted though others cover it, and it lies
    // beneath every other: where it shows, it shows what the root showed
    // there. Null where it cannot be read.
    QImage rootBackground(const QRect& rect) {
        if (!redirected || rect.isEmpty()) return {};
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        keep(window);
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_map_window(c, window);
        const QImage pixels = keptPixels(window, rect, rect, false);
        xcb_destroy_window(c, window);
        xcb_flush(c);
        return pixels;
    }

    // The largest top-level window the server is asked to keep, in pixels
    // (four times a 4K display; 128 MiB): a larger one costs the server as
    // much memory again, and seconds of work each time it is shown.
    static constexpr std::int64_t kLargestKeptPixels = 32 * 1024 * 1024;
    // The longest side of a window the server is asked to keep: asked to
    // keep a shown window longer than that, the X server aborts (the copy of
    // what the screen shows there runs past its coordinates), taking every
    // program of the desktop with it.
    static constexpr int kLongestKeptSide = 32767;
    // Children of the root this connection has the server keep.
    std::set<xcb_window_t> kept;
    // Children of the root let go for their size: judged again only when
    // they are next shown, so that a window whose size flips around the
    // limits is not kept and let go over and over (each time the server
    // draws all of it anew).
    std::set<xcb_window_t> tooLarge;
    // Children of the root noticed at a size worth keeping, not judged yet,
    // with when their size was last told or they were last shown (keptLock
    // held).
    std::vector<std::pair<xcb_window_t, std::chrono::steady_clock::time_point>> pending;
    // How long a window's size must stay as told before it is judged: a
    // window kept and then grown past what is kept costs the server a copy
    // of its new size before it can be let go, and one whose size flips
    // back and forth (or that is being resized) would cost that at once.
    // A capture has every window judged at once. On an idle machine; as
    // many times that as the machine is busier than its cores
    // (settleMsOf()).
    static constexpr int kSettledMs = 100;
    // How many windows are judged with the server held once, at most: the
    // server is held while it answers their sizes and copies those kept.
    static constexpr std::size_t kJudgedAtOnce = 16;
    // How many the watch's thread judges before it reads the events again
    // (a capture's mark among them waits for it).
    static constexpr std::size_t kJudgedAPass = 4 * kJudgedAtOnce;
    // The size of each window kept as last told (keptLock held): a kept
    // window that grows costs the server a copy of its new size at once.
    std::unordered_map<xcb_window_t, QSize> keptSizes;
    // Windows let go for growing large while kept, how often lately and
    // when last: each is judged again only once its size has stayed put for
    // longer than the last time, so that a window whose size keeps flipping
    // is not kept (and copied whole at each flip) again and again.
    struct Restless {
        int times = 0;
        std::chrono::steady_clock::time_point last;
    };
    std::unordered_map<xcb_window_t, Restless> restless;
    // The longest a restless window waits to be judged, on an idle machine.
    static constexpr int kRestlessLongestMs = 3200;
    // How long after its last let-go a window's restlessness is forgotten.
    static constexpr int kRestlessForgottenMs = 30'000;
    // How many times busier than its cores the machine is counted at most
    // for the wait before a window is judged.
    static constexpr double kSettleBusiest = 8;
    // Sees the root's children as they are made, shown and change size.
    std::unique_ptr<RootChildrenWatch> sizesSeen;
    // Where the windows kept have drawn since their copies were made, over
    // the watch's connection (and gone before it).
    std::shared_ptr<X11DrawnRegions> drawnRegions;
    // Held across each grab of the server by this connection: a grab is one
    // for the server however many requests ask for it, and the first
    // ungrab ends it.
    std::mutex grabbing;

    static bool tooLargeToKeep(int width, int height) {
        return std::int64_t(width) * std::int64_t(height) > kLargestKeptPixels || width > kLongestKeptSide ||
               height > kLongestKeptSide;
    }

    // How long the size of `window` must stay as told before it is judged,
    // `busy` times kSettledMs (the window's client, and the watch's thread,
    // wait their turn on a busy machine as long as that between two of its
    // changes), doubled for each recent let-go of it for its size;
    // keptLock held.
    int settleMsOf(xcb_window_t window, std::chrono::steady_clock::time_point now, double busy) const {
        const int settled = int(kSettledMs * busy);
        const auto found = restless.find(window);
        if (found == restless.end() || now - found->second.last > std::chrono::milliseconds(kRestlessForgottenMs))
            return settled;
        const int longest = std::max(settled, int(kRestlessLongestMs * busy));
        return std::min(longest, settled << std::min(found->second.times, 6));
    }

    // Whether a notice of a kept window's size tells it grew larger than the
    // screen: its copy has just been made anew at that size, and one whose
    // size flips would have it made at every flip; keptLock held.
    bool grewLarge(xcb_window_t window, int width, int height) const {
        const auto found = keptSizes.find(window);
        if (found == keptSizes.end()) return false;
        const std::int64_t pixels = std::int64_t(width) * height;
        return pixels > std::int64_t(rootRect.width()) * rootRect.height() &&
               pixels > std::int64_t(found->second.width()) * found->second.height();
    }

    // Notes a window let go for its size; keptLock held.
    void noteRestless(xcb_window_t window) {
        const auto now = std::chrono::steady_clock::now();
        Restless& one = restless[window];
        if (now - one.last > std::chrono::milliseconds(kRestlessForgottenMs)) one.times = 0;
        ++one.times;
        one.last = now;
    }

    // Fits the server's keeping of another program's child of the root to a
    // notice of its size (`shown`: it has just been mapped). A window larger
    // than kLargestKeptPixels or kLongestKeptSide is let go at once (always
    // safe); one that fits is judged with the others of the run of notices
    // once the run has been read (judgePending()): kept only after its size
    // then has been asked for with the server held, and the keeping asked
    // for before it is let go, a few windows to each hold of the server. A
    // notice may be stale by the time it is read, and asked to keep a shown
    // window longer than kLongestKeptSide the server aborts. A kept window
    // that grows larger than the screen is let go at once too, and judged
    // again only once it has stayed put (letGoGrown()). Windows of ours
    // never.
    void fitRedirection(xcb_window_t window, int width, int height, bool shown = false) {
        std::lock_guard lock(keptLock);
        if (!redirected || direct.count(window) || serverOwned(window)) return;
        if (shown) {
            tooLarge.erase(window);
            if (drawnRegions && kept.count(window)) drawnRegions->shown(window);
        } else if (drawnRegions) {
            drawnRegions->resized(window, QSize(width, height));
        }
        if (tooLargeToKeep(width, height)) {
            if (kept.count(window)) {
                xcb_discard_reply(c, askKept(window, false).sequence);
                noteRestless(window);
            }
            if (drawnRegions) drawnRegions->forget(window);
            tooLarge.insert(window);
            std::erase_if(pending, [window](const auto& one) { return one.first == window; });
            xcb_flush(c);
            return;
        }
        if (!shown && kept.count(window)) {
            if (!grewLarge(window, width, height)) {
                keptSizes[window] = QSize(width, height);
                return;
            }
            letGoGrown(window);
        }
        if (kept.count(window) || tooLarge.count(window)) return;
        // Shown or resized: judged once it has stayed as it is since.
        const auto now = std::chrono::steady_clock::now();
        const auto found =
            std::find_if(pending.begin(), pending.end(), [window](const auto& one) { return one.first == window; });
        if (found == pending.end()) pending.emplace_back(window, now);
        else found->second = now;
    }

    // Lets a kept window go at once that grew larger than the screen
    // (grewLarge()), judged again once its size has stayed put
    // (settleMsOf()); keptLock held.
    void letGoGrown(xcb_window_t window) {
        xcb_discard_reply(c, askKept(window, false).sequence);
        noteRestless(window);
        if (drawnRegions) drawnRegions->forget(window);
        xcb_flush(c);
    }

    // Judges the windows whose notices asked for it and whose size has
    // stayed as told for kSettledMs (`all`: every one), a few at a time (the
    // watch's thread, once a run of notices has been read, at most
    // kJudgedAPass of them; a capture, all), each few with a mark of
    // `known` for what their copies hold. Gives how long until the next is
    // due (-1: none; 0: some are due already). `startupToo` false: `all`
    // leaves those handed over by fitRedirectionOfAll() to the passes (the
    // watch's thread at a mark: the wait for the mark does not grow with the
    // number of windows there already).
    int judgePending(bool all, const std::shared_ptr<X11WindowRoster>& known, bool startupToo = true) {
        std::vector<xcb_window_t> judged;
        int dueMs = -1;
        const double busy = machineBusyness(kSettleBusiest);
        {
            std::lock_guard lock(keptLock);
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(pending, [&](const auto& one) {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - one.second).count();
                const bool handedOver = one.second == std::chrono::steady_clock::time_point{};
                const int settle = handedOver ? 0 : settleMsOf(one.first, now, busy);
                if ((all && (startupToo || !handedOver)) || (waited >= settle && judged.size() < kJudgedAPass)) {
                    judged.push_back(one.first);
                    return true;
                }
                if (waited >= settle) {
                    dueMs = 0;
                    return false;
                }
                const int due = int(settle - waited);
                dueMs = dueMs < 0 ? due : std::min(dueMs, due);
                return false;
            });
        }
        for (std::size_t first = 0; first < judged.size(); first += kJudgedAtOnce)
            fitRedirectionOf({judged.begin() + std::ptrdiff_t(first),
                              judged.begin() + std::ptrdiff_t(std::min(judged.size(), first + kJudgedAtOnce))},
                             known);
        return dueMs;
    }

    // Whether a window is the server's own, no program's (the overlay a
    // compositing manager draws the screen into lies over every window, and
    // keeping it would cost a copy of all the manager draws).
    bool serverOwned(xcb_window_t window) const { return (window & ~xcb_get_setup(c)->resource_id_mask) == 0; }

    // Asks the server to keep a window or let it go, and notes it in `kept`;
    // keptLock held.
    xcb_void_cookie_t askKept(xcb_window_t window, bool keep) {
        if (keep) {
            kept.insert(window);
            return xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        }
        kept.erase(window);
        keptSizes.erase(window);
        return xcb_composite_unredirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }

    // Has the server keep a window of this connection's own making.
    void keep(xcb_window_t window) {
        std::lock_guard lock(keptLock);
        if (!kept.count(window)) xcb_discard_reply(c, askKept(window, true).sequence);
    }

    // Forgets a window that is no child of the root any more; one that moved
    // into another window (a window manager's frame) is let go by the
    // server too: its frame is kept in its stead.
    void forget(xcb_window_t window) {
        std::lock_guard lock(keptLock);
        tooLarge.erase(window);
        restless.erase(window);
        std::erase_if(pending, [window](const auto& one) { return one.first == window; });
        if (kept.count(window)) xcb_discard_reply(c, askKept(window, false).sequence);
        if (drawnRegions) drawnRegions->forget(window);
        xcb_flush(c);
    }

    // Whether the server keeps a child of the root for this connection.
    bool keeps(xcb_window_t window) {
        std::lock_guard lock(keptLock);
        return kept.count(window) > 0;
    }

    // Has every child of the root judged at once by the watch's thread
    // (judgePending()), a few at a time, the server held for each few only
    // while it answers their sizes and takes the requests that follow: held
    // for thousands at once, it stopped every other program's drawing for
    // seconds (a window shown is copied as it is kept). Nothing is waited
    // for here (the GUI thread, at the start and once the watch is made
    // anew): a capture judges what is left at its start.
    void fitRedirectionOfAll() {
        const std::shared_ptr<X11WindowRoster> known = roster();
        std::vector<xcb_window_t> list;  // bottom to top
        if (known)
            for (const X11RootChild& child : known->stack().children) list.push_back(child.id);
        else
            list = children(root);
        {
            std::lock_guard lock(keptLock);
            std::set<xcb_window_t> waiting;
            for (auto& [window, noticed] : pending) {
                noticed = {};  // due now
                waiting.insert(window);
            }
            for (xcb_window_t window : list)
                if (!waiting.count(window) && !direct.count(window) && !serverOwned(window))
                    pending.emplace_back(window, std::chrono::steady_clock::time_point{});
        }
        if (sizesSeen) sizesSeen->wake();
    }

    // A copy made as its window was kept, and where it lay then.
    struct FollowedCopy {
        xcb_window_t window;
        QRect outer;
        int border;
        std::uint64_t copy;
    };

    // What each copy in `followed` held of its own window when it was made,
    // with the stack `then` as it was at that moment: the part of the window
    // shown on the screen, less every shown window above it there (only
    // those few are looked at closely).
    static void knowCopies(X11DrawnRegions& regions, const std::vector<FollowedCopy>& followed,
                           const X11WindowRoster::Stack& then) {
        std::unordered_map<xcb_window_t, std::size_t> at;
        for (std::size_t i = 0; i < then.children.size(); ++i) at.emplace(then.children[i].id, i);
        for (const FollowedCopy& one : followed) {
            const auto found = at.find(one.window);
            if (found == at.end()) continue;
            const X11RootChild& child = then.children[found->second];
            if (!child.shown() || child.outer != one.outer) continue;
            QRegion visible(child.outer);
            for (std::size_t i = found->second + 1; i < then.children.size(); ++i)
                if (then.children[i].shown() && then.children[i].outer.intersects(child.outer))
                    visible -= then.children[i].outer;
            regions.knownAlso(one.window, one.copy,
                              visible.translated(-one.outer.topLeft() - QPoint(one.border, one.border)));
        }
    }

    // The copies made with the server held once, and the stack at that
    // moment, each told on its own thread: whichever comes second has what
    // the copies held known.
    struct CopiesMade {
        std::mutex lock;
        std::shared_ptr<X11DrawnRegions> regions;
        std::optional<std::vector<FollowedCopy>> followed;
        std::optional<X11WindowRoster::Stack> then;

        void made(std::vector<FollowedCopy> copies) {
            std::lock_guard held(lock);
            followed = std::move(copies);
            if (then && regions) knowCopies(*regions, *followed, *then);
        }
        void reached(const X11WindowRoster::Stack& stack) {
            std::lock_guard held(lock);
            then = stack;
            if (followed && regions) knowCopies(*regions, *followed, *then);
        }
    };

    // Fits the redirection of a few children of the root to their sizes now,
    // with the server held from the sizes to the requests, and follows where
    // each copy made shows what its window drew: where nothing covered the
    // window at that moment, told by a mark of `known` among the requests
    // once the watch's thread reads it (nobody waits for it here).
    void fitRedirectionOf(const std::vector<xcb_window_t>& windows, const std::shared_ptr<X11WindowRoster>& known) {
        using Followed = FollowedCopy;
        std::vector<Followed> followed;
        {
            std::lock_guard lock(keptLock);
            std::unique_lock held(grabbing);
            xcb_grab_server(c);
            std::vector<xcb_get_geometry_cookie_t> geometries;
            std::vector<xcb_get_window_attributes_cookie_t> attributes;
            std::vector<xcb_query_tree_cookie_t> trees;
            for (xcb_window_t window : windows) {
                geometries.push_back(xcb_get_geometry(c, window));
                attributes.push_back(xcb_get_window_attributes(c, window));
                trees.push_back(xcb_query_tree(c, window));
            }
            struct Judged {
                xcb_window_t window;
                QRect outer;
                int border;
                bool shown;
            };
            std::vector<Judged> keeping;
            std::vector<xcb_window_t> letGo;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                FreeReply geometry(xcb_get_geometry_reply(c, geometries[i], nullptr));
                FreeReply attribute(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
                FreeReply tree(xcb_query_tree_reply(c, trees[i], nullptr));
                // Gone, or moved into a window manager's frame (kept in its
                // stead) since it was noticed.
                if (!geometry || !attribute || !tree || tree->parent != root) continue;
                if (direct.count(windows[i]) || tooLarge.count(windows[i]) || serverOwned(windows[i])) continue;
                const int border = geometry->border_width;
                const QRect outer(geometry->x, geometry->y, geometry->width + 2 * border,
                                  geometry->height + 2 * border);
                const bool keptNow = kept.count(windows[i]) > 0;
                if (tooLargeToKeep(outer.width(), outer.height())) {
                    tooLarge.insert(windows[i]);
                    if (keptNow) {
                        xcb_discard_reply(c, askKept(windows[i], false).sequence);
                        noteRestless(windows[i]);
                    }
                    letGo.push_back(windows[i]);
                } else if (!keptNow) {
                    xcb_discard_reply(c, askKept(windows[i], true).sequence);
                    keptSizes[windows[i]] = outer.size();
                    keeping.push_back({windows[i], outer, border, attribute->map_state == XCB_MAP_STATE_VIEWABLE});
                }
            }
            // The stack at this moment, told once the watch's thread reads
            // the mark (nobody waits for it).
            std::shared_ptr<CopiesMade> copies;
            if (known && drawnRegions && !keeping.empty()) {
                copies = std::make_shared<CopiesMade>();
                copies->regions = drawnRegions;
                known->markThen(c, [copies](const X11WindowRoster::Stack& then) { copies->reached(then); });
            }
            xcb_ungrab_server(c);
            xcb_flush(c);
            held.unlock();
            // Once the server is let go (see fitRedirection), and before any
            // later notice of these windows is heard (it waits for keptLock):
            // nothing of a copy is known until the stack is.
            if (drawnRegions) {
                for (xcb_window_t window : letGo) drawnRegions->forget(window);
                for (const Judged& one : keeping)
                    followed.push_back({one.window, one.outer, one.border,
                                        drawnRegions->follow(one.window, one.outer.size(), one.shown, QRegion())});
            }
            if (copies) copies->made(std::move(followed));
        }
    }

    // The whole screen in `screen` and each display's part of it, sharing
    // its pixels.
    std::optional<ScreenPicture> pictureOf(QImage screen) {
        ScreenPicture picture;
        picture.screen = std::move(screen);
        auto whole = std::make_shared<QImage>(picture.screen);
        for (const Monitor& m : monitors()) {
            const QRect part = m.native.intersected(rootRect);
            if (part.isEmpty()) continue;
            const uchar* bits = whole->constBits() + std::size_t(part.y()) * std::size_t(whole->bytesPerLine()) +
                                std::size_t(part.x()) * 4;
            auto* keep = new std::shared_ptr<QImage>(whole);
            QImage display(bits, part.width(), part.height(), whole->bytesPerLine(), whole->format(),
                           [](void* info) { delete static_cast<std::shared_ptr<QImage>*>(info); }, keep);
            if (display.isNull()) {
                delete keep;
                return std::nullopt;
            }
            picture.displays[m.id] = display;
        }
        return picture;
    }

    // Each other program's window shown beneath ours in `area` (root
    // coordinates) whose copy the server keeps, and the part of it there
    // that it has not drawn since its copy was made, as far as no other
    // window lies over it and within its bounding shape (outside it, what
    // lies beneath shows). What DAMAGE has not told of a window whose copy
    // was made a moment ago (one shown then may have drawn before the tally
    // began) is told by its copy, looked at while ours still stand there:
    // where it shows anything else than ours show now, it was not filled
    // with them.
    std::map<std::uint32_t, ScreenPicture::Undrawn> undrawnBeneath(const QRegion& area) {
        std::map<std::uint32_t, ScreenPicture::Undrawn> result;
        const std::shared_ptr<X11WindowRoster> known = roster();
        if (!known || !drawnRegions || area.isEmpty()) return result;
        // One just shown, as the capture began, is among them.
        static_cast<void>(known->catchUp(rosterWaitMs()));
        const std::set<xcb_window_t> ours = topLevelsOf(ourTopLevelWindows());
        const std::vector<X11RootChild> stack = known->stack().children;
        // Top to bottom. The server's own window over all (the overlay a
        // compositing manager draws the screen into) is no program's: every
        // window lies beneath it.
        std::vector<const X11RootChild*> beneath;
        for (auto child = stack.rbegin(); child != stack.rend(); ++child)
            if (child->shown() && !ours.count(child->id) && !serverOwned(child->id) &&
                area.intersects(child->outer))
                beneath.push_back(&*child);
        std::vector<xcb_shape_get_rectangles_cookie_t> outlines;
        if (shapes)
            for (const X11RootChild* child : beneath)
                outlines.push_back(xcb_shape_get_rectangles(c, child->id, XCB_SHAPE_SK_BOUNDING));
        QRegion above;
        std::vector<std::pair<const X11RootChild*, QRegion>> parts;
        for (std::size_t i = 0; i < beneath.size(); ++i) {
            const X11RootChild& child = *beneath[i];
            QRegion outline = child.outer;
            if (i < outlines.size())
                if (FreeReply shape{xcb_shape_get_rectangles_reply(c, outlines[i], nullptr)}) {
                    const QPoint origin = child.outer.topLeft() + QPoint(child.border, child.border);
                    QRegion inside;
                    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
                    for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++r)
                        inside += QRect(rects[r].x, rects[r].y, rects[r].width, rects[r].height).translated(origin);
                    outline &= inside;
                }
            const QRegion part = (area & outline) - above;
            above += outline;
            if (!part.isEmpty()) parts.emplace_back(&child, part);
        }
        std::vector<std::uint32_t> ids;
        for (const auto& [child, part] : parts) ids.push_back(child->id);
        const std::map<std::uint32_t, QRegion> drawn = drawnRegions->drawn(ids);
        const auto now = std::chrono::steady_clock::now();
        const auto recent = std::chrono::milliseconds(
            qint64(X11DrawingWatch::kLongestAfterShownMs * X11DrawingWatch::kBusiest));
        for (const auto& [child, part] : parts) {
            const auto found = drawn.find(child->id);
            if (found == drawn.end()) continue;  // not kept: nothing shows a copy of it
            const QPoint origin = child->outer.topLeft() + QPoint(child->border, child->border);
            QRegion undrawn = part - found->second.translated(origin);
            // One shown long ago is not waited for: nothing more is known.
            const auto copied = drawnRegions->copiedAt(child->id);
            if (!undrawn.isEmpty() && copied && now - *copied < recent) {
                const QRect bounds = undrawn.boundingRect() & rootRect;
                QImage copy, screen;
                try {
                    copy = keptPixels(child->id, child->outer, bounds, false);
                    if (!copy.isNull()) screen = grab(root, bounds, false);
                } catch (const CaptureServiceError&) {
                    screen = QImage();
                }
                if (!copy.isNull() && !screen.isNull()) {
                    const QRegion same = sameAsScreen(copy, QPoint(0, 0), screen, undrawn.translated(-bounds.topLeft()))
                                             .translated(bounds.topLeft());
                    const QRegion drawnNow = drawnRegions->judged(child->id, (undrawn - same).translated(-origin),
                                                                  same.translated(-origin));
                    undrawn = part - drawnNow.translated(origin);
                }
            }
            if (!undrawn.isEmpty()) result[child->id] = {undrawn.translated(-origin), undrawn};
        }
        return result;
    }

    // The root's children as the watch of them tells (none without it).
    std::shared_ptr<X11WindowRoster> roster() const { return sizesSeen ? sizesSeen->roster() : nullptr; }

    // How long a capture waits for the roster to reach its mark: a moment
    // on an idle machine, and as many times that as the machine is busier
    // than its cores (the roster's thread waits its turn like any other, and
    // judges the windows noticed so far before the mark counts); past it the
    // roster is taken not to keep up, and what it would have told is not
    // known (a window just shown beneath ours not waited for).
    static int rosterWaitMs() {
        constexpr int kIdleMs = 500;
        constexpr double kBusiest = 8;
        return int(kIdleMs * machineBusyness(kBusiest));
    }

    // Watches the root's children on a connection of its own, and follows
    // where the windows kept draw over it.
    void watchRootChildren() {
        Impl* impl = this;
        sizesSeen.reset();
        sizesSeen = std::make_unique<RootChildrenWatch>(
            display,
            [impl](xcb_window_t window, int width, int height, bool shown) {
                impl->fitRedirection(window, width, height, shown);
            },
            [impl](xcb_window_t window) {
                if (impl->drawnRegions) impl->drawnRegions->hidden(window);
            },
            [impl](xcb_window_t window) { impl->forget(window); },
            [impl](bool all, const std::shared_ptr<X11WindowRoster>& known) {
                return impl->judgePending(all, known, false);
            });
        drawnRegions = std::make_shared<X11DrawnRegions>(sizesSeen->connection());
        sizesSeen->start();
    }

    // Watches the root's children anew where another client ended the
    // watch's connection (any client may end another's): without it no
    // window would be kept any more, nor its drawing followed, and every
    // capture would ask the server for every window with it held. The
    // windows kept already are followed again, nothing of their copies
    // known until they draw. GUI thread.
    void reviveWatch() {
        if (!sizesSeen || sizesSeen->alive()) return;
        watchRootChildren();
        if (const std::shared_ptr<X11WindowRoster> known = roster()) {
            std::lock_guard lock(keptLock);
            for (const X11RootChild& child : known->stack().children)
                if (kept.count(child.id)) drawnRegions->follow(child.id, child.outer.size(), child.shown(), QRegion());
        }
        fitRedirectionOfAll();
    }

    // The rectangle of a window in root coordinates, with its depth.
    std::optional<std::pair<QRect, int>> rootGeometry(xcb_window_t window) {
        FreeReply geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry) return std::nullopt;
        FreeReply translated(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!translated) return std::nullopt;
        return std::make_pair(QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height),
                              int(geometry->depth));
    }
};

X11ScreenCaptureBackend::X11ScreenCaptureBackend(const QString& display, bool useSharedMemory,
                                                 Redirection redirection)
    : d(std::make_unique<Impl>()) {
    d->shmWanted = useSharedMemory;
    const QByteArray name = display.toLocal8Bit();
    d->display = name;
    d->c = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &d->screenNumber);
    d->link = std::shared_ptr<xcb_connection_t>(d->c, xcb_disconnect);
    if (xcb_connection_has_error(d->c)) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(d->c));
    for (int i = 0; i < d->screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    d->root = screens.data->root;
    d->rootRect = QRect(0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels);
    // Depth-24 pixels must travel as 32 bits for the copy into a QImage.
    bool thirtyTwo = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(d->c)); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24 && it.data->bits_per_pixel == 32) thirtyTwo = true;
    if (!thirtyTwo) {
        d->root = 0;
        return;
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(d->c, &xcb_shm_id);
    d->memory = std::make_unique<X11GrabMemory>(d->c, d->root, d->rootRect, shm && shm->present && d->shmWanted);
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(d->c, &xcb_shape_id);
    d->shapes = shape && shape->present;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(d->c, &xcb_damage_id);
    if (damage && damage->present) {
        FreeReply version(
            xcb_damage_query_version_reply(d->c, xcb_damage_query_version(d->c, 1, 1), nullptr));
        if (version) d->damageEvents = damage->first_event;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(d->c, &xcb_randr_id);
    if (randr && randr->present) {
        FreeReply version(
            xcb_randr_query_version_reply(d->c, xcb_randr_query_version(d->c, 1, 5), nullptr));
    }
    if (redirection == Redirection::keepWindows) d->redirected = d->canKeepWindows();
    // Other programs' windows are kept as they come, but those too large,
    // and those already there at once.
    if (d->redirected) {
        d->watchRootChildren();
    }
    // Our own windows need not be kept: drawn straight to the screen they
    // cost the server nothing more than without the redirection. Only where
    // they are on this back end's display.
    const bool sameDisplay = display.isEmpty() || name == qgetenv("DISPLAY");
    if (d->redirected && sameDisplay && qGuiApp && QThread::currentThread() == qGuiApp->thread() &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        Impl* impl = d.get();
        d->windowsSeen = std::make_unique<OurWindowsWatch>(
            [impl](xcb_window_t window) { impl->drawDirect(impl->topLevelsOf({window})); });
        qGuiApp->installEventFilter(d->windowsSeen.get());
        // Those made before this back end.
        d->drawDirect(d->topLevelsOf(ourTopLevelWindows()));
    }
    if (d->redirected) d->fitRedirectionOfAll();
}

X11ScreenCaptureBackend::~X11ScreenCaptureBackend() = default;

bool X11ScreenCaptureBackend::connected() const { return d->root != 0 && !xcb_connection_has_error(d->c); }

bool X11ScreenCaptureBackend::usesSharedMemory() const { return d->memory && d->memory->shared(); }

bool X11ScreenCaptureBackend::preflight() { return connected() && ScreenAccessProbe::preflight(); }

std::vector<X11ScreenCaptureBackend::Monitor> X11ScreenCaptureBackend::monitors() {
    if (!connected()) return {};
    return d->monitors();
}

std::uint32_t X11ScreenCaptureBackend::displayID(const QScreen* screen) {
    const std::vector<Monitor> list = monitors();
    const Monitor* m = x11monitors::of(screen, list);
    return m ? m->id : 0;
}

CaptureContent X11ScreenCaptureBackend::content() {
    if (!connected()) throw CaptureServiceError(CaptureServiceError::Code::permissionRequired);
    CaptureContent result;
    const std::vector<Monitor> list = d->monitors();
    for (const Monitor& m : list) result.displayIDs.push_back(m.id);
    d->reviveWatch();
    X11WindowListing listing(d->c, d->root, [this](const char* name) { return d->atom(name); }, d->roster());
    // Many windows come from one process.
    std::unordered_map<std::int32_t, QString> commands;
    for (X11ListedWindow& listed : listing.windows()) {
        CaptureContentWindow window;
        window.id = listed.client;
        window.frame = x11monitors::toQt(listed.rect, list);
        window.layer = !listed.overrideRedirect && listed.ordinaryType ? 0 : 1;
        window.title = std::move(listed.title);
        window.ownerPID = listed.ownerPID;
        if (window.ownerPID) {
            window.applicationName = listed.windowClass;
            if (window.applicationName.isEmpty()) {
                auto [command, fresh] = commands.try_emplace(*window.ownerPID);
                if (fresh) {
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(*window.ownerPID));
                    if (comm.open(QIODevice::ReadOnly)) command->second = QString::fromUtf8(comm.readAll()).trimmed();
                }
                window.applicationName = command->second;
            }
        }
        result.windows.push_back(std::move(window));
    }
    return result;
}

std::vector<std::uint32_t> X11ScreenCaptureBackend::windowStack() {
    std::vector<std::uint32_t> result;
    if (!connected()) return result;
    X11WindowListing listing(d->c, d->root, [this](const char* name) { return d->atom(name); }, d->roster());
    for (xcb_window_t window : listing.stack()) result.push_back(window);
    return result;
}

QImage X11ScreenCaptureBackend::grabRoot(const QRect& native) {
    if (!connected()) throw CaptureServiceError(CaptureServiceError::Code::permissionRequired);
    if (!d->rootRect.contains(native)) throw unavailable();
    return d->grab(d->root, native, false);
}

QImage X11ScreenCaptureBackend::grabDisplayPixels(std::uint32_t displayID, const QRect& pixels) {
    if (!connected()) throw CaptureServiceError(CaptureServiceError::Code::permissionRequired);
    for (const Monitor& m : d->monitors()) {
        if (m.id != displayID) continue;
        if (!QRect(QPoint(0, 0), m.native.size()).contains(pixels)) throw unavailable();
        return grabRoot(pixels.translated(m.native.topLeft()));
    }
    throw unavailable();
}

// What a grab of the window takes, in root coordinates: its top-level window
// (with the manager's frame), without a client-side shadow unless asked.
X11ScreenCaptureBackend::WindowGrab X11ScreenCaptureBackend::windowGrab(std::uint32_t windowID, bool includesShadow) {
    if (!connected()) throw CaptureServiceError(CaptureServiceError::Code::permissionRequired);
    const xcb_window_t topLevel = d->topLevelOf(windowID);
    if (topLevel == XCB_WINDOW_NONE) throw unavailable();
    const auto top = d->rootGeometry(topLevel);
    if (!top) throw unavailable();
    QRect area = top->first;  // root coordinates
    if (!includesShadow) {
        // Client-side decorations draw their shadow inside the window and say
        // how wide it is; what lies inside the extents is the window.
        FreeReply extents(xcb_get_property_reply(
            d->c, xcb_get_property(d->c, 0, windowID, d->atom("_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
            nullptr));
        const auto client = d->rootGeometry(windowID);
        if (extents && client && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
            const QRect inner = client->first.adjusted(int(e[0]), int(e[2]), -int(e[1]), -int(e[3]));
            if (!inner.isEmpty()) area = area.intersected(inner);
        }
    }
    // Unless the server keeps the window's content, the parts outside the
    // screen hold no pixels. Every window noticed so far is judged first
    // (the watch's thread may not have come to it yet).
    if (d->redirected) d->judgePending(true, d->roster());
    const bool kept = (d->redirected && d->keeps(topLevel)) || hasCompositor();
    if (!kept) area = area.intersected(d->rootRect);
    if (area.isEmpty()) throw unavailable();
    // Refused before any pixel is read: the library could not keep it.
    if (!WindowTooLargeError::fits(area.width(), area.height())) throw WindowTooLargeError();
    return {topLevel, top->first, area, top->second == 32, kept};
}

QImage X11ScreenCaptureBackend::grabWindow(std::uint32_t windowID, bool includesShadow) {
    const WindowGrab grab = windowGrab(windowID, includesShadow);
    // Where the server keeps the window's content, the window is read from
    // it: whole, with what other windows (ours too) cover of it, as it
    // draws itself.
    if (grab.kept) {
        FreeReply geometry(xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, grab.topLevel), nullptr));
        const int border = geometry ? geometry->border_width : 0;
        const QImage kept =
            d->keptPixels(grab.topLevel, grab.frame.adjusted(-border, -border, border, border), grab.area, grab.alpha);
        if (!kept.isNull()) return kept;
    }
    return d->grab(grab.topLevel, grab.area.translated(-grab.frame.topLeft()), grab.alpha);
}

QRectF X11ScreenCaptureBackend::windowArea(std::uint32_t windowID, bool includesShadow) {
    return x11monitors::toQt(windowGrab(windowID, includesShadow).area, d->monitors());
}

std::unique_ptr<KeyCatch> X11ScreenCaptureBackend::catchEscape(std::function<void()> pressed) {
    if (!connected()) return nullptr;
    return X11EscapeCatch::start(d->display, std::move(pressed));
}

std::unique_ptr<RepaintWatch> X11ScreenCaptureBackend::watchRepaint() {
    // Where the server keeps what lies beneath ours, nothing is drawn again
    // when ours go: nothing is waited for (but windows that had not drawn
    // yet, which watchDrawing() follows).
    if (!connected() || !d->damageEvents || keepsCoveredWindows()) return nullptr;
    const std::vector<Monitor> list = d->monitors();
    const bool compositor = hasCompositor();
    auto repaint = std::make_unique<X11RepaintWatch>(d->link, d->root, *d->damageEvents, compositor,
                                                     [list](const QRectF& qt) { return x11monitors::toNative(qt, list); });
    // A manager shows the copies of windows not drawn yet, ours in them.
    if (!compositor || !d->drawnRegions || !d->drawnRegions->available() || !d->roster()) return repaint;
    Impl* impl = d.get();
    return std::make_unique<X11DrawnBeneathWatch>(
        std::move(repaint), d->drawnRegions,
        [impl, list](const QRectF& area) { return impl->undrawnBeneath(x11monitors::toNative(area, list)); },
        [list](const QRectF& area) { return x11monitors::toNative(area, list); });
}

std::optional<ScreenPicture> X11ScreenCaptureBackend::grabScreen() {
    if (!connected()) return std::nullopt;
    try {
        return d->pictureOf(d->grab(d->root, d->rootRect, false));
    } catch (const CaptureServiceError&) {
        return std::nullopt;
    }
}


std::unique_ptr<RepaintWatch> X11ScreenCaptureBackend::watchDrawing(const ScreenPicture& picture) {
    if (picture.undrawn.empty() || !d->drawnRegions) return nullptr;
    Impl* impl = d.get();
    // Whether the screen now shows anything else there than `before`: with
    // ours gone, it shows the window's copy, which held ours until it drew.
    auto changed = [impl](const QRegion& onScreen, const QImage& before) {
        const QRect bounds = onScreen.boundingRect() & impl->rootRect;
        if (bounds.isEmpty() || before.isNull()) return false;
        try {
            const QImage now = impl->grab(impl->root, bounds, false);
            const QRegion part = QRegion(bounds) & onScreen;
            return !(part - sameAsScreen(now, bounds.topLeft(), before, part)).isEmpty();
        } catch (const CaptureServiceError&) {
            return false;
        }
    };
    return std::make_unique<X11DrawingWatch>(d->drawnRegions, picture.undrawn, std::move(changed));
}

// The screen as the server would draw it without ours: the screen read at
// one instant with the server held, and where ours stand, the part beneath
// composed by the rules the server draws by (X11ScreenComposition: no
// compositing manager runs here, the server itself draws every window from
// its copy). Here the server is read into that composition's input: the
// stack, each window's shape, depth and copy and where it drew since, the
// root as it paints itself, all of one instant; what is not known is read
// again once ours are gone, what had not drawn is waited for
// (watchDrawing()).
std::optional<ScreenPicture> X11ScreenCaptureBackend::grabScreenWithoutOurs() {
    if (!keepsCoveredWindows()) return std::nullopt;
    // Every window of this application, shown or going: one Qt has hidden
    // may still be on the screen, or its frame.
    const std::set<xcb_window_t> ours = d->topLevelsOf(ourTopLevelWindows());
    if (d->windowsSeen) d->drawDirect(ours);
    d->reviveWatch();
    // Every window noticed so far is kept (or judged too large) before the
    // screen is read, however lately its size changed.
    d->judgePending(true, d->roster());

    // Windows that change between the look at the stack and the reading are
    // looked at again; a stack that keeps changing is not read. The stack is
    // the one the roster last told; that it was the stack at the instant read
    // is made sure of inside the grab, where the roster's mark comes after
    // every change before it. Without the roster (or once it has not kept
    // up), every window is asked for again inside the grab.
    std::shared_ptr<X11WindowRoster> roster = d->roster();
    constexpr int kAttempts = 4;
    const X11InstantScreenRead::Server server{d->c, d->root, d->rootRect, d->shapes, *d->memory, d->grabbing,
                                              d->drawnRegions,
                                              [impl = d.get()](const QRect& rect) { return impl->rootBackground(rect); },
                                              Impl::rosterWaitMs()};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::optional<X11ScreenComposition::Input> input = X11InstantScreenRead::read(server, roster, ours);
        if (!input) continue;
        if (input->screen.isNull()) return std::nullopt;
        X11ScreenComposition::Result composed = X11ScreenComposition::compose(std::move(*input));
        std::optional<ScreenPicture> picture = d->pictureOf(std::move(composed.picture));
        if (!picture) return std::nullopt;
        const std::vector<Monitor> list = d->monitors();
        for (const QRect& rect : composed.unknown) picture->unseen += x11monitors::toQt(rect, list).toAlignedRect();
        picture->undrawn = std::move(composed.undrawn);
        return picture;
    }
    return std::nullopt;
}

std::optional<QRectF> X11ScreenCaptureBackend::frameOnScreen(std::uintptr_t window) {
    if (!connected()) return std::nullopt;
    const xcb_window_t topLevel = d->topLevelOf(xcb_window_t(window));
    if (topLevel == XCB_WINDOW_NONE) return std::nullopt;
    FreeReply attributes(xcb_get_window_attributes_reply(d->c, xcb_get_window_attributes(d->c, topLevel), nullptr));
    FreeReply geometry(xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, topLevel), nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    // A child of the root: its place is on the root, at the outer edge of its border.
    const QRect native(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                       geometry->height + 2 * geometry->border_width);
    return x11monitors::toQt(native, d->monitors());
}

bool X11ScreenCaptureBackend::redirects() const { return d->redirected; }

bool X11ScreenCaptureBackend::keepsCoveredWindows() { return connected() && d->redirected && !hasCompositor(); }

bool X11ScreenCaptureBackend::hasCompositor() {
    return connected() && d->compositing();
}

void X11ScreenCaptureBackend::prepareBuffers() {
    // A new segment is written once by the server as it is made: the pages
    // exist on both sides before the first press.
    if (!connected()) return;
    d->memory->prepare();
}

void X11ScreenCaptureBackend::releaseBuffers() {
    if (!connected()) return;
    d->memory->release();
    xcb_flush(d->c);
}

bool X11ScreenCaptureBackend::anyMapped(const std::vector<std::uintptr_t>& windows) {
    if (!connected()) return false;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    std::vector<xcb_query_tree_cookie_t> trees;
    for (std::uintptr_t window : windows) {
        cookies.push_back(xcb_get_window_attributes(d->c, xcb_window_t(window)));
        trees.push_back(xcb_query_tree(d->c, xcb_window_t(window)));
    }
    bool mapped = false;
    for (auto cookie : cookies) {
        FreeReply reply(xcb_get_window_attributes_reply(d->c, cookie, nullptr));
        if (reply && reply->map_state != XCB_MAP_STATE_UNMAPPED) mapped = true;
    }
    // A window manager unmaps its frame around a window a moment after the
    // window itself; until then the frame still covers the screen.
    std::vector<xcb_window_t> frames;
    for (auto cookie : trees) {
        FreeReply tree(xcb_query_tree_reply(d->c, cookie, nullptr));
        if (tree && tree->parent != d->root && tree->parent != XCB_WINDOW_NONE) frames.push_back(tree->parent);
    }
    for (xcb_window_t frame : frames) {
        const xcb_window_t topLevel = d->topLevelOf(frame);
        if (topLevel == XCB_WINDOW_NONE) continue;
        FreeReply reply(xcb_get_window_attributes_reply(d->c, xcb_get_window_attributes(d->c, topLevel), nullptr));
        if (reply && reply->map_state != XCB_MAP_STATE_UNMAPPED) mapped = true;
    }
    return mapped;
}

}  // namespace glimmerpad

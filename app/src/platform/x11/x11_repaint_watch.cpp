#include "platform/x11/x11_repaint_watch.h"

#include "platform/memory/machine_load.h"
#include "platform/x11/x11_reply.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace glimmerpad {

namespace {

// The root window's pixels of `rect` (native), as the server sends them.
Reply<xcb_get_image_reply_t> rootImage(xcb_connection_t* c, xcb_window_t root, const QRect& rect) {
    return Reply<xcb_get_image_reply_t>(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                      std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
        nullptr));
}

// The part of `area` at least `margin` pixels inside its edge.
QRegion within(const QRegion& area, int margin) {
    const QRect bounds = area.boundingRect().adjusted(-1, -1, 1, 1);
    QRegion edge;
    for (const QRect& outside : QRegion(bounds) - area) edge += outside.adjusted(-margin, -margin, margin, margin);
    return area - edge;
}

// The watches alive (GUI thread only): each reads the events of the
// connection it shares with the others.
std::vector<X11RepaintWatch*>& liveWatches() {
    static std::vector<X11RepaintWatch*> watches;
    return watches;
}

}  // namespace

X11RepaintWatch::X11RepaintWatch(std::shared_ptr<xcb_connection_t> connection, std::uint32_t root,
                                 std::uint8_t firstEvent, bool compositor, ToNative toNative)
    : connection_(std::move(connection)),
      root_(root),
      firstEvent_(firstEvent),
      compositor_(compositor),
      toNative_(std::move(toNative)) {
    xcb_connection_t* c = connection_.get();
    sinceBegun_.start();
    // On a machine with more work than cores every program draws that much
    // later; its load tells it before any window has drawn.
    busy_ = machineBusyness(kBusiest);
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* own = x11->connection()) {
            ownBase_ = xcb_get_setup(own)->resource_id_base;
            ownMask_ = xcb_get_setup(own)->resource_id_mask;
        }
    // A compositing manager's drawing counts only once it follows the first
    // window that went from the screen since the watch began: in the one
    // stream of events its drawing of a window of ours just before that
    // window went comes ahead of the unmap, its drawing of the screen without
    // it after.
    if (compositor_) {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
    }
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // A new damage object reports the whole screen at once; that is no
    // drawing, and nothing of ours has gone away yet.
    Reply<xcb_get_input_focus_reply_t> roundTrip(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    readDamage(false);
    liveWatches().push_back(this);
}

X11RepaintWatch::~X11RepaintWatch() {
    std::erase(liveWatches(), this);
    if (compositor_ && std::none_of(liveWatches().begin(), liveWatches().end(), [this](X11RepaintWatch* other) {
            return other->compositor_ && other->connection_ == connection_;
        })) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_.get(), root_, XCB_CW_EVENT_MASK, &none);
    }
    xcb_damage_destroy(connection_.get(), damage_);
    xcb_flush(connection_.get());
}

void X11RepaintWatch::add(const QRectF& area) {
    const QRegion native = toNative_(area);
    gone_ += native;
    departures_.push_back(native);
    // What shows just around ours before it goes: a window beneath that
    // clears itself whole when exposed shows its background there too until
    // it draws, and would pass for a plain one.
    if (compositor_) return;
    for (const QRect& rect : native) {
        const QRect outer = rect.adjusted(-kRimPixels, -kRimPixels, kRimPixels, kRimPixels);
        const QRect strips[] = {QRect(outer.left(), outer.top(), outer.width(), kRimPixels),
                                QRect(outer.left(), rect.bottom() + 1, outer.width(), kRimPixels),
                                QRect(outer.left(), rect.top(), kRimPixels, rect.height()),
                                QRect(rect.right() + 1, rect.top(), kRimPixels, rect.height())};
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const QRect whole = screen ? QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels) : QRect();
        for (const QRect& strip : strips)
            if (const QRect shown = strip & whole; !shown.isEmpty())
                if (std::optional<QImage> pixels = screenPixels(shown)) aroundBefore_.emplace_back(shown, std::move(*pixels));
    }
}

std::optional<QImage> X11RepaintWatch::screenPixels(const QRect& wanted) {
    xcb_connection_t* c = connection_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const QRect rect = wanted;
    if (!screen || rect.isEmpty() || !QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels).contains(rect))
        return std::nullopt;
    const Reply<xcb_get_image_reply_t> image = rootImage(c, root_, rect);
    // Only 32-bit pixels of depth 24, least significant byte first, are read.
    if (!image || image->depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
    const std::size_t length = std::size_t(xcb_get_image_data_length(image.get()));
    const std::size_t stride = length / std::size_t(rect.height());
    if (stride < std::size_t(rect.width()) * 4) return std::nullopt;
    QImage pixels(rect.size(), QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(pixels.scanLine(y), data + std::size_t(y) * stride, std::size_t(rect.width()) * 4);
    return pixels;
}

bool X11RepaintWatch::knowsBefore() const { return !before_.isNull() || !aroundBefore_.empty(); }

void X11RepaintWatch::exposed(const QRectF& grabbed) {
    xcb_connection_t* c = connection_.get();
    // A machine that became busy while ours went puts the drawing off as much.
    busy_ = std::max(busy_, machineBusyness(kBusiest));
    // Once this reply is in, every drawing done while ours were unmapped has
    // been reported ahead of it.
    Reply<xcb_get_input_focus_reply_t> roundTrip(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    readDamage(true);
    const QRegion grabbedArea = toNative_(grabbed);
    watched_ = gone_ & grabbedArea;
    // A window beneath may show in the grabbed area beside where ours went,
    // and clear all of itself when any part of it is exposed (as simple
    // programs do): that part is watched too.
    QRegion beside;
    if (!compositor_ && !gone_.isEmpty())
        for (const Beneath& beneath : windowsBeneath(gone_)) beside += (beneath.shown & grabbedArea) - gone_;
    watched_ += beside;
    isExposed_ = true;
    drewSinceLooked_ = true;
    sinceDrawn_.start();
    spell_.start();
    beganMs_ = 0;
    pending_.clear();
    if (watched_.isEmpty()) return;
    if (compositor_) {
        if (!drawnEarly_.intersects(watched_)) pending_.push_back(watched_);
        return;
    }
    for (const Beneath& beneath : windowsBeneath(watched_)) {
        // Each part is judged by what was drawn there since the last window of
        // ours over it went: a window beneath that drew where one went first
        // may not have drawn yet where another went after.
        QRegion later;
        for (auto departure = departures_.rbegin(); departure != departures_.rend(); ++departure) {
            const QRegion part = (beneath.part & *departure) - later;
            later += *departure;
            if (part.isEmpty()) continue;
            // A window that drew there already was either filled with its
            // background by the server, which is one colour and leaves it
            // still to draw, or has drawn itself: one without a background
            // gets no fill, and a quick program draws before this point and
            // never again. Only what was drawn is judged: a part of ours that
            // was never over the window (the corners of a shaped window) shows
            // its old drawing.
            // Such a window may not have drawn all of it yet: the quiet spell
            // counts from when it began, at the latest when it last drew there.
            const QRegion drawn = part & drawnEarly_;
            // Judged inside the edge of where ours went: that edge (room
            // left for a border drawn outside the frame) may never have been
            // under ours, and shows what the window drew around ours while
            // ours was still going, beside the fill it has yet to draw over.
            const QRegion inside = drawn & within(*departure, kEdgePixels);
            if (!drawn.isEmpty() && oneColour(inside.isEmpty() ? drawn : inside) == false) {
                beganMs_ = std::max(beganMs_, drewEarlyMs_);
                continue;
            }
            // Filled with the colour the window shows all around it, and
            // showing it all over: a plain part, which a program leaves as the
            // server filled it (or painted at once in that colour). Where our
            // window was thought to be but was not, the window's own pixels
            // show, judged alike.
            if (!drawn.isEmpty() && !beneath.rim.isEmpty() && plain(part, beneath.rim)) continue;
            // Shown as it was before ours went: drawn again already, or never
            // cleared (a plain page the server filled with its own colour).
            if (looksAsBefore(part)) continue;
            pending_.push_back(part);
        }
    }
    // Beside where ours went, a window that drew nothing has nothing to draw
    // again there; one that filled it with one colour cleared itself whole
    // and has yet to draw (one that clears later is caught as it draws).
    if (!beside.isEmpty())
        for (const Beneath& beneath : windowsBeneath(beside)) {
            const QRegion drawn = beneath.part & drawnEarly_;
            if (!drawn.isEmpty() && oneColour(drawn) == true && !looksAsBefore(beneath.part))
                pending_.push_back(beneath.part);
        }
}

bool X11RepaintWatch::settled() {
    readDamage(true);
    if (!isExposed_ || !pending_.empty()) return false;
    if (sinceDrawn_.elapsed() >= quietMs()) return true;
    // What ours did not cover before shown again as it was then: the windows
    // there have finished drawing (a first pass, a window that clears itself,
    // a clock that has moved on since all look otherwise). Read again only
    // once something more was drawn there.
    if (!drewSinceLooked_ || sinceDrawn_.elapsed() < kQuietMs) return false;
    drewSinceLooked_ = false;
    const QRegion reference = watched_ - oursBefore_;
    return !reference.isEmpty() && looksAsBefore(reference);
}

bool X11RepaintWatch::awaitsDrawing() {
    readDamage(true);
    return isExposed_ && !pending_.empty();
}

void X11RepaintWatch::seenBefore(const QImage& screen, const QRegion& ours) {
    before_ = screen;
    oursBefore_ = QRegion();
    for (const QRect& rect : ours) oursBefore_ += toNative_(QRectF(rect));
}

bool X11RepaintWatch::ours(std::uint32_t window) const {
    return ownMask_ != 0 && (window & ~ownMask_) == ownBase_;
}

bool X11RepaintWatch::plain(const QRegion& part, const QRegion& rim) {
    if (before_.isNull() && !aroundBefore_.empty()) {
        // Judged by what showed around ours before it went; a rim not all
        // read then is not known to be plain.
        std::optional<QRgb> around;
        for (const QRect& rect : rim) {
            QRegion unread(rect);
            for (const auto& [strip, pixels] : aroundBefore_) {
                const QRect inside = rect & strip;
                if (inside.isEmpty()) continue;
                unread -= inside;
                for (int y = inside.top(); y <= inside.bottom(); ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y - strip.y()));
                    for (int x = inside.left(); x <= inside.right(); ++x) {
                        const QRgb pixel = line[x - strip.x()] & 0xffffff;
                        if (!around) around = pixel;
                        else if (*around != pixel) return false;
                    }
                }
            }
            if (!unread.isEmpty()) return false;
        }
        std::uint32_t filled = 0;
        return around && oneColour(part, &filled) == true && filled == *around;
    }
    if (before_.isNull()) return oneColour(part + rim) == true;
    std::optional<QRgb> around;
    for (const QRect& rect : rim) {
        const QRect inside = rect & before_.rect();
        if (inside != rect) return false;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(before_.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QRgb pixel = line[x] & 0xffffff;
                if (!around) around = pixel;
                else if (*around != pixel) return false;
            }
        }
    }
    std::uint32_t filled = 0;
    return around && oneColour(part, &filled) == true && filled == *around;
}

int X11RepaintWatch::quietMs() const {
    const qint64 quiet = std::max<qint64>(knowsBefore() ? kPatientQuietMs : kQuietMs, beganMs_ + beganMs_ / 5);
    return int(std::min<qint64>(qint64(double(quiet) * busy_), kLongestQuietMs));
}

int X11RepaintWatch::boundMs() {
    readDamage(true);
    return int(std::max<qint64>(qint64(kBoundMs * busy_), beganMs_ + 3 * qint64(quietMs())));
}

void X11RepaintWatch::readDamage(bool counts) {
    xcb_connection_t* c = connection_.get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const Reply<xcb_generic_event_t> owned(event);
        // What another client says was drawn or hidden was not.
        if (!sentByServer(event)) continue;
        if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY) {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (unmap->event != root_) continue;
            // What a manager drew before the first window left the screen
            // is no drawing of the screen without it.
            for (X11RepaintWatch* watch : liveWatches())
                if (watch->connection_ == connection_ && watch->compositor_ && !watch->isExposed_ &&
                    !watch->unmapSeen_) {
                    watch->drawnEarly_ = QRegion();
                    watch->unmapSeen_ = true;
                }
            continue;
        }
        if ((event->response_type & 0x7f) != firstEvent_ + XCB_DAMAGE_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        const QRect drawn(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
        if (notify->damage == damage_) {
            if (counts) drew(drawn);
            continue;
        }
        for (X11RepaintWatch* other : liveWatches())
            if (other->connection_ == connection_ && other->damage_ == notify->damage) other->drew(drawn);
    }
}

void X11RepaintWatch::drew(const QRect& drawn) {
    if (!isExposed_) {
        drawnEarly_ += drawn;
        if (gone_.intersects(drawn)) drewEarlyMs_ = sinceBegun_.elapsed();
        return;
    }
    const auto began = [&](const QRegion& part) {
        if (!part.intersects(drawn)) return false;
        // Known how the screen looked before: a fill of one colour there is
        // a window clearing itself, which has yet to draw, unless it shows
        // that part as it was.
        return !knowsBefore() || oneColour(part & drawn) != true || looksAsBefore(part);
    };
    if (std::erase_if(pending_, began) > 0) {
        beganMs_ = sinceBegun_.elapsed();
        spell_.restart();
        sinceDrawn_.restart();
    }
    if (!watched_.intersects(drawn)) return;
    drewSinceLooked_ = true;
    // A pass within the quiet spell after the last window began is one more
    // pass of its painting, and the spell counts again from it. A drawing
    // later than that is a window changing by itself (a clock, a video),
    // which is not waited out: it would put the grab off for ever.
    if (spell_.elapsed() < quietMs()) sinceDrawn_.restart();
    // A window that clears itself again (exposed anew) has yet to draw there.
    const QRegion cleared = watched_ & drawn;
    const bool waited = std::any_of(pending_.begin(), pending_.end(),
                                    [&](const QRegion& part) { return part.intersects(cleared); });
    if (knowsBefore() && !waited && oneColour(cleared) == true && !looksAsBefore(cleared)) pending_.push_back(cleared);
}

bool X11RepaintWatch::looksAsBefore(const QRegion& area) {
    if (before_.isNull() || area.isEmpty() || !before_.rect().contains(area.boundingRect())) return false;
    const QImage before = before_.format() == QImage::Format_RGB32 || before_.format() == QImage::Format_ARGB32
                              ? before_
                              : before_.convertToFormat(QImage::Format_RGB32);
    xcb_connection_t* c = connection_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const QRect bounds = area.boundingRect();
    const Reply<xcb_get_image_reply_t> image = rootImage(c, root_, bounds);
    // Only 32-bit pixels of depth 24, least significant byte first, are told.
    if (!image || image->depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    const std::size_t length = std::size_t(xcb_get_image_data_length(image.get()));
    const std::size_t stride = length / std::size_t(bounds.height());
    if (stride < std::size_t(bounds.width()) * 4) return false;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (const QRect& rect : area)
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* now = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y - bounds.y()) * stride) +
                              (rect.x() - bounds.x());
            const auto* then = reinterpret_cast<const QRgb*>(before.constScanLine(y)) + rect.x();
            for (int x = 0; x < rect.width(); ++x)
                if ((now[x] & 0xffffff) != (then[x] & 0xffffff)) return false;
        }
    return true;
}

std::optional<bool> X11RepaintWatch::oneColour(const QRegion& area, std::uint32_t* colour) {
    if (area.isEmpty()) return colour ? std::nullopt : std::optional<bool>(true);
    xcb_connection_t* c = connection_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // One read of the whole: a shaped window's exposure is many thin rectangles.
    const QRect bounds = area.boundingRect();
    const Reply<xcb_get_image_reply_t> image = rootImage(c, root_, bounds);
    if (!image) return std::nullopt;
    int bitsPerPixel = 0;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == image->depth) bitsPerPixel = format.data->bits_per_pixel;
    if (bitsPerPixel % 8 != 0 || bitsPerPixel == 0) return std::nullopt;
    const std::size_t bytes = std::size_t(bitsPerPixel / 8);
    const std::size_t length = std::size_t(xcb_get_image_data_length(image.get()));
    const std::size_t stride = length / std::size_t(bounds.height());
    const std::uint8_t* data = xcb_get_image_data(image.get());
    if (bytes > 8 || stride < std::size_t(bounds.width()) * bytes) return std::nullopt;
    // Bits beyond the depth (the pad byte of 24 bits in 32) carry nothing.
    std::array<std::uint8_t, 8> mask;
    mask.fill(0xff);
    if (bitsPerPixel == 32 && image->depth == 24) mask[setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? 3 : 0] = 0;
    std::optional<std::array<std::uint8_t, 8>> first;
    for (const QRect& rect : area) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const std::uint8_t* at = data + std::size_t(y - bounds.y()) * stride + std::size_t(rect.x() - bounds.x()) * bytes;
            if (!first) {
                first.emplace();
                for (std::size_t i = 0; i < bytes; ++i) (*first)[i] = at[i] & mask[i];
            }
            for (int x = 0; x < rect.width(); ++x, at += bytes)
                for (std::size_t i = 0; i < bytes; ++i)
                    if ((at[i] & mask[i]) != (*first)[i]) return false;
        }
    }
    if (colour) {
        // Only 32-bit pixels of depth 24 are told as a colour.
        if (bytes != 4 || image->depth != 24) return std::nullopt;
        const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const auto& p = *first;
        *colour = lsb ? (std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0])
                      : (std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
    }
    return true;
}

std::vector<X11RepaintWatch::Beneath> X11RepaintWatch::windowsBeneath(const QRegion& exposedArea) {
    xcb_connection_t* c = connection_.get();
    std::vector<Beneath> parts;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree) return parts;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    struct Shown {
        xcb_window_t window;
        QRect rect;
    };
    std::vector<Shown> shown;  // bottom to top
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributes[std::size_t(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometries[std::size_t(i)], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        shown.push_back({children[i], QRect(g->x, g->y, g->width + 2 * g->border_width,
                                            g->height + 2 * g->border_width)});
    }
    // What each top-level shows of the screen and of the area, from the top down.
    struct Visible {
        xcb_window_t window;
        QRegion part;
        QRegion seen;
    };
    QRegion covered;
    std::vector<Visible> visible;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (ours(it->window)) continue;
        const QRegion seen = QRegion(it->rect) - covered;
        covered += it->rect;
        if (const QRegion part = exposedArea & seen; !part.isEmpty()) visible.push_back({it->window, part, seen});
    }
    // Everywhere windows of ours went away shows fills that are no drawing
    // of the window's own.
    Reply<xcb_get_geometry_reply_t> rootGeometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr));
    const QRect screen = rootGeometry ? QRect(0, 0, rootGeometry->width, rootGeometry->height) : QRect();
    QRegion anyGone;
    for (const X11RepaintWatch* watch : liveWatches())
        if (watch->connection_ == connection_) anyGone += watch->gone_;
    anyGone += gone_;
    // A managed window draws only inside its client window; the manager's
    // frame around it is drawn at once.
    xcb_intern_atom_cookie_t stateCookie = xcb_intern_atom(c, 0, 8, "WM_STATE");
    Reply<xcb_intern_atom_reply_t> state(xcb_intern_atom_reply(c, stateCookie, nullptr));
    const xcb_atom_t wmState = state ? state->atom : xcb_atom_t(XCB_ATOM_NONE);
    auto hasState = [&](xcb_window_t window) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, XCB_ATOM_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    };
    // The window with WM_STATE at most two levels inside a frame, or none.
    std::function<xcb_window_t(xcb_window_t, int)> clientWithin = [&](xcb_window_t window, int depth) {
        if (hasState(window)) return window;
        if (depth == 0) return xcb_window_t(XCB_WINDOW_NONE);
        Reply<xcb_query_tree_reply_t> inner(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!inner) return xcb_window_t(XCB_WINDOW_NONE);
        const xcb_window_t* list = xcb_query_tree_children(inner.get());
        for (int i = 0; i < xcb_query_tree_children_length(inner.get()); ++i)
            if (const xcb_window_t found = clientWithin(list[i], depth - 1)) return found;
        return xcb_window_t(XCB_WINDOW_NONE);
    };
    for (const Visible& top : visible) {
        xcb_window_t client = wmState != XCB_ATOM_NONE ? clientWithin(top.window, 2) : top.window;
        if (client == XCB_WINDOW_NONE) client = top.window;
        QRegion ownPixels = top.seen;
        if (client != top.window) {
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
            Reply<xcb_translate_coordinates_reply_t> at(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, root_, 0, 0), nullptr));
            if (g && at) ownPixels &= QRect(at->dst_x, at->dst_y, g->width, g->height);
        }
        const QRegion part = top.part & ownPixels;
        if (part.isEmpty()) continue;
        QRegion around;
        for (const QRect& rect : part) around += rect.adjusted(-kRimPixels, -kRimPixels, kRimPixels, kRimPixels);
        parts.push_back({part, (around & ownPixels & screen) - anyGone - exposedArea, ownPixels});
    }
    return parts;
}

}  // namespace glimmerpad

/*
 * Tracks, for each followed window, which part of the server's copy of it holds the window's own
 * drawing. The server tallies drawing in a DAMAGE object per window; drawn() moves that tally into
 * the known region, while judged() and knownAlso() add what was learnt otherwise. restart()
 * empties both sides and stamps the copy anew. The map is read and changed under lock_, which
 * restart() expects its caller to hold.
 */
#include "platform/x11/x11_drawn_regions.h"

#include <cstdlib>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace glimmerpad {

X11DrawnRegions::X11DrawnRegions(xcb_connection_t* c) : c_(c) {
    // On an early return available_ stays false, so follow() adds no entry and the other methods
    // find nothing to act on.
    if (!c_ || xcb_connection_has_error(c_)) return;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (!damage || !damage->present || !fixes || !fixes->present) return;
    // Each extension answers a connection only once it has been told the
    // version the connection speaks.
    auto* fixesVersion = xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 2, 0), nullptr);
    auto* damageVersion = xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr);
    // A missing reply counts as too old; DAMAGE 1.0 fails, 1.1 and 2.0 pass.
    available_ = fixesVersion && fixesVersion->major_version >= 2 && damageVersion &&
                 (damageVersion->major_version > 1 ||
                  (damageVersion->major_version == 1 && damageVersion->minor_version >= 1));
    std::free(fixesVersion);
    std::free(damageVersion);
}

std::uint64_t X11DrawnRegions::follow(std::uint32_t window, QSize size, bool shown, const QRegion& known) {
    if (!available_) return 0;
    std::lock_guard lock(lock_);
    // A window followed before keeps its DAMAGE object, as restart() makes one only where there is
    // none. `known` is stored after restart(), which empties it.
    Followed& followed = followed_[window];
    followed.size = size;
    restart(window, shown);
    followed.known = known;
    return followed.copy;
}

void X11DrawnRegions::knownAlso(std::uint32_t window, std::uint64_t copy, const QRegion& known) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    // If follow() gave stamp 5 and shown() has since raised it to 6, a late call with 5 changes
    // nothing.
    if (found != followed_.end() && found->second.copy == copy) found->second.known += known;
}

void X11DrawnRegions::forget(std::uint32_t window) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    if (found == followed_.end()) return;
    // A window already gone took its damage with it: the error is dropped.
    if (found->second.damage)
        xcb_discard_reply(c_, xcb_damage_destroy_checked(c_, found->second.damage).sequence);
    followed_.erase(found);
    xcb_flush(c_);
}

void X11DrawnRegions::restart(std::uint32_t window, bool shownNow) {
    const auto found = followed_.find(window);
    if (found == followed_.end()) return;
    Followed& followed = found->second;
    followed.known = QRegion();
    followed.ours = QRegion();
    followed.copied = std::chrono::steady_clock::now();
    followed.copy = ++copies_;
    // A window followed while hidden has no DAMAGE object until it is told as shown; until then
    // drawn() answers from `known` alone.
    if (!followed.damage && shownNow) {
        // Made while the window is shown: made earlier, it would tell
        // nothing at all on this server.
        followed.damage = xcb_generate_id(c_);
        xcb_damage_create(c_, followed.damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    // What the server tallied so far is dropped; what the window draws from
    // the next request on is tallied afresh.
    if (followed.damage) xcb_damage_subtract(c_, followed.damage, XCB_NONE, XCB_NONE);
    // Sent at once: left in the buffer, the subtract would also drop what the window draws before
    // some later request pushes it out.
    xcb_flush(c_);
}

void X11DrawnRegions::shown(std::uint32_t window) {
    std::lock_guard lock(lock_);
    restart(window, true);
}

void X11DrawnRegions::hidden(std::uint32_t window) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    if (found == followed_.end()) return;
    found->second.known = QRegion();
    found->second.ours = QRegion();
    // The new stamp makes knownAlso() drop what was found out about the lost copy; the DAMAGE
    // object is kept for the next showing.
    found->second.copy = ++copies_;
}

void X11DrawnRegions::resized(std::uint32_t window, QSize size) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    if (found == followed_.end() || found->second.size == size) return;
    found->second.size = size;
    // A new size does not say that the window is shown, so an existing tally is emptied but none
    // is made.
    restart(window, false);
}

QRegion X11DrawnRegions::judged(std::uint32_t window, const QRegion& own, const QRegion& ours) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    if (found == followed_.end()) return QRegion();
    Followed& followed = found->second;
    // The order matters: drawing already known outweighs `ours`, and parts marked as ours outweigh
    // `own`. With columns 0–9 known, `ours` over 5–19 marks only 10–19; a later `own` over 15–29
    // then adds only 20–29.
    followed.ours += ours - followed.known;
    followed.known += own - followed.ours;
    return followed.known;
}

std::optional<std::chrono::steady_clock::time_point> X11DrawnRegions::copiedAt(std::uint32_t window) {
    std::lock_guard lock(lock_);
    const auto found = followed_.find(window);
    if (found == followed_.end()) return std::nullopt;
    return found->second.copied;
}

std::map<std::uint32_t, QRegion> X11DrawnRegions::drawn(const std::vector<std::uint32_t>& windows,
                                                        std::map<std::uint32_t, QRegion>* fresh) {
    std::map<std::uint32_t, QRegion> result;
    if (!available_) return result;
    std::lock_guard lock(lock_);
    struct Asked {
        std::uint32_t window;
        xcb_xfixes_region_t region;
        xcb_xfixes_fetch_region_cookie_t fetched;
    };
    std::vector<Asked> asked;
    for (std::uint32_t window : windows) {
        const auto found = followed_.find(window);
        if (found == followed_.end()) continue;
        if (!found->second.damage) {
            result[window] = found->second.known;
            continue;
        }
        const xcb_xfixes_region_t region = xcb_generate_id(c_);
        xcb_xfixes_create_region(c_, region, 0, nullptr);
        // What it drew since last asked moves into `region`, and is added
        // to what is known here.
        xcb_damage_subtract(c_, found->second.damage, XCB_NONE, region);
        asked.push_back({window, region, xcb_xfixes_fetch_region(c_, region)});
        // The server handles a connection's requests in order, so the fetch is done before the
        // region goes.
        xcb_xfixes_destroy_region(c_, region);
    }
    // All requests are queued before the first reply is awaited, so many windows cost about one
    // round trip. lock_ stays held, so no restart() can come between the asking and the adding.
    for (const Asked& one : asked) {
        xcb_xfixes_fetch_region_reply_t* reply = xcb_xfixes_fetch_region_reply(c_, one.fetched, nullptr);
        Followed& followed = followed_[one.window];
        // Stays empty when the fetch fails: `known` is then unchanged and `fresh` gets an empty
        // region.
        QRegion now;
        if (reply) {
            const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply);
            const int count = xcb_xfixes_fetch_region_rectangles_length(reply);
            for (int i = 0; i < count; ++i) now += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            std::free(reply);
        }
        followed.known += now;
        // Drawn over, these parts no longer hold ours, which lifts the bar judged() put on them.
        followed.ours -= now;
        if (fresh) (*fresh)[one.window] = now;
        result[one.window] = followed.known;
    }
    return result;
}

}  // namespace glimmerpad

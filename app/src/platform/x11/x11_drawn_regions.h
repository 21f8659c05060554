#pragma once

#include <QRegion>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct xcb_connection_t;

namespace glimmerpad {

// Where each window the server keeps for us has drawn into the server's copy
// of it since that copy was made, in the window's own coordinates (inside
// its border). The server fills a new copy from what the screen shows there,
// ours included: a window that has not drawn yet (its background None, as
// Qt, GTK and GL programs make them) would show our own pixels. Told by the
// DAMAGE extension over `c`, a connection whose events someone reads (the
// notices themselves are not needed). The server tells all of a window as
// drawn when it is shown, and when it is first followed while shown, though
// nothing was drawn: that is dropped each time. Drawing between a showing and
// the dropping is lost with it (left unknown, never taken for known). Every
// call may come from any thread.
class X11DrawnRegions {
public:
    // `c` outlives this object; nothing is followed where the server lacks
    // DAMAGE 1.1 or XFIXES 2.
    explicit X11DrawnRegions(xcb_connection_t* c);
    X11DrawnRegions(const X11DrawnRegions&) = delete;
    X11DrawnRegions& operator=(const X11DrawnRegions&) = delete;

    bool available() const { return available_; }

    // Follows a window kept from now on at `size` (border included),
    // `shown` or not; `known`: where its copy already shows what it drew.
    // Gives a stamp of the copy followed for knownAlso().
    std::uint64_t follow(std::uint32_t window, QSize size, bool shown, const QRegion& known);
    // Where the copy stamped `copy` by follow() shows what the window drew,
    // found out later: dropped where the copy was made anew since.
    void knownAlso(std::uint32_t window, std::uint64_t copy, const QRegion& known);
    // The window was mapped: its copy is made anew from the screen.
    void shown(std::uint32_t window);
    // Stops following a window let go or gone.
    void forget(std::uint32_t window);
    // The window was unmapped: its copy goes with it, and the next one is
    // made as it is shown again.
    void hidden(std::uint32_t window);
    // The window's size (border included) as the server now tells it: a copy
    // of another size is made anew.
    void resized(std::uint32_t window, QSize size);

    // Where each of `windows` has drawn since its copy was made, asked of
    // the server now; a window not followed is absent. `fresh`, when given,
    // gets where each drew since the last asking (what the server told
    // anew now).
    std::map<std::uint32_t, QRegion> drawn(const std::vector<std::uint32_t>& windows,
                                           std::map<std::uint32_t, QRegion>* fresh = nullptr);

    // What a look at a window's copy, where windows of ours stand over it
    // now, told (the window's own coordinates): in `own` the copy shows
    // something else than ours show there, so it was not filled from them
    // as they are: the window drew it there (a drawing DAMAGE may have
    // missed, done before its tally began); in `ours` it shows what ours
    // show, as a copy filled from the screen with ours in it does until the
    // window draws there. A part once seen holding ours is taken for the
    // window's own only once DAMAGE tells it drew there. Where the copy now
    // shows what the window drew; nothing for a window not followed.
    QRegion judged(std::uint32_t window, const QRegion& own, const QRegion& ours);

    // When the copy of `window` was last made anew (shown, or resized), as
    // far as this object was told; none for a window not followed.
    std::optional<std::chrono::steady_clock::time_point> copiedAt(std::uint32_t window);

private:
    // Nothing known of a window's copy any more, and the server's tally
    // emptied (made first where the window is shown now); lock_ held.
    void restart(std::uint32_t window, bool shownNow);

    xcb_connection_t* c_;
    bool available_ = false;
    struct Followed {
        std::uint32_t damage = 0;
        QSize size;
        QRegion known;
        QRegion ours;  // seen holding ours, not drawn over since
        std::chrono::steady_clock::time_point copied;
        std::uint64_t copy = 0;  // stamps: one more at every copy made anew or lost
    };
    std::uint64_t copies_ = 0;
    std::mutex lock_;
    std::unordered_map<std::uint32_t, Followed> followed_;
};

}  // namespace glimmerpad

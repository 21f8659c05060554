#pragma once

#include <QRect>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>

namespace glimmerpad {

// A child of the root as the server stacks and shows it.
struct X11RootChild {
    xcb_window_t id = 0;
    QRect outer;  // border included, root coordinates
    int border = 0;
    int depth = 0;  // 0 until the server has told it
    bool inputOutput = false;
    bool mapped = false;  // a mapped child of the root is viewable
    bool overrideRedirect = false;
    // Shown on the screen: mapped and drawn (an input-only window is not).
    bool shown() const { return mapped && inputOutput; }
    friend bool operator==(const X11RootChild&, const X11RootChild&) = default;
};

// What a listing tells of one client window that changes only when one of
// its properties does.
struct X11ClientDescription {
    bool ordinaryType = true;
    std::optional<QString> title;
    std::optional<std::int32_t> ownerPID;
    QString windowClass;
};

// The root's children, bottom to top, as the server stacks, places and shows
// them, kept from the events of the root's substructure instead of asked for
// window by window: with thousands of windows open, asking cost tens of
// milliseconds at every capture. Beside them, what listings found out about
// client windows (their top level, their frame's client, their titles),
// kept until an event tells it changed.
//
// The events are read on the thread of the connection `link` (its owner
// calls apply() for each, settled() once the events queued are all applied,
// and lost() when the connection broke). Every other call may come from any
// thread. Only the server is believed: events another client sent
// (SendEvent) are dropped, and a mark is told by a value only the one who
// made it knows, which no other client can send before the server has
// taken the mark itself.
class X11WindowRoster {
public:
    // Selects the events it needs on `root` and reads the children there
    // now, with the server held only for those two requests (so that no
    // event is lost between the two); their places and kinds are asked for
    // once it is let go, and the events queued meanwhile set them again.
    X11WindowRoster(xcb_connection_t* link, xcb_window_t root);
    ~X11WindowRoster();
    X11WindowRoster(const X11WindowRoster&) = delete;
    X11WindowRoster& operator=(const X11WindowRoster&) = delete;

    // False where the events could not be had, or the connection broke.
    bool ok() const { return ok_.load(); }

    // Event thread: one event read from `link`, the end of a run of them,
    // and the end of the connection.
    void apply(const xcb_generic_event_t* event);
    void settled();
    void lost();
    // Event thread: whether the events applied since the last settled()
    // hold the mark under way.
    bool marked() const;

    // The children bottom to top, and how many changes made them so.
    struct Stack {
        std::vector<X11RootChild> children;
        std::uint64_t version = 0;
    };
    Stack stack() const;

    // Waits until every event the server sent before this call is applied;
    // false when that did not happen within `timeoutMs` (the roster is then
    // not to be trusted).
    bool catchUp(int timeoutMs = 2000);
    // The same, for a point in the requests of another connection `c`:
    // mark() sends the request there (inside a grab of the server, say) and
    // reached() waits for it to be applied, giving the children as they
    // were at that point. Marks are made one at a time, under the lock that
    // marking() gives (taken before any grab of the server: the one who
    // holds it may be waiting for events the grab holds back). A mark is a
    // move of a window of the roster's own, nowhere shown, to a place and
    // size drawn at random: the server's notice of that move tells the
    // point, and no other client can know the place before it. Another
    // client may destroy that window: a new one is made at once, and a mark
    // sent to the old one is given up without waiting. Nor can another
    // client take the move over: the window is made override-redirect again
    // just before it (anyone may turn that off, and a move of a window that
    // is not goes to whoever redirects the root's substructure, to make,
    // delay or refuse), and only its place changes (a change of size goes to
    // whoever selected ResizeRedirect on it). mark() is sent inside a grab
    // of the server, so that nothing comes between the two.
    // The window is one the roster made for its marks: its place in the
    // children is the one it was made with.
    bool marks(xcb_window_t window) const;
    std::unique_lock<std::mutex> marking();
    void mark(xcb_connection_t* c, std::unique_lock<std::mutex>& marked);
    std::optional<Stack> reached(std::unique_lock<std::mutex>& marked, int timeoutMs = 2000);
    // A mark that nobody waits for (neither marking() nor reached()), for
    // the thread that applies the events, which cannot wait for them: sent
    // to `c` (inside a grab of the server) like mark(), every one to the
    // same connection, and `then` called on that thread, in settled(), with
    // the children as they were at that point. Never called where the mark
    // is lost (its window destroyed or moved away, the connection ended).
    void markThen(xcb_connection_t* c, std::function<void(const Stack&)> then);

    // What listings found out, kept while no event says otherwise. Each
    // lookup answers none where nothing is kept; each store is dropped when
    // the window changed since `since` (a stamp taken before asking).
    std::uint64_t stamp() const;
    std::optional<xcb_window_t> topLevelOf(xcb_window_t client) const;
    void storeTopLevel(xcb_window_t client, xcb_window_t topLevel, std::uint64_t since);
    std::optional<xcb_window_t> clientOf(xcb_window_t topLevel) const;
    void storeClient(xcb_window_t topLevel, xcb_window_t client, std::uint64_t since);
    std::optional<X11ClientDescription> description(xcb_window_t client) const;
    void storeDescription(xcb_window_t client, const X11ClientDescription& description, std::uint64_t since);
    // Has the events of `windows` that change what is kept of them sent to
    // the roster from now on (once per window; the server has taken the
    // request when this returns).
    void follow(const std::vector<xcb_window_t>& windows);

private:
    std::size_t indexOf(xcb_window_t window) const;  // lock_ held; npos where absent
    void placeAbove(std::size_t index, xcb_window_t sibling);  // lock_ held
    void forgetLearnt(xcb_window_t window);                    // lock_ held
    void changed(xcb_window_t window);                         // lock_ held
    bool storable(xcb_window_t window, std::uint64_t since) const;  // lock_ held

    xcb_connection_t* link_;
    xcb_window_t root_;
    xcb_atom_t wmState_ = 0;
    std::atomic<bool> ok_ = false;

    mutable std::mutex lock_;
    std::condition_variable applied_;
    std::vector<X11RootChild> children_;  // bottom to top
    std::uint64_t version_ = 0;
    // Children whose depth and class (and, for one that came back to the
    // root, its size) the server has not told yet.
    struct Unknown {
        xcb_window_t window;
        bool size;
    };
    std::vector<Unknown> unknown_;
    // Marks. The window moved for them (lock_ held to read or change it;
    // every one ever made), and how many
    // were made, one more each time another client destroyed the last.
    xcb_window_t makeMarker();  // lock_ held
    xcb_window_t marker_ = 0;
    std::unordered_set<xcb_window_t> markers_;
    std::uint64_t markerMade_ = 0;
    // Where and how large the mark under way moves it; whether its notice
    // was seen, with the children then, and whether it was applied.
    struct Place {
        std::int16_t x = 0, y = 0;
        friend bool operator==(const Place&, const Place&) = default;
    };
    // A place drawn at random, and the requests that move the window there.
    static Place drawPlace();
    static void sendMark(xcb_connection_t* c, xcb_window_t marker, Place place);
    std::mutex marking_;
    std::optional<Place> awaited_;
    std::uint64_t awaitedOn_ = 0;  // markerMade_ when it was sent
    bool seen_ = false;
    bool reached_ = false;
    Stack atSeen_;
    Stack atReached_;
    // Marks nobody waits for, in the order sent (lock_ held).
    struct Later {
        Place place;
        std::uint64_t on = 0;  // markerMade_ when it was sent
        bool seen = false;
        Stack at;
        std::function<void(const Stack&)> then;
    };
    std::vector<Later> later_;

    std::uint64_t learnt_ = 0;  // stamps: one more at every change told
    std::unordered_map<xcb_window_t, xcb_window_t> topLevels_;
    std::unordered_map<xcb_window_t, xcb_window_t> clients_;
    std::unordered_map<xcb_window_t, X11ClientDescription> descriptions_;
    std::unordered_map<xcb_window_t, std::uint64_t> changedAt_;  // by window
    std::uint64_t allChangedAt_ = 0;
    std::unordered_set<xcb_window_t> followed_;
};

}  // namespace glimmerpad

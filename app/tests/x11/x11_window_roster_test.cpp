// The roster of the root's children, kept from the server's events, against
// what the server answers when asked, after runs of every kind of change to
// the windows, with and without a window manager; and the listing of windows
// it serves against one that asks the server everything.

#include "platform/x11/x11_window_listing.h"
#include "platform/x11/x11_window_roster.h"
#include "window_manager.h"
#include "x11_test_server.h"

#include <QThread>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

namespace glimmerpad {
namespace {

// Holds a malloc'd xcb reply and frees it at the end of the scope. A request that failed leaves p
// null, which free() accepts, so test the bool before using the arrow. It has one owner at a time:
// a copy would free the same pointer again.
template <typename T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A roster fed from its connection's events on a thread of its own, as the
// capture back end feeds it.
class FedRoster {
public:
    // With no display name given, xcb reads DISPLAY, which the test program's main sets to its
    // private server. If the connection fails the constructor stops here: roster stays empty, no
    // thread is started, and ok() answers false.
    FedRoster() : link_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(link_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(link_)).data->root;
        // Made before the thread starts, so the thread finds the roster in place from its first
        // event on.
        roster = std::make_shared<X11WindowRoster>(link_, root_);
        thread_ = std::thread([this] {
            // Blocks until an event comes and returns null only once the connection has failed or
            // been shut, which is what ends the thread.
            while (xcb_generic_event_t* event = xcb_wait_for_event(link_)) {
                do {
                    roster->apply(event);
                    // Each event is malloc'd by xcb and belongs to this loop. The inner loop takes
                    // what xcb has already read from the socket without waiting, so settled() is
                    // called once for a whole batch: five queued events mean five apply() calls
                    // and one settled().
                    std::free(event);
                } while ((event = xcb_poll_for_queued_event(link_)));
                roster->settled();
            }
            // Reached only when the connection has ended, whether by the destructor below or by
            // another client having it killed.
            roster->lost();
        });
    }
    ~FedRoster() {
        // Not joinable when the constructor gave up on its connection. Otherwise the thread is
        // most likely asleep in xcb_wait_for_event; shutting the socket down makes that call
        // return null and the thread run out, with the connection object still valid for it.
        if (thread_.joinable()) {
            ::shutdown(xcb_get_file_descriptor(link_), SHUT_RDWR);
            thread_.join();
        }
        // The thread uses both the roster and the connection, so it is joined first; then this
        // reference to the roster goes, and last the connection it was built on.
        roster.reset();
        xcb_disconnect(link_);
    }
    bool ok() const { return roster && roster->ok(); }

    std::shared_ptr<X11WindowRoster> roster;

private:
    xcb_connection_t* link_;
    xcb_window_t root_ = 0;
    std::thread thread_;
};

// The root's children as the server answers, asked for with the server held
// and the roster's mark among the questions; with the roster's children at
// that point.
struct Asked {
    // Bottom to top, the order in which QueryTree lists children, so comparing two of these lists
    // compares the stacking as well.
    std::vector<X11RootChild> children;
    // Empty when the roster did not reach the mark; there is then nothing to compare with.
    std::optional<X11WindowRoster::Stack> known;
};
// The mark and the questions go out on the same connection while the server is held, so no other
// client's request can fall between them. What the roster knows at the mark and what the server
// answers therefore describe the same moment. Changes sent earlier on this connection come before
// both.
Asked askServer(xcb_connection_t* c, xcb_window_t root, X11WindowRoster& roster) {
    Asked asked;
    auto marked = roster.marking();
    xcb_grab_server(c);
    roster.mark(c, marked);
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)};
    std::vector<xcb_window_t> windows;
    if (tree)
        windows.assign(xcb_query_tree_children(tree.p),
                       xcb_query_tree_children(tree.p) + xcb_query_tree_children_length(tree.p));
    // All questions are sent before any answer is read: the server stays held for about one round
    // trip, not two for every window.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (xcb_window_t window : windows) {
        attributes.push_back(xcb_get_window_attributes(c, window));
        geometries.push_back(xcb_get_geometry(c, window));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Both replies are collected before either is tested, so that skipping a window leaves no
        // reply waiting in xcb's queue.
        Freed<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
        Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometries[i], nullptr)};
        if (!a || !g) continue;
        const int border = g->border_width;
        // GetGeometry gives the outer corner of the border but the size inside it. A window 100
        // wide with a border of 2 at x 10 thus becomes a rectangle at 10 that is 104 wide.
        asked.children.push_back({windows[i], QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border),
                                  border, int(g->depth), a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  a->map_state != XCB_MAP_STATE_UNMAPPED, bool(a->override_redirect)});
    }
    // Let go before waiting for the roster: while held, the server handles requests from no other
    // connection, the roster's own included. The flush matters because the wait is not for a reply
    // on this connection, and the release could otherwise sit in the output buffer.
    xcb_ungrab_server(c);
    xcb_flush(c);
    asked.known = roster.reached(marked);
    // The roster's own window for its marks keeps, for it, the place it was
    // made with (the marks move it, nowhere shown).
    if (asked.known)
        for (X11RootChild& child : asked.children)
            if (roster.marks(child.id))
                for (const X11RootChild& known : asked.known->children)
                    if (known.id == child.id) child.outer = known.outer;
    return asked;
}

std::string described(const X11RootChild& child) {
    return std::to_string(child.id) + " " + std::to_string(child.outer.x()) + "," + std::to_string(child.outer.y()) +
           " " + std::to_string(child.outer.width()) + "x" + std::to_string(child.outer.height()) + " b" +
           std::to_string(child.border) + " d" + std::to_string(child.depth) + (child.inputOutput ? "" : " input-only") +
           (child.mapped ? " mapped" : "") + (child.overrideRedirect ? " override" : "");
}

// The roster and the server agree at one point of the server's requests.
::testing::AssertionResult agrees(xcb_connection_t* c, xcb_window_t root, X11WindowRoster& roster) {
    const Asked asked = askServer(c, root, roster);
    if (!asked.known) return ::testing::AssertionFailure() << "the roster did not reach its mark";
    const std::vector<X11RootChild>& known = asked.known->children;
    // Equal means the same windows with the same values in the same order; the same set stacked
    // differently fails.
    if (known == asked.children) return ::testing::AssertionSuccess();
    std::string differing;
    // Compared place by place up to the longer list, so one extra window shifts everything above
    // it: roster A, B, C against server A, C reports B against C at #1 and C against "-" at #2.
    // Read the first differing line first.
    for (std::size_t i = 0; i < std::max(known.size(), asked.children.size()); ++i) {
        const std::string k = i < known.size() ? described(known[i]) : "-";
        const std::string a = i < asked.children.size() ? described(asked.children[i]) : "-";
        if (k != a) differing += "\n  #" + std::to_string(i) + " roster " + k + " | server " + a;
    }
    return ::testing::AssertionFailure() << "differs:" << differing;
}

// Runs of every change to the root's children another client can make:
// made, shown, hidden, moved, resized, bordered, restacked against a sibling
// or all of them, circulated, moved into another window and back, destroyed.
class Churn {
public:
    Churn(xcb_connection_t* c, xcb_window_t root, unsigned seed) : c_(c), root_(root), random_(seed) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        visual_ = screen->root_visual;
        // A place for windows to be moved into, out of the root's children and back. It is kept
        // out of windows_, so no step picks it to be destroyed or moved into itself.
        holder_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, holder_, root_, 3000, 500, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, 0, nullptr);
        xcb_map_window(c_, holder_);
        for (int i = 0; i < 16; ++i) make();
    }
    // The windows go before the holder, since destroying the holder takes along those inside it
    // and their ids would then name nothing. The connection must still be open here; in these
    // tests it is, as the fixture closes it only in TearDown, after the test's locals are gone.
    ~Churn() {
        for (xcb_window_t window : windows_) xcb_destroy_window(c_, window);
        xcb_destroy_window(c_, holder_);
        xcb_flush(c_);
    }

    // Sends the steps without waiting for the server. A caller who then asks on the same
    // connection still gets answers from after all of them, since the server takes one
    // connection's requests in order.
    void run(int steps) {
        for (int i = 0; i < steps; ++i) step();
        xcb_flush(c_);
    }

private:
    // From 0 to n - 1, so n must be at least 1. The seed is fixed by each test, so the same build
    // repeats the same picks.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // There is always a window to pick: the constructor makes sixteen, and step() destroys one
    // only while more than eight remain.
    xcb_window_t any() { return windows_[std::size_t(pick(int(windows_.size())))]; }

    void make() {
        const xcb_window_t window = xcb_generate_id(c_);
        const bool inputOnly = pick(8) == 0;
        const std::uint32_t values[] = {std::uint32_t(pick(3) == 0)};
        // An input-only window must have depth 0 and no border or the server refuses it, hence the
        // separate choices for the one in eight made that way. Sizes start at 20, as a size of
        // zero is refused too.
        xcb_create_window(c_, inputOnly ? 0 : XCB_COPY_FROM_PARENT, window, root_, std::int16_t(pick(3000)),
                          std::int16_t(pick(900)), std::uint16_t(20 + pick(300)), std::uint16_t(20 + pick(300)),
                          inputOnly ? 0 : std::uint16_t(pick(3)),
                          inputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          inputOnly ? XCB_COPY_FROM_PARENT : visual_, XCB_CW_OVERRIDE_REDIRECT, values);
        // The length sent is in bytes, not characters: four Hangul syllables of three bytes in
        // UTF-8 and a space make 13.
        const char* title = "떠도는 창";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(std::strlen(title)), title);
        if (pick(2)) xcb_map_window(c_, window);
        windows_.push_back(window);
    }

    void step() {
        // The window picked may be inside the holder at this point. A change to it is then no
        // change to the root's children, and the roster has to stay as it was.
        const xcb_window_t window = any();
        // Ten equal chances: nine named cases, and 9 falls to the default, which makes a window.
        // Making and destroying are equally likely while more than eight windows exist, so the
        // number wanders but does not run away.
        switch (pick(10)) {
        case 0: xcb_map_window(c_, window); break;
        case 1: xcb_unmap_window(c_, window); break;
        case 2: {
            // Sizes run from 10 to 409 and so are never zero. With x up to 3499 a window can reach
            // 3908, past the right edge of the 3840 pixel screen.
            const std::uint32_t values[] = {std::uint32_t(pick(3500)), std::uint32_t(pick(1000)),
                                            std::uint32_t(10 + pick(400)), std::uint32_t(10 + pick(400))};
            xcb_configure_window(c_, window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            break;
        }
        case 3: {
            const std::uint32_t border[] = {std::uint32_t(pick(4))};
            xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_BORDER_WIDTH, border);  // fails on input-only
            break;
        }
        case 4: {
            // Above or below another, or all.
            const xcb_window_t sibling = any();
            const std::uint32_t mode = pick(2) ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
            if (sibling != window && pick(3)) {
                // Values go in the order of their mask bits, the sibling before the mode. If the
                // two windows have different parents at the moment, one of them in the holder, the
                // server refuses the request and nothing moves.
                const std::uint32_t values[] = {sibling, mode};
                xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            } else {
                // With no sibling named, the mode counts against all the siblings: to the top or
                // to the bottom of the stack.
                xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
            }
            break;
        }
        case 5:
            // Names the parent, not a window: the server picks which mapped child to raise or
            // lower, and does nothing if none overlaps another. It is reported as CirculateNotify,
            // not as the ConfigureNotify that the other restackings give.
            xcb_circulate_window(c_, pick(2) ? XCB_CIRCULATE_RAISE_LOWEST : XCB_CIRCULATE_LOWER_HIGHEST, root_);
            break;
        // Leaves the root's children, if it was one of them. A mapped window is unmapped, moved
        // and mapped again by the server, so one request gives several events.
        case 6: xcb_reparent_window(c_, window, holder_, std::int16_t(pick(100)), std::int16_t(pick(100))); break;
        case 7:
            // Comes back on top of the stack. For a window already under the root this is still a
            // full reparenting, with a new position and a new place in the stack.
            xcb_reparent_window(c_, window, root_, std::int16_t(pick(3000)), std::int16_t(pick(900)));
            break;
        case 8:
            if (windows_.size() > 8) {
                xcb_destroy_window(c_, window);
                windows_.erase(std::find(windows_.begin(), windows_.end(), window));
            }
            break;
        default: make(); break;
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_visualid_t visual_ = 0;
    xcb_window_t holder_ = 0;
    std::mt19937 random_;
    std::vector<xcb_window_t> windows_;
};

// The parameter says whether openbox runs: true with it, false on a bare server. Under openbox,
// windows that are not override-redirect are framed, so the root's children are then partly the
// manager's own windows, changed from its connection at times of its choosing.
class X11WindowRosterTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The manager is up before the test's connection and any roster exist, so a test's windows
        // meet it from their first map request on.
        if (GetParam()) {
            if (!testing::openboxAvailable()) GTEST_SKIP() << "needs openbox";
            manager = std::make_unique<testing::WindowManager>();
            ASSERT_TRUE(manager->running());
        }
        c = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    void TearDown() override {
        // TearDown runs even if SetUp skipped or failed before connecting, when c is still null.
        // Closing the connection also removes windows the test left behind.
        if (c) xcb_disconnect(c);
        manager.reset();
    }

    // An unknown name is given a new atom, so NONE comes back only if there was no reply.
    xcb_atom_t atom(const char* name) {
        Freed<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr)};
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::unique_ptr<testing::WindowManager> manager;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
};

// The first check covers a roster that saw every window being made. After that come 30 runs of 40
// steps, 1200 in all, each checked, so a disagreement is pinned to the last 40 steps. The changes
// and the questions share a connection, which puts the mark after the run.
TEST_P(X11WindowRosterTest, TellsTheRootsChildrenAsTheServerDoesThroughRunsOfChanges) {
    FedRoster fed;
    ASSERT_TRUE(fed.ok());
    // Made after the roster: it learns every one of them from events.
    Churn churn(c, root, 2026);
    ASSERT_TRUE(agrees(c, root, *fed.roster));
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        churn.run(40);
        ASSERT_TRUE(agrees(c, root, *fed.roster));
    }
}

// A second client sends made-up events about the root's children and really moves the roster's own
// window, while the churn makes real changes. Each round ends with the roster compared to the
// server. After that the client destroys the roster's window and finally ends its connection, to
// see the roster recover from the first and report the second.
TEST_P(X11WindowRosterTest, BelievesOnlyTheServerAndItsOwnMarks) {
    FedRoster fed;
    ASSERT_TRUE(fed.ok());
    Churn churn(c, root, 94);
    churn.run(20);
    ASSERT_TRUE(agrees(c, root, *fed.roster));
    xcb_connection_t* hostile = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(hostile));
    // A round trip, after which the server has handled everything this client sent. Requests on
    // different connections have no order otherwise, and the made-up events might arrive only
    // after the check.
    const auto settle = [&] { std::free(xcb_get_input_focus_reply(hostile, xcb_get_input_focus(hostile), nullptr)); };
    // Looked up anew whenever it is needed, since the window's id changes when the roster has to
    // make it again. 0 means that it is not among the children now.
    const auto marker = [&] {
        for (const X11RootChild& child : fed.roster->stack().children)
            if (fed.roster->marks(child.id)) return child.id;
        return xcb_window_t(0);
    };
    // SendEvent takes exactly 32 bytes, while the structs are shorter (16 for an unmap, 28 for a
    // configure), so each is copied into a zeroed buffer first. Sent with the substructure mask,
    // it reaches every client that selected those events on the root. The server sets the top bit
    // of the type on events sent this way.
    const auto tell = [&](const auto& event) {
        char bytes[32] = {};
        std::memcpy(bytes, &event, sizeof event);
        xcb_send_event(hostile, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, bytes);
    };
    std::mt19937 random(94);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every child told hidden, shown or moved by another client, and
        // the roster's own window moved and told moved by it, between real
        // changes: the roster tells only what the server did.
        const xcb_window_t own = marker();
        ASSERT_NE(own, 0u);
        for (const X11RootChild& child : fed.roster->stack().children) {
            xcb_unmap_notify_event_t hidden{};
            hidden.response_type = XCB_UNMAP_NOTIFY;
            hidden.event = root;
            hidden.window = child.id;
            xcb_map_notify_event_t shown{};
            shown.response_type = XCB_MAP_NOTIFY;
            shown.event = root;
            shown.window = child.id;
            xcb_configure_notify_event_t moved{};
            moved.response_type = XCB_CONFIGURE_NOTIFY;
            moved.event = root;
            moved.window = child.id;
            // A roster that believed this would be wrong about the place, the size and the order,
            // since above_sibling left at zero says that the window is at the bottom of the stack.
            moved.x = std::int16_t(random() % 1000);
            moved.width = moved.height = 300;
            if (random() % 2) tell(hidden);
            else tell(moved);
            if (random() % 3 == 0) tell(shown);
        }
        const std::uint32_t place[] = {std::uint32_t(random() % 100), 7, 9, 11};
        // This move is real: its ConfigureNotify comes from the server without the mark of a sent
        // event, so only what it says can set it apart from a move the roster made itself.
        xcb_configure_window(hostile, own,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        xcb_configure_notify_event_t marked{};
        marked.response_type = XCB_CONFIGURE_NOTIFY;
        marked.event = root;
        marked.window = own;
        tell(marked);
        settle();
        churn.run(10);
        ASSERT_TRUE(agrees(c, root, *fed.roster));
    }
    // Its own window destroyed by another client: made anew, and marks are
    // reached again (the one sent to the window gone at worst is given up).
    xcb_destroy_window(hostile, marker());
    settle();
    churn.run(10);
    // The second call runs only if the first fails, which allows for one mark lost with the old
    // window.
    ASSERT_TRUE(fed.roster->catchUp() || fed.roster->catchUp());
    ASSERT_TRUE(agrees(c, root, *fed.roster));
    // Its connection ended by another client: the roster says it is not to
    // be trusted, and nobody waits for it.
    xcb_kill_client(hostile, marker());
    settle();
    bool lost = false;
    // The loss is noticed on the feeding thread, which the round trip above does not wait for;
    // hence up to 200 looks 10 ms apart, two seconds in all.
    for (int i = 0; i < 200 && !(lost = !fed.roster->ok()); ++i) QThread::msleep(10);
    EXPECT_TRUE(lost);
    EXPECT_FALSE(fed.roster->catchUp());
    xcb_disconnect(hostile);
}

// A client that takes over the moves of the roster's window for its marks
// as far as the server lets it, where no window manager runs: it turns its
// override-redirect off and redirects the root's substructure (a move of
// the window then comes to it as a request, for it to make, delay or
// refuse), or selects ResizeRedirect on it (a change of its size then comes
// to it). A request it gets it makes only after it has unmapped
// `cover`, or never.
class MarkTaker {
public:
    // Only one client at a time may redirect the root's substructure. The request is therefore
    // checked, and ok() is false if a window manager or another taker already has it.
    MarkTaker(xcb_window_t root, bool substructure, bool answers, xcb_window_t cover)
        : c_(xcb_connect(nullptr, nullptr)), root_(root), substructure_(substructure), answers_(answers), cover_(cover) {
        if (xcb_connection_has_error(c_)) return;
        if (substructure_) {
            const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
            xcb_generic_error_t* error =
                xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
            redirecting_ = !error;
            std::free(error);
        }
        // Started last, when redirecting_ is settled. From here on the test's thread, through
        // takeOver(), and this one both use the connection, which xcb allows.
        thread_ = std::thread([this] { serve(); });
    }
    ~MarkTaker() {
        // The thread polls and sleeps 2 ms at a time, so it sees the flag soon. It must be done
        // before the connection goes; closing that also gives up the redirection, which the next
        // case needs for itself.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);
    }
    // Whether it holds what it takes over with (the root's redirection).
    bool ok() const { return !xcb_connection_has_error(c_) && (!substructure_ || redirecting_); }
    int requests() const { return requests_.load(); }

    // Takes the window over (again: a mark may have undone it).
    void takeOver(xcb_window_t window) {
        if (substructure_) {
            // Redirection passes over override-redirect windows, so the flag has to be off before
            // a move of this window is turned into a request.
            const std::uint32_t off[] = {0};
            xcb_change_window_attributes(c_, window, XCB_CW_OVERRIDE_REDIRECT, off);
        } else {
            // Redirects changes of size only; a move that keeps the size would still go through.
            const std::uint32_t mask = XCB_EVENT_MASK_RESIZE_REDIRECT;
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        }
        // Waits until the server has made the change, so that a mark sent next on another
        // connection meets the window already taken over.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                QThread::msleep(2);
                continue;
            }
            // Drops the bit that tells a sent event from a real one: 151 becomes 23,
            // ConfigureRequest.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CONFIGURE_REQUEST || type == XCB_RESIZE_REQUEST) {
                // Counted whether or not it is answered: the test expects none to arrive at all.
                ++requests_;
                if (answers_) {
                    // Unmapped before the move is made, so a mark that depended on this client
                    // would show the roster a cover already hidden where the server had listed it
                    // as mapped, and agrees() would fail.
                    xcb_unmap_window(c_, cover_);
                    if (type == XCB_CONFIGURE_REQUEST) {
                        const auto* asked = reinterpret_cast<const xcb_configure_request_event_t*>(event);
                        // The position is signed and may be negative, so it is widened with its
                        // sign: -5 goes out as 0xFFFFFFFB, which the server reads as -5 again. The
                        // redirecting client's own request is carried out, not sent back to it.
                        const std::uint32_t values[] = {std::uint32_t(std::int32_t(asked->x)),
                                                        std::uint32_t(std::int32_t(asked->y)), asked->width,
                                                        asked->height};
                        xcb_configure_window(c_, asked->window,
                                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                                 XCB_CONFIG_WINDOW_HEIGHT,
                                             values);
                    } else {
                        const auto* asked = reinterpret_cast<const xcb_resize_request_event_t*>(event);
                        const std::uint32_t values[] = {asked->width, asked->height};
                        xcb_configure_window(c_, asked->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                             values);
                    }
                    xcb_flush(c_);
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    bool substructure_;
    bool answers_;
    xcb_window_t cover_;
    bool redirecting_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
    std::thread thread_;
};

// The four cases pair each way of taking the window over with a client that answers late and one
// that does not answer. This runs without a window manager, which would hold the root's
// redirection itself.
TEST(X11WindowRosterMarks, NoOtherClientTakesAMarkOver) {
    const struct {
        const char* name;
        bool substructure;
        bool answers;
    } cases[] = {
        {"override-redirect off, the root's substructure redirected, answered after a cover is unmapped", true, true},
        {"override-redirect off, the root's substructure redirected, never answered", true, false},
        {"its size redirected, answered after a cover is unmapped", false, true},
        {"its size redirected, never answered", false, false},
    };
    // Its windows go with it, however the test ends.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, nullptr),
                                                                                   xcb_disconnect);
    xcb_connection_t* c = connection.get();
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        FedRoster fed;
        ASSERT_TRUE(fed.ok());
        const auto marker = [&] {
            for (const X11RootChild& child : fed.roster->stack().children)
                if (fed.roster->marks(child.id)) return child.id;
            return xcb_window_t(0);
        };
        ASSERT_NE(marker(), 0u);
        const xcb_window_t cover = xcb_generate_id(c);
        // The cover is override-redirect so that mapping it is not itself redirected to the taker,
        // which ignores map requests.
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, root, 100, 100, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        {
            // In a scope of its own, so that its thread has stopped and its connection is closed
            // before the cover is destroyed.
            MarkTaker taker(root, one.substructure, one.answers, cover);
            ASSERT_TRUE(taker.ok()) << "another client redirects the root's substructure";
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                // Mapped anew each round, since a taker that answered a request would have hidden
                // it.
                xcb_map_window(c, cover);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                taker.takeOver(marker());
                // The mark tells the point among the requests where it was
                // made, the cover mapped there, however the taker answers.
                ASSERT_TRUE(agrees(c, root, *fed.roster));
                // Taken over a second time because the mark in agrees() may have undone the first,
                // so that catchUp() meets the same obstacle.
                taker.takeOver(marker());
                EXPECT_TRUE(fed.roster->catchUp());
            }
            // Covers all four rounds, eight takeovers in each case. Agreement alone would not show
            // it, as a request might be answered in time by luck.
            EXPECT_EQ(taker.requests(), 0) << "the marks came to another client as requests";
        }
        xcb_destroy_window(c, cover);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

// What a listing tells of each window, as text to compare.
std::vector<std::string> told(const std::vector<X11ListedWindow>& windows) {
    // One line per window in the order listed, so comparing two results compares the order too. A
    // window without a title reads "(none)", which differs from one whose title is empty.
    std::vector<std::string> lines;
    for (const X11ListedWindow& w : windows)
        lines.push_back(std::to_string(w.client) + " in " + std::to_string(w.topLevel) + " " +
                        std::to_string(w.rect.x()) + "," + std::to_string(w.rect.y()) + " " +
                        std::to_string(w.rect.width()) + "x" + std::to_string(w.rect.height()) + " d" +
                        std::to_string(w.depth) + (w.overrideRedirect ? " override" : "") +
                        (w.ordinaryType ? "" : " other-type") + " title=" +
                        (w.title ? w.title->toStdString() : "(none)") + " class=" + w.windowClass.toStdString() +
                        " pid=" + (w.ownerPID ? std::to_string(*w.ownerPID) : "-"));
    return lines;
}

// Two listings share the connection: kept is given the roster, asking is not and serves as the
// yardstick. Windows are renamed, hidden, shown and churned, and after each of 25 runs both must
// tell the same windows and the same stack.
TEST_P(X11WindowRosterTest, ListsWhatAListingAskingEverythingLists) {
    FedRoster fed;
    ASSERT_TRUE(fed.ok());
    const auto atoms = [this](const char* name) { return atom(name); };
    X11WindowListing kept(c, root, atoms, fed.roster);
    X11WindowListing asking(c, root, atoms);

    // Ordinary windows a window manager frames, with names that change.
    std::vector<xcb_window_t> windows;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (int i = 0; i < 6; ++i) {
        const xcb_window_t window = xcb_generate_id(c);
        // At x 100, 250 and so on to 850, each 300 wide, so neighbours overlap. Not
        // override-redirect, so a window manager frames them and the client is then no longer a
        // child of the root.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, std::int16_t(100 + 150 * i), 200, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, window);
        windows.push_back(window);
    }
    Churn churn(c, root, 7);
    std::mt19937 random(11);
    const auto rename = [&](xcb_window_t window, int n) {
        const std::string title = "창 " + std::to_string(n);
        // WM_CLASS is two strings, each with its own terminating zero, so the zeros are added as
        // characters and the length is taken from size(). For n = 4 that is "inst", zero,
        // "Class1", zero: 12 bytes, where strlen would stop at 4.
        const std::string klass = std::string("inst") + '\0' + "Class" + std::to_string(n % 3) + '\0';
        const xcb_atom_t name = std::uniform_int_distribution<int>(0, 1)(random) ? atom("_NET_WM_NAME")
                                                                                 : xcb_atom_t(XCB_ATOM_WM_NAME);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name,
                            name == XCB_ATOM_WM_NAME ? xcb_atom_t(XCB_ATOM_STRING) : atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(klass.size()), klass.data());
        // Removes the name even if it was set a moment ago, so that a listing which remembers
        // titles has to notice a deleted property as well. As n is run * 4 + k, this happens on
        // the first rename of each run.
        if (n % 4 == 0) xcb_delete_property(c, window, atom("_NET_WM_NAME"));
    };
    for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (int k = 0; k < 4; ++k)
            rename(windows[std::size_t(std::uniform_int_distribution<int>(0, 5)(random))], run * 4 + k);
        // Hidden in one run and shown again two runs later: run 2 hides window 2 and run 4,
        // through run - 2, shows the same one. The run between is compared with it hidden.
        if (run % 5 == 2) xcb_unmap_window(c, windows[std::size_t(run % 6)]);
        if (run % 5 == 4) xcb_map_window(c, windows[std::size_t((run - 2) % 6)]);
        churn.run(10);
        // Once nothing changes between the two (the window manager settled).
        std::vector<std::string> before, fromRoster, after;
        // The roster's listing is taken between two that ask the server. If those two are equal,
        // nothing is taken to have changed meanwhile and the middle one must equal them; if not,
        // the manager is still at work and all three are taken again, up to 50 times with 30 ms
        // between.
        for (int attempt = 0; attempt < 50; ++attempt) {
            before = told(asking.windows());
            fromRoster = told(kept.windows());
            after = told(asking.windows());
            if (before == after) break;
            QThread::msleep(30);
        }
        ASSERT_EQ(before, after) << "the windows never settled";
        EXPECT_EQ(fromRoster, before);
        std::vector<xcb_window_t> stackBefore, stackAfter, stackKept;
        for (int attempt = 0; attempt < 50; ++attempt) {
            stackBefore = asking.stack();
            stackKept = kept.stack();
            stackAfter = asking.stack();
            if (stackBefore == stackAfter) break;
            QThread::msleep(30);
        }
        EXPECT_EQ(stackKept, stackBefore);
    }
    for (xcb_window_t window : windows) xcb_destroy_window(c, window);
    xcb_flush(c);
}

// Runs every TEST_P above twice. The names end up in the tests' full names, so they have to differ
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Desktops, X11WindowRosterTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("UnderOpenbox") : std::string("Unmanaged");
                         });

}  // namespace
}  // namespace glimmerpad

#include "platform/x11/x11_instant_screen_read.h"

#include "platform/x11/x11_drawing_watch.h"
#include "platform/x11/x11_drawn_regions.h"
#include "platform/x11/x11_grab_memory.h"
#include "platform/x11/x11_reply.h"
#include "platform/x11/x11_window_roster.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace glimmerpad {

namespace {

// A child of the root as the server shows it.
struct TopLevel {
    xcb_window_t id = 0;
    QRect outer;  // border included, root coordinates
    int border = 0;
    int depth = 0;
    bool shown = false;
    friend bool operator==(const TopLevel&, const TopLevel&) = default;
};

// The root's children, bottom to top, from replies asked for together.
std::vector<TopLevel> topLevels(xcb_connection_t* c, const std::vector<xcb_window_t>& children,
                                std::vector<xcb_get_window_attributes_cookie_t>& attributes,
                                std::vector<xcb_get_geometry_cookie_t>& geometries) {
    std::vector<TopLevel> stack;
    for (std::size_t i = 0; i < children.size(); ++i) {
        FreeReply attribute(xcb_get_window_attributes_reply(c, attributes[i], nullptr));
        FreeReply geometry(xcb_get_geometry_reply(c, geometries[i], nullptr));
        if (!attribute || !geometry) continue;
        const int border = geometry->border_width;
        stack.push_back({children[i],
                         QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border),
                         border, int(geometry->depth),
                         attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
                             attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
    }
    return stack;
}

// Asks for the attributes and geometry of each window.
void askTopLevels(xcb_connection_t* c, const std::vector<xcb_window_t>& children,
                  std::vector<xcb_get_window_attributes_cookie_t>& attributes,
                  std::vector<xcb_get_geometry_cookie_t>& geometries) {
    attributes.clear();
    geometries.clear();
    for (xcb_window_t child : children) {
        attributes.push_back(xcb_get_window_attributes(c, child));
        geometries.push_back(xcb_get_geometry(c, child));
    }
}

// The bounding shape of a child of the root (root coordinates), from the
// reply to a request for its rectangles; none where no reply came.
std::optional<QRegion> boundingShape(xcb_connection_t* c, const TopLevel& window,
                                     xcb_shape_get_rectangles_cookie_t cookie) {
    FreeReply reply(xcb_shape_get_rectangles_reply(c, cookie, nullptr));
    if (!reply) return std::nullopt;
    // Relative to the window's origin, inside its border.
    const QPoint origin = window.outer.topLeft() + QPoint(window.border, window.border);
    QRegion region;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).translated(origin);
    return region;
}

// The stack of the root's children as last looked at, before the instant.
struct StackSeen {
    std::vector<xcb_window_t> children;
    std::vector<TopLevel> stack;      // bottom to top
    std::vector<X11RootChild> known;  // as the roster told it
};

// Another program's window beneath ours, and what is asked of it at the
// instant: its copy, its shape, and its place and state.
struct CopyAsked {
    std::size_t shown = 0;  // its place among the composition's windows
    const TopLevel* window = nullptr;
    X11GrabMemory::PendingRead read;
    xcb_void_cookie_t named{};
    xcb_void_cookie_t freed{};
    xcb_shape_query_extents_cookie_t shapedNow{};
    xcb_shape_get_rectangles_cookie_t shape{};
    xcb_get_window_attributes_cookie_t attributesThen{};
    xcb_get_geometry_cookie_t geometryThen{};
};

// One reading, over the server given.
struct Reading {
    xcb_connection_t* c;
    xcb_window_t root;
    QRect rootRect;
    bool shapes;
    X11GrabMemory* memory;
    std::mutex& grabbing;
    std::shared_ptr<X11DrawnRegions> drawnRegions;
    const std::function<QImage(const QRect&)>& rootBackground;
    int markWaitMs;

    std::vector<xcb_window_t> children(xcb_window_t window) { return childrenOf(c, window); }

    StackSeen lookAtStack(X11WindowRoster* known);
    std::vector<CopyAsked> copiesWanted(const StackSeen& seen, const std::set<xcb_window_t>& ours,
                                        std::vector<X11ScreenComposition::Window>& shown);
    void readDesktop(X11ScreenComposition::Input& input, std::vector<CopyAsked>& asked);
    void readDrawn(X11ScreenComposition::Input& input, const std::vector<CopyAsked>& asked);
    bool readAtInstant(const StackSeen& seen, std::vector<CopyAsked>& asked, X11ScreenComposition::Input& input,
                       std::shared_ptr<X11WindowRoster>& known);
};

// The stack as the roster last told it, or else as the server tells it now.
StackSeen Reading::lookAtStack(X11WindowRoster* known) {
    StackSeen seen;
    if (known) {
        seen.known = known->stack().children;
        for (const X11RootChild& child : seen.known) {
            seen.children.push_back(child.id);
            seen.stack.push_back({child.id, child.outer, child.border, child.depth, child.shown()});
        }
        return seen;
    }
    seen.children = children(root);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    askTopLevels(c, seen.children, attributes, geometries);
    seen.stack = topLevels(c, seen.children, attributes, geometries);
    return seen;
}

// The shown windows of the composition, ours marked; and each other
// program's window beneath ours, bottom to top, whose copy is to be read
// (whether it is shaped asked for already). Room is made for the reads.
std::vector<CopyAsked> Reading::copiesWanted(const StackSeen& seen,
                                                                   const std::set<xcb_window_t>& ours,
                                                                   std::vector<X11ScreenComposition::Window>& shown) {
    for (const TopLevel& window : seen.stack)
        if (window.shown) {
            X11ScreenComposition::Window& one = shown.emplace_back();
            one.id = window.id;
            one.outer = window.outer;
            one.border = window.border;
            one.depth = window.depth;
            one.ours = ours.count(window.id) > 0;
        }
    const QRegion oursShown = X11ScreenComposition::oursShown(shown, rootRect);
    std::vector<CopyAsked> asked;
    std::size_t bytes = std::size_t(rootRect.width()) * std::size_t(rootRect.height()) * 4;
    std::size_t at = 0;
    for (const TopLevel& window : seen.stack) {
        if (!window.shown) continue;
        const std::size_t index = at++;
        const QRect wanted = X11ScreenComposition::copyWanted(shown[index], oursShown);
        if (wanted.isEmpty()) continue;
        CopyAsked& copy = asked.emplace_back();
        copy.shown = index;
        copy.window = &window;
        if (shapes) copy.shapedNow = xcb_shape_query_extents(c, window.id);
        bytes += std::size_t(wanted.width()) * std::size_t(wanted.height()) * 4;
    }
    memory->reserve(bytes);
    return asked;
}

// The desktop where no window's rectangle lies beneath ours, and within the
// rectangle of each shaped one (which may show the desktop outside its
// shape): it does not change from one moment to the next, and is read before
// the rest.
void Reading::readDesktop(X11ScreenComposition::Input& input, std::vector<CopyAsked>& asked) {
    QRegion bareAtMost = X11ScreenComposition::oursShown(input.stack, rootRect);
    for (CopyAsked& copy : asked) {
        bool shaped = false;
        if (shapes) {
            FreeReply extents(xcb_shape_query_extents_reply(c, copy.shapedNow, nullptr));
            shaped = !extents || extents->bounding_shaped;
        }
        if (!shaped) bareAtMost -= copy.window->outer;
    }
    if (bareAtMost.isEmpty()) return;
    input.root = rootBackground(bareAtMost.boundingRect());
    input.rootAt = bareAtMost.boundingRect().topLeft();
}

// Where each window beneath ours has drawn into the server's copy of it,
// asked for before the pixels (what it draws in between is only left
// unknown).
void Reading::readDrawn(X11ScreenComposition::Input& input,
                                              const std::vector<CopyAsked>& asked) {
    std::vector<std::uint32_t> ids;
    for (const CopyAsked& copy : asked) ids.push_back(copy.window->id);
    const std::map<std::uint32_t, QRegion> drawn = drawnRegions->drawn(ids);
    const auto now = std::chrono::steady_clock::now();
    const auto lately =
        std::chrono::milliseconds(qint64(X11DrawingWatch::kLongestAfterShownMs * X11DrawingWatch::kBusiest));
    for (const CopyAsked& copy : asked) {
        X11ScreenComposition::Window& window = input.stack[copy.shown];
        if (const auto found = drawn.find(copy.window->id); found != drawn.end()) window.drawn = found->second;
        // A copy not followed yet was made a moment ago (the watch's thread
        // keeps a window and follows it once the server is let go).
        const auto copied = drawnRegions->copiedAt(copy.window->id);
        window.copiedLately = !copied || now - *copied < lately;
    }
}

// One moment: nothing else is drawn on the server while it reads the screen
// and the windows beneath ours. Every request goes at once and the replies
// are read once the server is let go, so the server is held only for as long
// as it takes to copy the pixels. Fills the screen, and each window's copy
// and shape; gives whether the stack was the one looked at before (a stack
// that some event misled is never composed: the roster believes only the
// server, but the composition is checked all the same).
bool Reading::readAtInstant(const StackSeen& seen, std::vector<CopyAsked>& asked,
                                                  X11ScreenComposition::Input& input,
                                                  std::shared_ptr<X11WindowRoster>& known) {
    std::unique_lock<std::mutex> marked = known ? known->marking() : std::unique_lock<std::mutex>();
    std::unique_lock held(grabbing);
    xcb_grab_server(c);
    const xcb_query_tree_cookie_t tree = xcb_query_tree(c, root);
    std::vector<xcb_get_window_attributes_cookie_t> attributesThen;
    std::vector<xcb_get_geometry_cookie_t> geometriesThen;
    if (known) known->mark(c, marked);
    else askTopLevels(c, seen.children, attributesThen, geometriesThen);
    X11GrabMemory::PendingRead screenRead = memory->ask(root, rootRect, false);
    const QRegion oursShown = X11ScreenComposition::oursShown(input.stack, rootRect);
    for (CopyAsked& copy : asked) {
        if (copy.window->depth != 24 && copy.window->depth != 32) continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        copy.named = xcb_composite_name_window_pixmap_checked(c, copy.window->id, pixmap);
        // A window of depth 32 is drawn on the screen by the server with the
        // operator Src: its pixels (premultiplied) replace what lies beneath,
        // however translucent. Read as depth 24, they are what the screen
        // shows.
        const QRect wanted = X11ScreenComposition::copyWanted(input.stack[copy.shown], oursShown);
        input.stack[copy.shown].copyAt = wanted.topLeft();
        copy.read = memory->ask(pixmap, wanted.translated(-copy.window->outer.topLeft()), false);
        copy.freed = xcb_free_pixmap_checked(c, pixmap);
    }
    // Each window's shape as it stands at this moment, and its place and
    // state.
    for (CopyAsked& copy : asked) {
        if (shapes) copy.shape = xcb_shape_get_rectangles(c, copy.window->id, XCB_SHAPE_SK_BOUNDING);
        copy.attributesThen = xcb_get_window_attributes(c, copy.window->id);
        copy.geometryThen = xcb_get_geometry(c, copy.window->id);
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
    held.unlock();

    input.screen = memory->collect(screenRead);
    bool same = true;
    {
        FreeReply treeThen(xcb_query_tree_reply(c, tree, nullptr));
        same = treeThen && std::equal(seen.children.begin(), seen.children.end(),
                                      xcb_query_tree_children(treeThen.get()),
                                      xcb_query_tree_children(treeThen.get()) +
                                          xcb_query_tree_children_length(treeThen.get()));
        if (known) {
            // As the roster was at the mark, among the requests read in the
            // grab (a window of ours made and gone meanwhile, to read the
            // desktop, leaves it as it was).
            const std::optional<X11WindowRoster::Stack> then = known->reached(marked, markWaitMs);
            same = same && then && then->children == seen.known;
            // A roster that does not keep up is not waited for again.
            if (!then) known.reset();
        } else {
            same = topLevels(c, seen.children, attributesThen, geometriesThen) == seen.stack && same;
        }
        for (CopyAsked& copy : asked) {
            std::vector<xcb_get_window_attributes_cookie_t> attributes{copy.attributesThen};
            std::vector<xcb_get_geometry_cookie_t> geometries{copy.geometryThen};
            const std::vector<TopLevel> then = topLevels(c, {copy.window->id}, attributes, geometries);
            same = same && then.size() == 1 && then.front() == *copy.window;
        }
    }
    for (CopyAsked& copy : asked)
        if (shapes) input.stack[copy.shown].shape = boundingShape(c, *copy.window, copy.shape);
    for (CopyAsked& copy : asked) {
        if (!copy.named.sequence) continue;
        QImage image = memory->collect(copy.read);
        if (xcb_generic_error_t* error = xcb_request_check(c, copy.named)) {
            std::free(error);
            image = QImage();
        }
        std::free(xcb_request_check(c, copy.freed));
        input.stack[copy.shown].kept = !image.isNull();
        input.stack[copy.shown].copy = std::move(image);
    }
    return same;
}

}  // namespace

std::optional<X11ScreenComposition::Input> X11InstantScreenRead::read(const Server& server,
                                                                      std::shared_ptr<X11WindowRoster>& roster,
                                                                      const std::set<xcb_window_t>& ours) {
    Reading reading{server.c,      server.root,     server.rootRect,     server.shapes,
                    &server.memory, server.grabbing, server.drawnRegions, server.rootBackground,
                    server.markWaitMs};
    const StackSeen seen = reading.lookAtStack(roster.get());
    X11ScreenComposition::Input input;
    std::vector<CopyAsked> asked = reading.copiesWanted(seen, ours, input.stack);
    reading.readDesktop(input, asked);
    input.drawnFollowed = server.drawnRegions && server.drawnRegions->available();
    if (input.drawnFollowed) reading.readDrawn(input, asked);
    if (!reading.readAtInstant(seen, asked, input, roster)) return std::nullopt;
    return input;
}

}  // namespace glimmerpad

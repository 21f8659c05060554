#include "platform/x11/x11_window_roster.h"

#include "platform/x11/x11_reply.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <QRandomGenerator>
#include <unordered_map>

namespace glimmerpad {

namespace {

constexpr std::size_t npos = std::size_t(-1);

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

X11WindowRoster::X11WindowRoster(xcb_connection_t* link, xcb_window_t root) : link_(link), root_(root) {
    if (xcb_connection_has_error(link_) || root_ == XCB_WINDOW_NONE) return;
    wmState_ = internAtom(link_, "WM_STATE");
    {
        std::lock_guard lock(lock_);
        makeMarker();
    }

    // The children at the instant the events are selected: no event is lost
    // between the two, and the server is held for nothing else.
    xcb_grab_server(link_);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const xcb_void_cookie_t selected = xcb_change_window_attributes_checked(link_, root_, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_tree_cookie_t asked = xcb_query_tree(link_, root_);
    xcb_ungrab_server(link_);
    xcb_flush(link_);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(link_, asked, nullptr));
    xcb_generic_error_t* error = xcb_request_check(link_, selected);
    ok_ = tree && !error;
    std::free(error);
    if (!tree) return;

    // Their places and kinds, asked for now: an answer may be newer than
    // the stack read, and the events since (queued, applied from start on)
    // tell each change again, each setting what it changed as it is now
    // (a window gone meanwhile answers nothing, and its end is queued). A
    // few hundred questions at a time: thousands sent at once would have
    // the server answer nobody else until it has answered them all.
    constexpr std::size_t kAskedAtOnce = 128;
    const xcb_window_t* data = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> windows(data, data + xcb_query_tree_children_length(tree.get()));
    std::lock_guard lock(lock_);
    for (std::size_t first = 0; first < windows.size(); first += kAskedAtOnce) {
        const std::size_t end = std::min(windows.size(), first + kAskedAtOnce);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (std::size_t i = first; i < end; ++i) {
            attributes.push_back(xcb_get_window_attributes(link_, windows[i]));
            geometries.push_back(xcb_get_geometry(link_, windows[i]));
        }
        for (std::size_t i = first; i < end; ++i) {
            Reply<xcb_get_window_attributes_reply_t> attribute(
                xcb_get_window_attributes_reply(link_, attributes[i - first], nullptr));
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(link_, geometries[i - first], nullptr));
            if (!attribute || !geometry) continue;
            const int border = geometry->border_width;
            children_.push_back({windows[i],
                                 QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                                       geometry->height + 2 * border),
                                 border, int(geometry->depth), attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                 attribute->map_state != XCB_MAP_STATE_UNMAPPED, bool(attribute->override_redirect)});
        }
    }
}

xcb_window_t X11WindowRoster::makeMarker() {
    // Input only, never shown, outside the screen, and left alone by window
    // managers: nobody sees it, and its moves are told to the root's
    // watchers like any child's.
    marker_ = xcb_generate_id(link_);
    const std::uint32_t values[] = {1};
    xcb_create_window(link_, 0, marker_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_flush(link_);
    markers_.insert(marker_);
    ++markerMade_;
    // Marks sent to the window before never come.
    later_.clear();
    return marker_;
}

X11WindowRoster::~X11WindowRoster() = default;

std::size_t X11WindowRoster::indexOf(xcb_window_t window) const {
    for (std::size_t i = children_.size(); i-- > 0;)
        if (children_[i].id == window) return i;
    return npos;
}

void X11WindowRoster::placeAbove(std::size_t index, xcb_window_t sibling) {
    X11RootChild child = children_[index];
    children_.erase(children_.begin() + std::ptrdiff_t(index));
    std::size_t at = 0;
    if (sibling != XCB_WINDOW_NONE) {
        const std::size_t below = indexOf(sibling);
        at = below == npos ? children_.size() : below + 1;
    }
    children_.insert(children_.begin() + std::ptrdiff_t(at), child);
}

void X11WindowRoster::changed(xcb_window_t window) { changedAt_[window] = ++learnt_; }

void X11WindowRoster::forgetLearnt(xcb_window_t window) {
    // Nothing kept of it from listings under way either (its number may be
    // given to another window later; it is not kept to tell).
    changedAt_.erase(window);
    allChangedAt_ = ++learnt_;
    topLevels_.erase(window);
    clients_.erase(window);
    descriptions_.erase(window);
    // What was found to lie in it, or to be its client.
    for (auto it = topLevels_.begin(); it != topLevels_.end();)
        it = it->second == window ? topLevels_.erase(it) : std::next(it);
    for (auto it = clients_.begin(); it != clients_.end();)
        it = it->second == window ? clients_.erase(it) : std::next(it);
}

void X11WindowRoster::apply(const xcb_generic_event_t* event) {
    if (!sentByServer(event)) return;
    std::lock_guard lock(lock_);
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        const auto* made = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (made->parent != root_ || indexOf(made->window) != npos) break;
        const int border = made->border_width;
        // A new window lies above its siblings.
        children_.push_back({made->window,
                             QRect(made->x, made->y, made->width + 2 * border, made->height + 2 * border), border, 0,
                             false, false, bool(made->override_redirect)});
        unknown_.push_back({made->window, false});
        ++version_;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (destroyed->window == marker_) {
            // Another client destroyed it: a mark sent to it never comes.
            makeMarker();
            applied_.notify_all();
        }
        if (destroyed->event == root_)
            if (const std::size_t i = indexOf(destroyed->window); i != npos) {
                children_.erase(children_.begin() + std::ptrdiff_t(i));
                ++version_;
            }
        forgetLearnt(destroyed->window);
        followed_.erase(destroyed->window);
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* shown = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (shown->event != root_) break;
        if (const std::size_t i = indexOf(shown->window); i != npos) {
            children_[i].mapped = true;
            children_[i].overrideRedirect = shown->override_redirect;
            ++version_;
        }
        // A window manager names its client as it shows the frame.
        clients_.erase(shown->window);
        changed(shown->window);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* hidden = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (hidden->event != root_) break;
        if (const std::size_t i = indexOf(hidden->window); i != npos) {
            children_[i].mapped = false;
            ++version_;
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configured->event != root_) break;
        const std::size_t i = indexOf(configured->window);
        if (i == npos) break;
        if (markers_.count(configured->window)) {
            // Marks move it, and its place is kept as it was made: it shows
            // nothing anywhere. Another client may restack it, as any window.
            placeAbove(i, configured->above_sibling);
            const Place place{configured->x, configured->y};
            if (configured->window != marker_) break;
            if (awaited_ && !seen_ && *awaited_ == place) {
                seen_ = true;
                atSeen_ = {children_, version_};
            }
            for (Later& one : later_)
                if (!one.seen && one.place == place) {
                    one.seen = true;
                    one.at = {children_, version_};
                    break;
                }
            break;
        }
        X11RootChild& child = children_[i];
        const int border = configured->border_width;
        child.outer = QRect(configured->x, configured->y, configured->width + 2 * border,
                            configured->height + 2 * border);
        child.border = border;
        child.overrideRedirect = configured->override_redirect;
        placeAbove(i, configured->above_sibling);
        ++version_;
        break;
    }
    case XCB_GRAVITY_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_gravity_notify_event_t*>(event);
        if (moved->event != root_) break;
        if (const std::size_t i = indexOf(moved->window); i != npos) {
            children_[i].outer.moveTo(moved->x, moved->y);
            ++version_;
        }
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* circulated = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        if (circulated->event != root_) break;
        if (const std::size_t i = indexOf(circulated->window); i != npos) {
            const X11RootChild child = children_[i];
            children_.erase(children_.begin() + std::ptrdiff_t(i));
            if (circulated->place == XCB_PLACE_ON_TOP) children_.push_back(child);
            else children_.insert(children_.begin(), child);
            ++version_;
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (moved->window == marker_ && moved->parent != root_) {
            // Moved away by another client: its moves are no longer told.
            makeMarker();
            applied_.notify_all();
        }
        if (moved->event == root_) {
            const std::size_t i = indexOf(moved->window);
            std::optional<X11RootChild> was;
            if (i != npos) {
                was = children_[i];
                children_.erase(children_.begin() + std::ptrdiff_t(i));
                ++version_;
            }
            if (moved->parent == root_) {
                // On the root (again), on top, unmapped (a mapped window is
                // mapped again after it moved). Its size, where it came
                // from another parent, is asked for.
                X11RootChild child = was.value_or(X11RootChild{moved->window, QRect(), 0, 0, false, false, false});
                child.outer.moveTo(moved->x, moved->y);
                child.mapped = false;
                child.overrideRedirect = moved->override_redirect;
                children_.push_back(child);
                if (!was) unknown_.push_back({moved->window, true});
                ++version_;
            }
        }
        // Whatever held or named it as its client is found anew.
        topLevels_.erase(moved->window);
        clients_.clear();
        if (moved->event == root_ && moved->parent != root_) changedAt_.erase(moved->window);
        allChangedAt_ = ++learnt_;
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == root_) break;
        descriptions_.erase(property->window);
        changed(property->window);
        if (property->atom == wmState_) {
            clients_.clear();
            allChangedAt_ = ++learnt_;
        }
        break;
    }
    default: break;
    }
}

void X11WindowRoster::settled() {
    std::vector<Unknown> asking;
    {
        std::lock_guard lock(lock_);
        asking.swap(unknown_);
    }
    if (!asking.empty()) {
        // Depth and class never change: asked for after the events, the
        // answers hold for them. A size asked for now may be newer than the
        // events read; those that follow set it again.
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (const Unknown& one : asking) {
            attributes.push_back(xcb_get_window_attributes(link_, one.window));
            geometries.push_back(xcb_get_geometry(link_, one.window));
        }
        std::vector<std::pair<Reply<xcb_get_window_attributes_reply_t>, Reply<xcb_get_geometry_reply_t>>> replies;
        for (std::size_t i = 0; i < asking.size(); ++i)
            replies.emplace_back(xcb_get_window_attributes_reply(link_, attributes[i], nullptr),
                                 xcb_get_geometry_reply(link_, geometries[i], nullptr));
        std::lock_guard lock(lock_);
        // Into the children now and as they were at a mark not yet told.
        const auto fill = [&](std::vector<X11RootChild>& children) {
            std::unordered_map<xcb_window_t, std::size_t> at;
            for (std::size_t i = 0; i < children.size(); ++i) at.emplace(children[i].id, i);
            for (std::size_t i = 0; i < asking.size(); ++i) {
                const auto& [attribute, geometry] = replies[i];
                const auto found = at.find(asking[i].window);
                if (found == at.end() || !attribute || !geometry) continue;
                X11RootChild& child = children[found->second];
                child.depth = geometry->depth;
                child.inputOutput = attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
                if (asking[i].size) {
                    const int border = geometry->border_width;
                    child.outer = QRect(child.outer.topLeft(),
                                        QSize(geometry->width + 2 * border, geometry->height + 2 * border));
                    child.border = border;
                }
            }
        };
        fill(children_);
        if (seen_ && !reached_) fill(atSeen_.children);
        for (Later& one : later_)
            if (one.seen) fill(one.at.children);
        ++version_;
    }
    std::vector<Later> reachedLater;
    {
        std::lock_guard lock(lock_);
        if (seen_ && !reached_) {
            reached_ = true;
            atReached_ = std::move(atSeen_);
            applied_.notify_all();
        }
        // The marks are sent over one connection, taken by the server in
        // the order sent: one not seen before another that is never comes.
        const auto lastSeen = std::find_if(later_.rbegin(), later_.rend(), [](const Later& one) { return one.seen; });
        const auto end = lastSeen.base();
        for (auto one = later_.begin(); one != end; ++one)
            if (one->seen) reachedLater.push_back(std::move(*one));
        later_.erase(later_.begin(), end);
    }
    for (Later& one : reachedLater) one.then(one.at);
}

bool X11WindowRoster::marked() const {
    std::lock_guard lock(lock_);
    return seen_ && !reached_;
}

void X11WindowRoster::lost() {
    std::lock_guard lock(lock_);
    ok_ = false;
    later_.clear();
    applied_.notify_all();
}

X11WindowRoster::Stack X11WindowRoster::stack() const {
    std::lock_guard lock(lock_);
    return {children_, version_};
}

bool X11WindowRoster::marks(xcb_window_t window) const {
    std::lock_guard lock(lock_);
    return markers_.count(window) > 0;
}

std::unique_lock<std::mutex> X11WindowRoster::marking() { return std::unique_lock(marking_); }

X11WindowRoster::Place X11WindowRoster::drawPlace() {
    // A place no other client can guess in the moment before the server
    // takes it (2^32 of them).
    const std::uint32_t drawn = QRandomGenerator::system()->generate();
    return {std::int16_t(drawn & 0xffff), std::int16_t(drawn >> 16)};
}

void X11WindowRoster::sendMark(xcb_connection_t* c, xcb_window_t marker, Place place) {
    // Override-redirect again, whatever another client made of it: the move
    // that follows is then the server's to make at once, nobody else's.
    const std::uint32_t overrideRedirect[] = {1};
    xcb_change_window_attributes(c, marker, XCB_CW_OVERRIDE_REDIRECT, overrideRedirect);
    const std::uint32_t values[] = {std::uint32_t(std::int32_t(place.x)), std::uint32_t(std::int32_t(place.y))};
    xcb_configure_window(c, marker, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
}

void X11WindowRoster::mark(xcb_connection_t* c, std::unique_lock<std::mutex>& marked) {
    if (!marked.owns_lock() || marked.mutex() != &marking_) return;
    const Place place = drawPlace();
    xcb_window_t marker;
    {
        std::lock_guard lock(lock_);
        awaited_ = place;
        awaitedOn_ = markerMade_;
        seen_ = reached_ = false;
        marker = marker_;
    }
    sendMark(c, marker, place);
}

void X11WindowRoster::markThen(xcb_connection_t* c, std::function<void(const Stack&)> then) {
    // A few hundred at most under way: more (which the server would have
    // to answer first) are not kept for.
    constexpr std::size_t kMostUnderWay = 256;
    const Place place = drawPlace();
    xcb_window_t marker;
    {
        std::lock_guard lock(lock_);
        if (!ok_ || later_.size() >= kMostUnderWay) return;
        later_.push_back({place, markerMade_, false, {}, std::move(then)});
        marker = marker_;
    }
    sendMark(c, marker, place);
}

std::optional<X11WindowRoster::Stack> X11WindowRoster::reached(std::unique_lock<std::mutex>& marked,
                                                               int timeoutMs) {
    if (!marked.owns_lock()) return std::nullopt;
    std::unique_lock lock(lock_);
    const bool done = awaited_ && applied_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return reached_ || !ok_ || markerMade_ != awaitedOn_;
    });
    std::optional<Stack> stack;
    if (done && reached_ && ok_) stack = std::move(atReached_);
    awaited_.reset();
    seen_ = reached_ = false;
    lock.unlock();
    marked.unlock();
    return stack;
}

bool X11WindowRoster::catchUp(int timeoutMs) {
    if (!ok()) return false;
    auto marked = marking();
    // Held for the two requests of the mark only (no answer is waited for).
    xcb_grab_server(link_);
    mark(link_, marked);
    xcb_ungrab_server(link_);
    xcb_flush(link_);
    return reached(marked, timeoutMs).has_value();
}

std::uint64_t X11WindowRoster::stamp() const {
    std::lock_guard lock(lock_);
    return learnt_;
}

bool X11WindowRoster::storable(xcb_window_t window, std::uint64_t since) const {
    if (allChangedAt_ > since) return false;
    const auto found = changedAt_.find(window);
    return found == changedAt_.end() || found->second <= since;
}

std::optional<xcb_window_t> X11WindowRoster::topLevelOf(xcb_window_t client) const {
    std::lock_guard lock(lock_);
    const auto found = topLevels_.find(client);
    return found == topLevels_.end() ? std::nullopt : std::optional(found->second);
}

void X11WindowRoster::storeTopLevel(xcb_window_t client, xcb_window_t topLevel, std::uint64_t since) {
    std::lock_guard lock(lock_);
    if (storable(client, since) && storable(topLevel, since) && followed_.count(client)) topLevels_[client] = topLevel;
}

std::optional<xcb_window_t> X11WindowRoster::clientOf(xcb_window_t topLevel) const {
    std::lock_guard lock(lock_);
    const auto found = clients_.find(topLevel);
    return found == clients_.end() ? std::nullopt : std::optional(found->second);
}

void X11WindowRoster::storeClient(xcb_window_t topLevel, xcb_window_t client, std::uint64_t since) {
    std::lock_guard lock(lock_);
    if (storable(topLevel, since) && storable(client, since) && followed_.count(client)) clients_[topLevel] = client;
}

std::optional<X11ClientDescription> X11WindowRoster::description(xcb_window_t client) const {
    std::lock_guard lock(lock_);
    const auto found = descriptions_.find(client);
    return found == descriptions_.end() ? std::nullopt : std::optional(found->second);
}

void X11WindowRoster::storeDescription(xcb_window_t client, const X11ClientDescription& description,
                                       std::uint64_t since) {
    std::lock_guard lock(lock_);
    if (storable(client, since) && followed_.count(client)) descriptions_[client] = description;
}

void X11WindowRoster::follow(const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_window_t> asking;
    {
        std::lock_guard lock(lock_);
        for (xcb_window_t window : windows)
            if (window != XCB_WINDOW_NONE && followed_.insert(window).second) asking.push_back(window);
    }
    if (asking.empty()) return;
    // Its properties, and where it moves or goes. A window gone meanwhile
    // answers with an error, dropped.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(asking.size());
    for (xcb_window_t window : asking)
        cookies.push_back(xcb_change_window_attributes_checked(link_, window, XCB_CW_EVENT_MASK, &mask));
    std::vector<xcb_window_t> gone;
    for (std::size_t i = 0; i < cookies.size(); ++i)
        if (xcb_generic_error_t* error = xcb_request_check(link_, cookies[i])) {
            std::free(error);
            gone.push_back(asking[i]);
        }
    std::lock_guard lock(lock_);
    for (xcb_window_t window : gone) followed_.erase(window);
}

}  // namespace glimmerpad

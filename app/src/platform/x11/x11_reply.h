#pragma once

#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace glimmerpad {

// A reply (or event, or error) of xcb, freed with it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The same, taken by value where the type is told by the call that made it
// (FreeReply reply(xcb_..._reply(...))).
template <typename T>
struct FreeReply {
    T* p = nullptr;
    explicit FreeReply(T* raw) : p(raw) {}
    ~FreeReply() { std::free(p); }
    FreeReply(const FreeReply&) = delete;
    FreeReply& operator=(const FreeReply&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Whether the server itself sent an event. Any client may send any event to
// any window (SendEvent), and the server marks those it passes on so: they
// tell nothing of what the server did, and are never believed.
inline bool sentByServer(const xcb_generic_event_t* event) { return (event->response_type & 0x80) == 0; }

// The children of a window, bottom to top (none where it has gone).
inline std::vector<xcb_window_t> childrenOf(xcb_connection_t* c, xcb_window_t window) {
    FreeReply reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    std::vector<xcb_window_t> list;
    if (!reply) return list;
    const xcb_window_t* data = xcb_query_tree_children(reply.get());
    list.assign(data, data + xcb_query_tree_children_length(reply.get()));
    return list;
}

}  // namespace glimmerpad

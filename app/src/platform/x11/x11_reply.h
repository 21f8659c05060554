#pragma once

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace glimmerpad {

// A reply (or event, or error) of xcb, freed with it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Whether the server itself sent an event. Any client may send any event to
// any window (SendEvent), and the server marks those it passes on so: they
// tell nothing of what the server did, and are never believed.
inline bool sentByServer(const xcb_generic_event_t* event) { return (event->response_type & 0x80) == 0; }

}  // namespace glimmerpad

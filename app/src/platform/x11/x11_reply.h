#pragma once

#include <cstdlib>
#include <memory>

namespace glimmerpad {

// A reply (or event, or error) of xcb, freed with it.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace glimmerpad

#pragma once

namespace glimmerpad {

// Hands the allocator's free memory back to the system. The C library keeps
// what the program frees in its heaps for later use, and a block freed below
// one still in use (a decoded image, an engine's tables) stays resident
// otherwise. Takes a few milliseconds on a large heap; any thread.
void releaseFreeHeapMemory();

}  // namespace glimmerpad

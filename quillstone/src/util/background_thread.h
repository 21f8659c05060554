#pragma once

namespace quillstone {

// Marks the calling thread as background work for the kernel's scheduler: it
// still gets its fair share of the processors, but a wake-up of it (a queued
// write, a recognition, a search) no longer preempts the thread it woke, so
// the GUI thread finishes the keystroke it is handling first. Called at the
// start of every task of a worker thread; after the first call on a thread it
// costs nothing. Without support for it, nothing changes.
void becomeBackgroundThread();

// Whether the calling thread runs as background work (see above).
bool isBackgroundThread();

}  // namespace quillstone

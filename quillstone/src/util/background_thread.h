#pragma once

class QThreadPool;

namespace quillstone {

// Marks the calling thread as background work for the kernel's scheduler: it
// still gets its fair share of the processors, but a wake-up of it (a queued
// write, a recognition, a search) no longer preempts the thread it woke, so
// the GUI thread finishes the keystroke it is handling first. Called at the
// start of every task of a worker thread of ours; after the first call on a
// thread it costs nothing. Without support for it, nothing changes.
//
// Threads a marked thread starts inherit the mark, except those of Qt's
// global pool: from the first call on, that pool starts its threads with the
// normal policy, since Qt's painting (on the GUI thread too) splits large
// fills over it and waits for the pieces.
void becomeBackgroundThread();

// Whether the calling thread runs as background work (see above).
bool isBackgroundThread();

// The pool of our short background tasks (searches, renders, file work): its
// own threads, never Qt's global pool, which Qt lends to its painting. Its
// threads are marked as background work by the tasks that run on them. Lives
// until the process ends; safe to call from any thread.
QThreadPool* backgroundPool();

}  // namespace quillstone

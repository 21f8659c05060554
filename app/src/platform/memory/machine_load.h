#pragma once

namespace glimmerpad {

// How much busier than its processors the machine is now: its load average
// or the tasks runnable this instant, whichever is more, per core it may run
// on; at least 1 and at most `most`. On a machine with more work than
// cores every program (the window manager, a window repainting) is that much
// later; 1 where the load cannot be read.
double machineBusyness(double most);

}  // namespace glimmerpad

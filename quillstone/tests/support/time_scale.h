#pragma once

// One deadline scale for every test that waits on another process, a server
// or the screen. Deadlines in the tests are what an idle machine needs; on a
// busy or slow one they are multiplied by this factor, measured from the load
// average per usable core and from a short busy loop (how much of a core this
// process gets): at the first deadline, and again at most every 5 s after it,
// keeping the largest, so that a program started on a machine that gets busy
// later waits longer from then on. GLIMMERPAD_TEST_TIME_SCALE (a positive
// number) overrides the measurement.
#include <chrono>

namespace quillstone::testing {

// At least 1; never smaller than it was (fixed when given in the environment).
double timeScale();

// A deadline of `milliseconds` on an idle machine, scaled.
int scaled(int milliseconds);
std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

// What timeScale() makes of a load average per core and of the wall-clock
// time a busy loop took for its CPU time (contention); for tests.
double timeScaleFor(double loadPerCore, double contention);

}  // namespace quillstone::testing

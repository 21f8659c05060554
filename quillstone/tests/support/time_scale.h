#pragma once

// One deadline scale for every test that waits on another process, a server
// or the screen. Deadlines in the tests are what an idle machine needs; on a
// busy or slow one they are multiplied by this factor, measured once per test
// program from the load average per usable core and from a short busy loop
// (how much of a core this process gets). GLIMMERPAD_TEST_TIME_SCALE (a
// positive number) overrides the measurement.
#include <chrono>

namespace quillstone::testing {

// At least 1; the same value for the life of the process.
double timeScale();

// A deadline of `milliseconds` on an idle machine, scaled.
int scaled(int milliseconds);
std::chrono::milliseconds scaled(std::chrono::milliseconds duration);

// What timeScale() makes of a load average per core and of the wall-clock
// time a busy loop took for its CPU time (contention); for tests.
double timeScaleFor(double loadPerCore, double contention);

}  // namespace quillstone::testing

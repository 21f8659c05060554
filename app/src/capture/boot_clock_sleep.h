#pragma once

#include <QFuture>
#include <stop_token>

namespace glimmerpad {

// Finishes after `seconds` have passed on the boot clock, which keeps counting
// while the computer is suspended; fails with quillstone::Cancelled as soon as
// `stop` is requested. Must be called on a thread with an event loop (the GUI
// thread); the future finishes on that thread. Below 1 second it is ready at once.
QFuture<void> sleepOnBootClock(int seconds, std::stop_token stop = {});

}  // namespace glimmerpad

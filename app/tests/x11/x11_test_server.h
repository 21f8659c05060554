#pragma once

#include "private_xvfb.h"

namespace glimmerpad::testing {

// The private server of this test program: two monitors side by side, "LEFT"
// at 0,0 (primary, holding the server's output) and "RIGHT" at 1920,0, each
// 1920 × 1080.
PrivateXvfb& x11Server();

}  // namespace glimmerpad::testing

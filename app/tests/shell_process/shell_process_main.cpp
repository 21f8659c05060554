#include "private_xvfb.h"

// The application under test talks to an X server of the test's own.
int main(int argc, char** argv) { return glimmerpad::testing::runTestsOnPrivateXvfb(argc, argv); }

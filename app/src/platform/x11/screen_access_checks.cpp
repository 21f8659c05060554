#include "platform/x11/screen_access_checks.h"

namespace glimmerpad {

ScreenAccessChecks x11ScreenAccessChecks(std::function<ScreenAccessProbe::Environment()> environment) {
    auto probe = [environment] { return ScreenAccessProbe::preflight(environment()); };
    // No settings to open: the guide explains how to start an X11 session.
    return {probe, probe, {}, probe};
}

}  // namespace glimmerpad

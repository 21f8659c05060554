#include "platform/x11/screen_access_checks.h"

namespace glimmerpad {

ScreenAccessChecks x11ScreenAccessChecks(std::function<ScreenAccessProbe::Environment()> environment) {
    auto probe = [environment] { return ScreenAccessProbe::preflight(environment()); };
    return {probe, probe, [] { return false; }, probe};
}

}  // namespace glimmerpad

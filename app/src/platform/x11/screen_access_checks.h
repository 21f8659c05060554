#pragma once

#include "model/settings/onboarding_model.h"
#include "platform/x11/screen_access_probe.h"

#include <functional>

namespace glimmerpad {

// The onboarding's screen-access checks on X11, all answered by the probe:
// there is no permission to ask for, nowhere to grant it and nothing to
// reset, so a request and a reset both check again, and "open settings"
// answers false (its failure text is the instruction). `environment` is read
// at each check; tests give their own.
ScreenAccessChecks x11ScreenAccessChecks(
    std::function<ScreenAccessProbe::Environment()> environment = &ScreenAccessProbe::Environment::current);

}  // namespace glimmerpad

#include "platform/memory/machine_load.h"

#include <algorithm>
#include <stdlib.h>
#include <unistd.h>

namespace glimmerpad {

double machineBusyness(double most) {
    double load = 0;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (cores <= 0 || ::getloadavg(&load, 1) != 1) return 1;
    return std::clamp(load / double(cores), 1.0, std::max(1.0, most));
}

}  // namespace glimmerpad

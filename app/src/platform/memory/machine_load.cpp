#include "platform/memory/machine_load.h"

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <thread>

namespace glimmerpad {

namespace {

// The cores this process may run on (a taskset narrows them).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

double machineBusyness(double most) {
    // The load average over the last minute, and the tasks runnable now: a
    // machine that has just become busy shows in the second long before the
    // first has caught up.
    std::FILE* file = std::fopen("/proc/loadavg", "re");
    if (!file) return 1;
    double load = 0;
    int runnable = 0;
    int tasks = 0;
    const int read = std::fscanf(file, "%lf %*f %*f %d/%d", &load, &runnable, &tasks);
    std::fclose(file);
    if (read < 1) return 1;
    // The reader itself is one of the runnable.
    const double work = std::max(load, read == 3 ? double(runnable - 1) : 0.0);
    return std::clamp(work / double(usableCores()), 1.0, std::max(1.0, most));
}

}  // namespace glimmerpad

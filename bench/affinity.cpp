/*
 * Switches the process between one chosen core and its original set. RememberAllowedCores must run
 * first, since the other two do nothing until a core is chosen.
 */
#include "affinity.h"

#if defined(__linux__)
#include <sched.h>

#include <cstdlib>

namespace {
cpu_set_t allowed;
int chosen = -1;
}  // namespace

void RememberAllowedCores() {
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (const char* wanted = std::getenv("VELUMO_BENCH_CPU")) {
        chosen = std::atoi(wanted);
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        // The last hit wins: with cores 0 to 3 allowed, 3 is chosen.
        if (CPU_ISSET(cpu, &allowed)) chosen = cpu;
    }
}

void PinToOneCore() {
    if (chosen < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    sched_setaffinity(0, sizeof one, &one);
}

void UseAllAllowedCores() {
    if (chosen >= 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

#else
void RememberAllowedCores() {}
void PinToOneCore() {}
void UseAllAllowedCores() {}
#endif

// How many threads one call may use, from VELUMO_THREADS in the environment:
// unset, empty or 1 runs every call on the caller's thread alone and starts
// no threads; 0 or "auto" means every CPU this process may run on (its
// affinity mask and its cgroup's CPU quota); N means N, at most kMaxThreads.
// Anything else counts as unset.
#pragma once

#include <cstdint>

namespace velumo {

inline constexpr int32_t kMaxThreads = 64;

// `value` is the variable's text, or null when it is unset.
int32_t ThreadsFromSetting(const char* value);

// CPUs this process may use, at least 1.
int32_t UsableCpus();

}  // namespace velumo

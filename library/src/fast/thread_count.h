// How many threads one call may use, from VELUMO_THREADS in the environment:
// 0 or "auto" means every CPU this process may run on (its affinity mask
// and its cgroup's CPU quota); N means N, at most kMaxThreads. Anything
// else counts as unset. Velumo() runs on the caller's thread alone and
// starts no threads when it is unset; the core's own entry then uses every
// CPU.
#pragma once

#include <cstdint>
#include <optional>

namespace velumo {

inline constexpr int32_t kMaxThreads = 64;

// `value` is the variable's text, or null when it is unset; 1 when it
// counts as unset.
int32_t ThreadsFromSetting(const char* value);

// The count that the variable names, or nothing when it counts as unset.
std::optional<int32_t> ThreadsSetting(const char* value);

// CPUs this process may use, at least 1.
int32_t UsableCpus();

}  // namespace velumo

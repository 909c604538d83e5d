// How many pictures to retouch at once by default: one per CPU that the
// process may run on, no more than its cgroup's CPU quota allows.
#pragma once

#include <string>

namespace batch {

// The CPUs in the process's affinity mask, bounded by the cgroup quota; at
// least 1.
int UsableCpus();

// The CPUs that a cgroup v2 cpu.max ("max 100000", "150000 100000") grants,
// rounded up; 0 for no limit or text it cannot read.
int CpusOfQuota(const std::string& cpuMax);

}  // namespace batch

// How many threads one call may use, from VELUMO_THREADS in the environment:
// 0 or "auto" means every CPU this process may run on (UsableCpus()); N
// means N, at most kMaxThreads. Anything else counts as unset. Velumo()
// runs on the caller's thread alone and starts no threads when it is unset;
// the core's own entry then uses every CPU.
#pragma once

#include "velumo_core.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velumo {

// `value` is the variable's text, or null when it is unset; 1 when it
// counts as unset.
int32_t ThreadsFromSetting(const char* value);

// The count that the variable names, or nothing when it counts as unset.
std::optional<int32_t> ThreadsSetting(const char* value);

// The whole CPUs that a cgroup v2 cpu.max line ("max 100000",
// "150000 100000") grants, rounded up; 0 for no limit or text it cannot
// read.
int32_t CpusOfQuota(const std::string& cpuMax);

// The tightest CPU quota on the way from the process's own cgroup up to the
// root of the hierarchy mounted at `root` (/sys/fs/cgroup), each group
// limiting everything below it; `selfCgroup` is the text of
// /proc/self/cgroup, whose "0::" line names the group (the root alone
// counts when no line names one). A cgroup v1 quota
// (root/cpu/cpu.cfs_quota_us and cpu.cfs_period_us, as a container sees its
// own group) counts too. 0 when nothing limits.
int32_t CpusOfCgroupQuotas(const std::string& root, const std::string& selfCgroup);

}  // namespace velumo

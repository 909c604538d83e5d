#include "thread_count.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velumo {
namespace {

int32_t CpusOfAffinity() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

#if defined(__linux__)
// Whole CPUs of a quota of `quota` microseconds per `period`, rounded up;
// 0 when there is no quota.
int32_t CpusOfQuota(double quota, double period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<int32_t>(std::min(std::ceil(quota / period), double{kMaxThreads}));
}

// cgroup v2 writes "max 100000" or "150000 100000"; v1 keeps the two
// numbers in files of their own, -1 meaning no quota.
int32_t CpusOfCgroupQuota() {
    double quota = 0, period = 0;
    if (std::FILE* file = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
        const int read = std::fscanf(file, "%lf %lf", &quota, &period);
        std::fclose(file);
        return read == 2 ? CpusOfQuota(quota, period) : 0;
    }
    std::FILE* quotaFile = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r");
    std::FILE* periodFile = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r");
    const bool read = quotaFile != nullptr && periodFile != nullptr &&
                      std::fscanf(quotaFile, "%lf", &quota) == 1 &&
                      std::fscanf(periodFile, "%lf", &period) == 1;
    if (quotaFile != nullptr) std::fclose(quotaFile);
    if (periodFile != nullptr) std::fclose(periodFile);
    return read ? CpusOfQuota(quota, period) : 0;
}
#endif

}  // namespace

// Only Linux has cgroups; elsewhere (WebAssembly among them) the files need
// not be looked for.
int32_t UsableCpus() {
    int32_t cpus = std::max(CpusOfAffinity(), 1);
#if defined(__linux__)
    if (const int32_t quota = CpusOfCgroupQuota(); quota > 0) cpus = std::min(cpus, quota);
#endif
    return cpus;
}

std::optional<int32_t> ThreadsSetting(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    if (std::strcmp(value, "auto") == 0) return std::min(UsableCpus(), kMaxThreads);
    char* end = nullptr;
    errno = 0;
    const long threads = std::strtol(value, &end, 10);
    if (*end != '\0' || errno != 0 || threads < 0) return std::nullopt;
    if (threads == 0) return std::min(UsableCpus(), kMaxThreads);
    return static_cast<int32_t>(std::min<long>(threads, kMaxThreads));
}

int32_t ThreadsFromSetting(const char* value) { return ThreadsSetting(value).value_or(1); }

}  // namespace velumo

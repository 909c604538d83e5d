#include "thread_count.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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
    // Pid 0 means the calling thread. If the call fails, the count falls through to
    // hardware_concurrency, which may return 0; UsableCpus raises that to 1.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The group that the "0::" line of /proc/self/cgroup names, relative to
// the hierarchy's root ("/a/b"); the root itself when no line names one, or
// when the name climbs (".."), which no kernel writes.
std::string OwnGroup(const std::string& selfCgroup) {
    std::istringstream lines(selfCgroup);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("0::/", 0) == 0 && line.find("..") == std::string::npos) return line.substr(3);
    }
    return "/";
}

// The group above `group`; empty above the root.
std::string Parent(const std::string& group) {
    const std::size_t slash = group.rfind('/');
    if (group == "/" || slash == std::string::npos) return {};
    return slash == 0 ? "/" : group.substr(0, slash);
}

void Tighten(int32_t& tightest, int32_t cpus) {
    if (cpus > 0) tightest = tightest == 0 ? cpus : std::min(tightest, cpus);
}

}  // namespace

int32_t CpusOfQuota(const std::string& cpuMax) {
    std::istringstream fields(cpuMax);
    long long quota = 0;
    long long period = 0;
    if (!(fields >> quota >> period) || quota <= 0 || period <= 0) return 0;
    return static_cast<int32_t>(std::min<long long>(quota / period + (quota % period != 0), INT32_MAX));
}

int32_t CpusOfCgroupQuotas(const std::string& root, const std::string& selfCgroup) {
    int32_t tightest = 0;
    for (std::string group = OwnGroup(selfCgroup); !group.empty(); group = Parent(group)) {
        const std::string folder = group == "/" ? root : root + group;
        Tighten(tightest, CpusOfQuota(FirstLine(folder + "/cpu.max")));
    }
    const std::string quota = FirstLine(root + "/cpu/cpu.cfs_quota_us");
    const std::string period = FirstLine(root + "/cpu/cpu.cfs_period_us");
    if (!quota.empty() && !period.empty()) Tighten(tightest, CpusOfQuota(quota + ' ' + period));
    return tightest;
}

// Only Linux has cgroups; elsewhere (WebAssembly among them) the files need
// not be looked for.
int32_t UsableCpus() {
    int32_t cpus = std::max(CpusOfAffinity(), 1);
#if defined(__linux__)
    std::ifstream self("/proc/self/cgroup");
    std::stringstream text;
    text << self.rdbuf();
    const int32_t quota = CpusOfCgroupQuotas("/sys/fs/cgroup", text.str());
    if (quota > 0) cpus = std::min(cpus, quota);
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

#include "batch/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace batch {

namespace {

int AffinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The cgroup v2 folder of this process, relative to the hierarchy's root.
std::string OwnCgroup() {
    std::ifstream file("/proc/self/cgroup");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    }
    return {};
}

// The tightest quota on the way from this process's cgroup to the root:
// each level limits everything below it.
int QuotaCpus() {
    int tightest = 0;
    const auto consider = [&tightest](int cpus) {
        if (cpus > 0) tightest = tightest == 0 ? cpus : std::min(tightest, cpus);
    };
    for (std::string group = OwnCgroup(); !group.empty();) {
        consider(CpusOfQuota(FirstLine("/sys/fs/cgroup" + group + "/cpu.max")));
        if (group == "/") break;
        const std::size_t slash = group.rfind('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    // cgroup v1, as containers see their own group.
    const std::string quota = FirstLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    const std::string period = FirstLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!quota.empty() && !period.empty()) consider(CpusOfQuota(quota + ' ' + period));
    return tightest;
}

}  // namespace

int CpusOfQuota(const std::string& cpuMax) {
    std::istringstream fields(cpuMax);
    long long quota = 0;
    long long period = 0;
    if (!(fields >> quota >> period) || quota <= 0 || period <= 0) return 0;
    return static_cast<int>((quota + period - 1) / period);
}

int UsableCpus() {
    int cpus = std::max(AffinityCpus(), 1);
    const int quota = QuotaCpus();
    if (quota > 0) cpus = std::min(cpus, quota);
    return cpus;
}

}  // namespace batch

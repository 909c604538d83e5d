// The process's helper threads as hosts reach them through velumo_core.h:
// every task runs once whoever takes it, a call with no task leaves nothing
// behind, callers at once and calls inside tasks each get all their tasks,
// and threads that a host marks as at work leave no room for helpers. Also
// the CPU count, which follows the tightest quota of the process's cgroup
// and of every group above it.
#include "fast/band_pool.h"
#include "fast/thread_count.h"
#include "velumo_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the runs of each task, the threads that ran them and the most
// tasks that ran at once. With
// awaitHelper, task 0 waits (a few seconds at most) until another thread
// has begun a task, so that a test of helpers joining does not depend on
// how fast they wake up.
class TaskCount {
public:
    explicit TaskCount(int32_t tasks, bool awaitHelper = false)
        : runs_(static_cast<std::size_t>(tasks)), awaitHelper_(awaitHelper) {}

    void Run(int32_t task) {
        ++runs_[static_cast<std::size_t>(task)];
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            threads_.insert(std::this_thread::get_id());
            mostAtOnce_ = std::max(mostAtOnce_, ++running_);
        }
        if (task == 0 && awaitHelper_) AwaitAnotherThread();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        const std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }
    std::function<void(int32_t)> Runner() {
        return [this](int32_t task) { Run(task); };
    }

    testing::AssertionResult EveryTaskOnce() const {
        for (std::size_t task = 0; task < runs_.size(); ++task) {
            if (runs_[task] != 1) {
                return testing::AssertionFailure() << "task " << task << " ran " << runs_[task].load()
                                                   << " times";
            }
        }
        return testing::AssertionSuccess();
    }
    std::size_t Threads() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }
    int32_t MostAtOnce() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return mostAtOnce_;
    }
    bool OnlyOn(std::thread::id thread) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size() == 1 && *threads_.begin() == thread;
    }

private:
    void AwaitAnotherThread() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Threads() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::atomic<int>> runs_;
    const bool awaitHelper_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
    int32_t running_ = 0;
    int32_t mostAtOnce_ = 0;
};

int32_t Capacity() {
    const velumo::BandPool* pool = velumo::SharedBandPool();
    return pool == nullptr ? 1 : pool->capacity();
}

TEST(HelperThreads, EveryTaskRunsOnceOnAtMostTheThreadsAskedFor) {
    const int32_t threadCounts[] = {velumo::kThreadsDefault, -1, 1, 2, 3, 64};
    for (int32_t threads : threadCounts) {
        for (int32_t tasks : {1, 2, 3, 7, 100}) {
            SCOPED_TRACE(testing::Message() << tasks << " tasks on " << threads << " threads");
            TaskCount count(tasks);
            velumo::RunOnHelperThreads(tasks, threads, count.Runner());
            EXPECT_TRUE(count.EveryTaskOnce());
            const int32_t most = threads == velumo::kThreadsDefault ? velumo::DefaultCallThreads()
                                                                     : std::max(threads, 1);
            EXPECT_LE(count.MostAtOnce(), std::min(most, tasks));
            if (tasks == 1 || (threads <= 1 && threads != velumo::kThreadsDefault)) {
                EXPECT_TRUE(count.OnlyOn(std::this_thread::get_id()));
            }
        }
    }
}

// A call with no task runs nothing and leaves nothing that a later call,
// whose tasks helpers take from another frame of the stack, could reach.
TEST(HelperThreads, NoTaskRunsNothingAndLeavesNothingBehind) {
    for (int32_t threads : {velumo::kThreadsDefault, 1, 4}) {
        bool ran = false;
        velumo::RunOnHelperThreads(0, threads, [&](int32_t) { ran = true; });
        velumo::RunOnHelperThreads(-3, threads, [&](int32_t) { ran = true; });
        EXPECT_FALSE(ran);
    }
    for (int call = 0; call < 5; ++call) {
        TaskCount count(64);
        velumo::RunOnHelperThreads(64, 4, count.Runner());
        EXPECT_TRUE(count.EveryTaskOnce());
    }
}

// The most threads that ran the tasks of one of up to 20 calls on two
// threads, each call's first task waiting for a helper to begin another.
std::size_t MostThreadsOfCalls(int32_t tasks) {
    std::size_t most = 0;
    for (int call = 0; call < 20 && most < 2; ++call) {
        TaskCount count(tasks, /*awaitHelper=*/true);
        velumo::RunOnHelperThreads(tasks, 2, count.Runner());
        EXPECT_TRUE(count.EveryTaskOnce());
        most = std::max(most, count.Threads());
    }
    return most;
}

// Helpers take tasks, even the last of two: a frame in two bands runs on
// two threads.
TEST(HelperThreads, HelpersTakeTasksDownToTheLast) {
    if (Capacity() < 2) GTEST_SKIP() << "the process may use one CPU";
    for (int32_t tasks : {40, 2}) {
        EXPECT_GE(MostThreadsOfCalls(tasks), 2u) << "no helper took one of " << tasks << " tasks";
    }
}

TEST(HelperThreads, CallersAtOnceAndCallsInsideTasksGetAllTheirTasks) {
    std::atomic<int> complete{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < 5; ++call) {
                TaskCount outer(12);
                std::atomic<int> innerComplete{0};
                velumo::RunOnHelperThreads(12, caller % 3 + 2, [&](int32_t task) {
                    outer.Run(task);
                    TaskCount inner(5);
                    velumo::RunOnHelperThreads(5, 3, inner.Runner());
                    if (inner.EveryTaskOnce()) ++innerComplete;
                });
                if (outer.EveryTaskOnce() && innerComplete == 12) ++complete;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(complete.load(), 8 * 5);
}

// As many threads at work as the process may use leave no room for a
// helper; once the others stop, helpers take tasks again.
TEST(HelperThreads, ThreadsAtWorkLeaveNoRoomForHelpers) {
    const int32_t capacity = Capacity();
    if (capacity < 2) GTEST_SKIP() << "the process may use one CPU";
    std::atomic<bool> done{false};
    std::atomic<int> atWork{0};
    std::vector<std::thread> workers;
    for (int32_t worker = 0; worker < capacity - 1; ++worker) {
        workers.emplace_back([&] {
            const velumo::WorkingThread working;
            ++atWork;
            while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    while (atWork < capacity - 1) std::this_thread::yield();
    {
        const velumo::WorkingThread working;
        TaskCount count(30);
        velumo::RunOnHelperThreads(30, capacity, count.Runner());
        EXPECT_TRUE(count.EveryTaskOnce());
        EXPECT_TRUE(count.OnlyOn(std::this_thread::get_id()));
    }
    done = true;
    for (std::thread& worker : workers) worker.join();
    const velumo::WorkingThread working;
    EXPECT_GE(MostThreadsOfCalls(30), 2u) << "no helper took a task once the others stopped";
}

TEST(ThreadSetting, QuotasReadAsWholeCpus) {
    const std::map<std::string, int32_t> cases = {
        {"max 100000", 0},     {"200000 100000", 2}, {"150000 100000", 2},
        {"10000 100000", 1},   {"", 0},              {"max", 0},
        {"-1 100000", 0},      {"100000 0", 0},      {"two CPUs", 0},
        {"640000000 10000", 64000},
    };
    for (const auto& [cpuMax, cpus] : cases) EXPECT_EQ(velumo::CpusOfQuota(cpuMax), cpus) << cpuMax;
}

// A fake hierarchy: files below a scratch folder, the hierarchy's root at
// root/, a folder beside it that no walk may reach.
class FakeCgroups {
public:
    FakeCgroups() {
        base_ = std::filesystem::temp_directory_path() /
                ("velumo-cgroups-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(base_ / "root");
    }
    ~FakeCgroups() { std::filesystem::remove_all(base_); }
    void Write(const std::string& path, const std::string& text) const {
        const std::filesystem::path file = base_ / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text << '\n';
    }
    std::string root() const { return (base_ / "root").string(); }

private:
    std::filesystem::path base_;
};

TEST(ThreadSetting, TheTightestQuotaFromTheOwnGroupUpToTheRootWins) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* selfCgroup;
        int32_t cpus;
    };
    const Case cases[] = {
        {"no quota anywhere", {{"root/cpu.max", "max 100000"}}, "0::/\n", 0},
        {"the root's own", {{"root/cpu.max", "300000 100000"}}, "0::/\n", 3},
        {"a parent's quota limits the nested group",
         {{"root/cpu.max", "max 100000"}, {"root/a/cpu.max", "300000 100000"},
          {"root/a/b/cpu.max", "max 100000"}},
         "0::/a/b\n", 3},
        {"the own group's, tighter than its parent's",
         {{"root/a/cpu.max", "500000 100000"}, {"root/a/b/cpu.max", "150000 100000"}},
         "0::/a/b\n", 2},
        {"a parent's, tighter than the own group's",
         {{"root/a/cpu.max", "200000 100000"}, {"root/a/b/c/cpu.max", "800000 100000"}},
         "0::/a/b/c\n", 2},
        {"groups beside the own one do not count",
         {{"root/a/cpu.max", "100000 100000"}, {"root/b/cpu.max", "400000 100000"}},
         "0::/b\n", 4},
        {"the v2 line among v1 lines", {{"root/x/cpu.max", "200000 100000"}},
         "12:cpu,cpuacct:/other\n0::/x\n", 2},
        {"cgroup v1 alone",
         {{"root/cpu/cpu.cfs_quota_us", "250000"}, {"root/cpu/cpu.cfs_period_us", "100000"}},
         "4:cpu,cpuacct:/\n", 3},
        {"cgroup v1 without a quota",
         {{"root/cpu/cpu.cfs_quota_us", "-1"}, {"root/cpu/cpu.cfs_period_us", "100000"}},
         "4:cpu,cpuacct:/\n", 0},
        {"no files at all", {}, "0::/a/b\n", 0},
        {"no /proc/self/cgroup: the root's", {{"root/cpu.max", "200000 100000"}}, "", 2},
        {"a name that climbs out of the hierarchy: the root's",
         {{"outside/cpu.max", "100000 100000"}, {"root/cpu.max", "500000 100000"}},
         "0::/../outside\n", 5},
    };
    for (const Case& c : cases) {
        const FakeCgroups tree;
        for (const auto& [path, text] : c.files) tree.Write(path, text);
        EXPECT_EQ(velumo::CpusOfCgroupQuotas(tree.root(), c.selfCgroup), c.cpus) << c.what;
    }
}

}  // namespace

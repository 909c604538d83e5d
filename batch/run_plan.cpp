#include "batch/run_plan.h"

#include "batch/cpu_count.h"
#include "batch/result_names.h"
#include "batch/worker_pool.h"
#include "fast/band_pool.h"
#include "imaging/file_io.h"
#include "imaging/workspace.h"

#include <chrono>
#include <set>

namespace batch {

namespace {

std::vector<RetouchRecord> FailedGroup(const TaskGroup& group, const std::string& reason) {
    std::vector<RetouchRecord> records;
    for (const Task& task : group) records.push_back(RecordOf({task.input, task.output, reason}, Outcome::Failed));
    return records;
}

}  // namespace

RetouchRecord RecordOf(const Refusal& refusal, Outcome outcome) {
    RetouchRecord record;
    record.input = refusal.input;
    record.result = refusal.output;
    record.outcome = outcome;
    record.reason = refusal.reason;
    return record;
}

std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group, const RetouchSettings& settings,
                                        imaging::Workspace& workspace) {
    std::vector<RetouchRecord> records;
    std::string owner;
    for (const Task& task : group) {
        if (!owner.empty()) {
            const std::string reason = "its result " + task.output + " is already the result of " + owner;
            records.push_back(RecordOf({task.input, task.output, reason}, Outcome::Failed));
            continue;
        }
        records.push_back(RetouchFile(task.input, task.output, settings, workspace));
        if (records.back().inputRead) owner = task.input;
    }
    return records;
}

std::vector<std::string> RemoveLeftoversOf(const Plan& plan) {
    std::set<std::string> folders;
    for (const TaskGroup& group : plan.groups) folders.insert(FolderOf(group.front().output));
    std::vector<std::string> removed;
    for (const std::string& folder : folders) {
        for (std::string& path : imaging::RemoveLeftovers(folder)) removed.push_back(std::move(path));
    }
    return removed;
}

void RunPlan(const Plan& plan, RetouchSettings settings, int workers,
             const std::function<void(const std::vector<RetouchRecord>&)>& finished,
             const std::function<void()>& idle) {
    if (workers <= 0) workers = UsableCpus();
    // One thread per worker. A worker counts as busy for its whole picture,
    // so the pool's threads share a picture's rows only while fewer pictures
    // are in progress than there are workers: at the end of a batch, or for
    // a batch smaller than the workers.
    velumo::BandPool threads(workers);
    settings.threads = &threads;
    std::vector<std::vector<RetouchRecord>> records(plan.groups.size());
    RunOnWorkers(
        plan.groups.size(), workers,
        [&](std::size_t i) {
            thread_local imaging::Workspace workspace;
            const velumo::BandPool::Busy busy(threads);
            records[i] = RetouchGroup(plan.groups[i], settings, workspace);
        },
        [&](std::size_t i, const std::string& error) {
            finished(error.empty() ? records[i] : FailedGroup(plan.groups[i], error));
            records[i] = {};
        },
        idle, std::chrono::milliseconds(250));
}

}  // namespace batch

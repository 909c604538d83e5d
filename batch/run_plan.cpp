#include "batch/run_plan.h"

#include "batch/result_names.h"
#include "batch/worker_pool.h"
#include "imaging/file_io.h"
#include "imaging/workspace.h"
#include "velumo_core.h"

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

std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group, const ResultSettings& settings,
                                        imaging::Workspace& workspace) {
    return RetouchGroup(group, [&](const Task& task) { return RetouchFile(task.input, task.output, settings, workspace); });
}

std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group,
                                        const std::function<RetouchRecord(const Task&)>& retouch) {
    std::vector<RetouchRecord> records;
    std::string owner;
    for (const Task& task : group) {
        if (!owner.empty()) {
            const std::string reason = "its result " + task.output + " is already the result of " + owner;
            records.push_back(RecordOf({task.input, task.output, reason}, Outcome::Failed));
            continue;
        }
        records.push_back(retouch(task));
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

void RunPlan(const Plan& plan, int workers,
             const std::function<void(const std::vector<RetouchRecord>&)>& finished,
             const std::function<void()>& idle) {
    if (workers <= 0) workers = velumo::UsableCpus();
    // A worker counts as at work for its whole picture, so the process's
    // helper threads share a picture's rows only while fewer pictures are in
    // progress than the process may use CPUs: at the end of a batch, or for
    // a batch smaller than that. A picture takes at most one thread per
    // worker.
    ResultSettings settings = plan.settings;
    settings.threads = workers;
    std::vector<std::vector<RetouchRecord>> records(plan.groups.size());
    RunOnWorkers(
        plan.groups.size(), workers,
        [&](std::size_t i) {
            thread_local imaging::Workspace workspace;
            const velumo::WorkingThread working;
            records[i] = RetouchGroup(plan.groups[i], settings, workspace);
        },
        [&](std::size_t i, const std::string& error) {
            finished(error.empty() ? records[i] : FailedGroup(plan.groups[i], error));
            records[i] = {};
        },
        idle, std::chrono::milliseconds(250));
}

}  // namespace batch

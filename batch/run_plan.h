// A planned batch retouched on a pool of workers, and the records of what
// became of each input.
#pragma once

#include "batch/plan.h"
#include "batch/retouch_file.h"

#include <functional>
#include <vector>

namespace imaging {
class Workspace;
}

namespace batch {

// The record of an input that the plan refused or skipped.
RetouchRecord RecordOf(const Refusal& refusal, Outcome outcome);

// The inputs of one result, tried in order until one reads as a picture;
// that one gets the result and the others are refused.
std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group, const ResultSettings& settings,
                                        imaging::Workspace& workspace);

// The same rule with `retouch` doing each input's work (a clip's, for one).
std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group,
                                        const std::function<RetouchRecord(const Task&)>& retouch);

// Removes from the folders of the plan's results what writers that were
// stopped left there (imaging::RemoveLeftovers); returns the paths it
// removed. Files that live writers hold, a run's own among them, stay.
std::vector<std::string> RemoveLeftoversOf(const Plan& plan);

// Retouches every group of the plan with its settings on `workers` threads
// (0: one per CPU that the process may use), each group whole on one of
// them. On the
// calling thread, finished(records) runs for each group as it finishes, in
// the order they finish, and idle() every quarter of a second while it
// waits. A group whose work throws fails as a whole with what it threw.
void RunPlan(const Plan& plan, int workers,
             const std::function<void(const std::vector<RetouchRecord>&)>& finished,
             const std::function<void()>& idle);

}  // namespace batch

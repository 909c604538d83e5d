// Runs a batch on a fixed number of worker threads, each working on one task
// at a time, so that no more tasks are in flight than there are workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace batch {

// Runs work(i) for every i below count on up to `workers` threads, each
// taking the next index when it is done with one. On the calling thread,
// finished(i, error) runs for each task as it finishes, in the order they
// finish, with what work(i) threw or an empty error, and idle() every
// `tick` while it waits. Threads that cannot be started are done without;
// when none can, the calling thread does the work itself. Returns when
// every task has finished.
void RunOnWorkers(std::size_t count, int workers, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t, const std::string&)>& finished,
                  const std::function<void()>& idle, std::chrono::milliseconds tick);

}  // namespace batch

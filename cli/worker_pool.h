// Runs a batch on a fixed number of worker threads, each working on one task
// at a time, so that no more tasks are in flight than there are workers.
#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

namespace cli {

// Runs work(i) for every i below count on `workers` threads, each taking the
// next index when it is done with one. On the calling thread, finished(i,
// failure) runs for each task as it finishes, in the order they finish, and
// idle() every `tick` while it waits; returns when every task has finished.
void RunOnWorkers(std::size_t count, int workers, const std::function<QString(std::size_t)>& work,
                  const std::function<void(std::size_t, const QString&)>& finished,
                  const std::function<void()>& idle, std::chrono::milliseconds tick);

}  // namespace cli

#include "batch/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace batch {

namespace {

// Finished tasks on their way from the workers to the calling thread.
class Outcomes {
public:
    void Push(std::size_t index, std::string error) {
        {
            const std::lock_guard lock(mutex_);
            queue_.emplace_back(index, std::move(error));
        }
        ready_.notify_one();
    }

    // Every outcome that arrives within tick, or none.
    std::deque<std::pair<std::size_t, std::string>> Wait(std::chrono::milliseconds tick) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, tick, [this] { return !queue_.empty(); });
        return std::exchange(queue_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::size_t, std::string>> queue_;
};

// A task that throws fails with what it threw, and the batch goes on.
std::string Guarded(const std::function<void(std::size_t)>& work, std::size_t index) {
    try {
        work(index);
        return {};
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// As many of `wanted` threads as the system grants.
std::vector<std::jthread> StartThreads(std::size_t wanted, const std::function<void()>& body) {
    std::vector<std::jthread> threads;
    threads.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}

}  // namespace

void RunOnWorkers(std::size_t count, int workers, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t, const std::string&)>& finished,
                  const std::function<void()>& idle, std::chrono::milliseconds tick) {
    std::atomic<std::size_t> next{0};
    Outcomes outcomes;
    const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1), count);
    const std::vector<std::jthread> threads = StartThreads(wanted, [&] {
        for (std::size_t i = next++; i < count; i = next++) outcomes.Push(i, Guarded(work, i));
    });
    if (threads.empty()) {
        for (std::size_t i = next++; i < count; i = next++) {
            finished(i, Guarded(work, i));
            idle();
        }
        return;
    }
    for (std::size_t reported = 0; reported < count;) {
        for (const auto& [index, error] : outcomes.Wait(tick)) {
            finished(index, error);
            ++reported;
        }
        idle();
    }
}

}  // namespace batch

#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

namespace {

// Finished tasks on their way from the workers to the calling thread.
class Outcomes {
public:
    void Push(std::size_t index, QString failure) {
        {
            const std::lock_guard lock(mutex_);
            queue_.emplace_back(index, std::move(failure));
        }
        ready_.notify_one();
    }

    // Every outcome that arrives within tick, or none.
    std::deque<std::pair<std::size_t, QString>> Wait(std::chrono::milliseconds tick) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, tick, [this] { return !queue_.empty(); });
        return std::exchange(queue_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::size_t, QString>> queue_;
};

// A task that throws fails with what it threw, and the batch goes on.
QString Guarded(const std::function<QString(std::size_t)>& work, std::size_t index) {
    try {
        return work(index);
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
}

}  // namespace

void RunOnWorkers(std::size_t count, int workers, const std::function<QString(std::size_t)>& work,
                  const std::function<void(std::size_t, const QString&)>& finished,
                  const std::function<void()>& idle, std::chrono::milliseconds tick) {
    std::atomic<std::size_t> next{0};
    Outcomes outcomes;
    std::vector<std::jthread> threads;
    const std::size_t threadCount = std::min<std::size_t>(std::max(workers, 1), count);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) outcomes.Push(i, Guarded(work, i));
        });
    }
    for (std::size_t reported = 0; reported < count;) {
        for (const auto& [index, failure] : outcomes.Wait(tick)) {
            finished(index, failure);
            ++reported;
        }
        idle();
    }
}

}  // namespace cli

// Helper threads that run the bands of a conversion beside the calling
// thread, shared by every converter of the process and apart from the
// core's own. Helpers are started as calls ask for them, never more than
// the capacity less one (the caller takes part); when one cannot be
// started, the calls run on the threads there are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velumo_frames {

class BandThreads {
public:
    explicit BandThreads(int capacity);
    ~BandThreads();
    BandThreads(const BandThreads&) = delete;
    BandThreads& operator=(const BandThreads&) = delete;

    // Runs job(0) to job(count - 1), each once, on this thread and on
    // helpers, and returns when all are done; at once for no bands.
    void Run(int count, const std::function<void(int)>& job);

private:
    struct Call {
        const std::function<void(int)>& job;
        int count;
        int next = 0;
        int finished = 0;
    };

    // The next band of a call that has bands left, under the lock; false when
    // none has.
    bool TakeBand(Call*& call, int& band);
    void Help();
    void StartHelpers(int wanted);

    const int capacity_;
    std::mutex mutex_;
    std::condition_variable work_;      // helpers wait here for bands
    std::condition_variable finished_;  // callers wait here for their bands
    std::vector<Call*> calls_;
    std::vector<std::thread> helpers_;
    bool startFailed_ = false;
    bool stopping_ = false;
};

}  // namespace velumo_frames

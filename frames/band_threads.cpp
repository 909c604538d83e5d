#include "band_threads.h"

#include <algorithm>
#include <exception>

namespace velumo_frames {

BandThreads::BandThreads(int capacity) : capacity_(std::max(capacity, 1)) {}

BandThreads::~BandThreads() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

// A call with no bands queues nothing: the helpers would otherwise keep it
// after it returned.
void BandThreads::Run(int count, const std::function<void(int)>& job) {
    if (count <= 0) return;
    Call call{job, count};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        StartHelpers(count - 1);
        calls_.push_back(&call);
    }
    work_.notify_all();

    std::unique_lock<std::mutex> lock(mutex_);
    // The caller takes its own call's bands only, so that it returns as
    // soon as they are done.
    while (call.next < call.count) {
        const int band = call.next++;
        if (call.next == call.count) std::erase(calls_, &call);
        lock.unlock();
        job(band);
        lock.lock();
        ++call.finished;
    }
    finished_.wait(lock, [&] { return call.finished == call.count; });
}

bool BandThreads::TakeBand(Call*& call, int& band) {
    if (calls_.empty()) return false;
    call = calls_.front();
    band = call->next++;
    if (call->next == call->count) calls_.erase(calls_.begin());
    return true;
}

void BandThreads::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Call* call = nullptr;
        int band = 0;
        work_.wait(lock, [&] { return stopping_ || TakeBand(call, band); });
        if (call == nullptr) return;
        lock.unlock();
        call->job(band);
        lock.lock();
        if (++call->finished == call->count) finished_.notify_all();
    }
}

void BandThreads::StartHelpers(int wanted) {
    const int most = std::min(wanted, capacity_ - 1);
    while (!startFailed_ && static_cast<int>(helpers_.size()) < most) {
        try {
            helpers_.emplace_back([this] { Help(); });
        } catch (const std::exception&) {
            startFailed_ = true;
        }
    }
}

}  // namespace velumo_frames

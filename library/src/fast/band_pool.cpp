#include "band_pool.h"

#include "thread_count.h"

#include <cstdlib>
#include <new>
#include <system_error>

namespace velumo {

// One call's bands: the caller has claimed [0, front), helpers [back, bands).
struct BandPool::Job {
    BandWork& work;
    int32_t bands;
    int32_t front = 1;
    int32_t back;
    int32_t done = 0;
    Job* next = nullptr;

    Job(BandWork& work, int32_t bands) : work(work), bands(bands), back(bands) {}
    bool BandLeft() const { return front < back; }
};

class BandPool::Claims final : public BandWork::FrontClaims {
public:
    Claims(BandPool& pool, Job& job) : pool_(pool), job_(job) {}
    bool ClaimNext() override {
        const std::lock_guard<std::mutex> lock(pool_.mutex_);
        if (!job_.BandLeft()) return false;
        ++job_.front;
        return true;
    }

private:
    BandPool& pool_;
    Job& job_;
};

namespace {
// The pool whose Busy the calling thread holds, if any.
thread_local const BandPool* busyIn = nullptr;
}  // namespace

BandPool::Busy::Busy(BandPool& pool) : pool_(pool) {
    pool_.Enter();
    busyIn = &pool_;
}

BandPool::Busy::~Busy() {
    busyIn = nullptr;
    pool_.Exit();
}

// Called without the mutex.
void BandPool::Enter() {
    if (busyIn == this) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++working_;
}

void BandPool::Exit() {
    if (busyIn == this) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        --working_;
    }
    // The thread given back may let a helper join.
    work_.notify_one();
}

BandPool::BandPool(int32_t threads) : threads_(threads < 1 ? 1 : threads) {}

BandPool::~BandPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (int32_t i = 0; i < started_; ++i) helpers_[i].join();
}

int32_t BandPool::started() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

// Called with the mutex held. A helper that cannot be started (no memory,
// no threads left) leaves the pool with fewer; the callers' own threads
// still run every band.
void BandPool::StartHelpers() {
    startTried_ = true;
    const int32_t wanted = threads_ - 1;
    helpers_.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(wanted)]);
    if (!helpers_) return;
    for (; started_ < wanted; ++started_) {
        try {
            helpers_[started_] = std::thread([this] { Help(); });
        } catch (const std::system_error&) {
            return;
        } catch (const std::bad_alloc&) {
            return;
        }
    }
}

BandPool::Job* BandPool::JobWithBandLeft() const {
    for (Job* job = jobs_; job != nullptr; job = job->next) {
        if (job->BandLeft()) return job;
    }
    return nullptr;
}

void BandPool::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] {
            return stopping_ || (working_ < threads_ && JobWithBandLeft() != nullptr);
        });
        if (stopping_) return;
        Job& job = *JobWithBandLeft();
        const int32_t band = --job.back;
        ++working_;
        lock.unlock();
        job.work.RunBand(band);
        lock.lock();
        --working_;
        if (++job.done == job.bands) finished_.notify_all();
        // The thread given back may let another helper join.
        work_.notify_one();
    }
}

void BandPool::Leave(Job& job) {
    Job** link = &jobs_;
    while (*link != &job) link = &(*link)->next;
    *link = job.next;
}

void BandPool::Run(int32_t bands, BandWork& work) {
    Job job(work, bands);
    Enter();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!startTried_) StartHelpers();
        job.next = jobs_;
        jobs_ = &job;
    }
    work_.notify_all();

    Claims claims(*this, job);
    work.RunFront(claims);
    Exit();

    std::unique_lock<std::mutex> lock(mutex_);
    job.done += job.front;
    finished_.wait(lock, [&] { return job.done == job.bands; });
    Leave(job);
}

BandPool* ProcessBandPool() {
    static BandPool* const pool = [] {
        const int32_t threads = ThreadsFromSetting(std::getenv("VELUMO_THREADS"));
        return threads > 1 ? new (std::nothrow) BandPool(threads) : nullptr;
    }();
    return pool;
}

}  // namespace velumo

#include "band_pool.h"

#include "portability.h"
#include "thread_count.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

namespace velumo {
namespace {

// Rows a stream is granted at a time: few enough that a helper finds most
// of a held-up stream's range still to take.
constexpr int32_t kRowsPerGrant = 8;

// The pool whose Busy the calling thread holds, if any.
thread_local const BandPool* busyIn = nullptr;

}  // namespace

// One call's streams. A stream's range runs from the rows it has been
// granted (`next`) to its end; a helper moves the end of another's range up
// to the half it takes. Everything here is guarded by the pool's mutex.
// How a call's rows are handed out: no helper starts a range of fewer than
// `fewestRows`, a stream is granted `grantRows` at a time, and a stream that
// a helper takes rows from keeps at least `keptRows` not yet granted.
struct BandPool::Sharing {
    int32_t fewestRows;
    int32_t grantRows;
    int32_t keptRows;

    // Whether a helper may take the upper half of `left` rows not yet
    // granted (the larger half, when they are odd).
    bool Divides(int32_t left) const { return (left + 1) / 2 >= fewestRows && left / 2 >= keptRows; }
};

struct BandPool::Job {
    struct Range {
        int32_t next = 0;
        int32_t end = 0;
        bool running = false;
    };

    Job(RowWork& work, int32_t rows, Sharing sharing, int32_t streams)
        : work(work), sharing(sharing), streams(streams) {
        ranges[0] = Range{0, rows, true};
    }

    // The running stream with the most rows not yet granted, when the
    // sharing lets a helper take half of them; otherwise -1.
    int32_t Victim() const {
        int32_t victim = -1;
        int32_t most = 0;
        for (int32_t stream = 0; stream < streams; ++stream) {
            const Range& range = ranges[stream];
            const int32_t left = range.end - range.next;
            if (range.running && left > most && sharing.Divides(left)) {
                victim = stream;
                most = left;
            }
        }
        return victim;
    }
    int32_t FreeStream() const {
        for (int32_t stream = 0; stream < streams; ++stream) {
            if (!ranges[stream].running) return stream;
        }
        return -1;
    }
    bool Joinable() const { return FreeStream() >= 0 && Victim() >= 0; }

    // Gives the lower half of the victim's rows to a new stream.
    int32_t Split() {
        Range& victim = ranges[Victim()];
        const int32_t stream = FreeStream();
        const int32_t middle = victim.next + (victim.end - victim.next) / 2;
        ranges[stream] = Range{middle, victim.end, true};
        victim.end = middle;
        ++running;
        return stream;
    }

    RowWork& work;
    const Sharing sharing;
    const int32_t streams;
    Range ranges[kMaxStreams];
    int32_t running = 1;  // the caller's stream
    Job* next = nullptr;
};

class BandPool::Grant final : public RowWork::Rows {
public:
    Grant(BandPool& pool, Job& job, int32_t stream) : pool_(pool), job_(job), stream_(stream) {}
    int32_t More() override {
        const std::lock_guard<std::mutex> lock(pool_.mutex_);
        Job::Range& range = job_.ranges[stream_];
        range.next = std::min(range.end, range.next + job_.sharing.grantRows);
        return range.next;
    }

private:
    BandPool& pool_;
    Job& job_;
    int32_t stream_;
};

BandPool::Busy::Busy(BandPool& pool) : pool_(pool) { pool_.MarkBusy(); }

BandPool::Busy::~Busy() { pool_.UnmarkBusy(); }

void BandPool::MarkBusy() {
    Enter();
    busyIn = this;
}

void BandPool::UnmarkBusy() {
    busyIn = nullptr;
    Exit();
}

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

BandPool::BandPool(int32_t capacity, int32_t threads)
    : capacity_(std::clamp(capacity, 1, kMaxStreams)), threads_(std::clamp(threads, 1, capacity_)) {}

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
// no threads left) leaves the pool with fewer for good; the callers' own
// threads still stream every row.
void BandPool::StartHelpers() {
    const int32_t wanted = std::min(asked_, capacity_ - 1);
    if (!kThreadsCanStart || startFailed_ || started_ >= wanted) return;
    if (!helpers_) {
        helpers_.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(capacity_ - 1)]);
        if (!helpers_) {
            startFailed_ = true;
            return;
        }
    }
    for (; started_ < wanted; ++started_) {
        try {
            helpers_[started_] = std::thread([this] { Help(); });
        } catch (const std::system_error&) {
            startFailed_ = true;
            return;
        } catch (const std::bad_alloc&) {
            startFailed_ = true;
            return;
        }
    }
}

BandPool::Job* BandPool::JobToJoin() const {
    for (Job* job = jobs_; job != nullptr; job = job->next) {
        if (job->Joinable()) return job;
    }
    return nullptr;
}

void BandPool::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] {
            return stopping_ || (working_ < capacity_ && JobToJoin() != nullptr);
        });
        if (stopping_) return;
        Job& job = *JobToJoin();
        const int32_t stream = job.Split();
        const int32_t first = job.ranges[stream].next;
        ++working_;
        lock.unlock();
        Grant grant(*this, job, stream);
        job.work.Stream(stream, first, grant);
        lock.lock();
        --working_;
        job.ranges[stream].running = false;
        if (--job.running == 0) finished_.notify_all();
        // The thread given back may let another helper join.
        work_.notify_one();
    }
}

void BandPool::Leave(Job& job) {
    Job** link = &jobs_;
    while (*link != &job) link = &(*link)->next;
    *link = job.next;
}

void BandPool::Run(int32_t rows, int32_t fewestRows, int32_t streams, RowWork& work) {
    const int32_t fewest = std::max(fewestRows, 1);
    Run(rows, Sharing{fewest, kRowsPerGrant, fewest}, streams, work);
}

namespace {

// Tasks as rows of their own: a stream runs each row it is granted.
class TaskWork final : public RowWork {
public:
    explicit TaskWork(const std::function<void(int32_t)>& run) : run_(run) {}
    void Stream(int32_t, int32_t first, Rows& rows) override {
        int32_t task = first;
        for (int32_t end = rows.More(); task < end; end = rows.More()) {
            for (; task < end; ++task) run_(task);
        }
    }

private:
    const std::function<void(int32_t)>& run_;
};

}  // namespace

void BandPool::RunTasks(int32_t tasks, int32_t streams, const std::function<void(int32_t)>& run) {
    if (tasks <= 0) return;
    TaskWork work(run);
    Run(tasks, Sharing{1, 1, 0}, std::min(streams, tasks), work);
}

void BandPool::Run(int32_t rows, Sharing sharing, int32_t streams, RowWork& work) {
    Job job(work, rows, sharing, std::clamp(streams, 1, capacity_));
    Enter();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        asked_ += job.streams - 1;
        StartHelpers();
        job.next = jobs_;
        jobs_ = &job;
    }
    work_.notify_all();

    Grant grant(*this, job, 0);
    work.Stream(0, 0, grant);
    Exit();

    std::unique_lock<std::mutex> lock(mutex_);
    job.ranges[0].running = false;
    --job.running;
    finished_.wait(lock, [&] { return job.running == 0; });
    asked_ -= job.streams - 1;
    Leave(job);
}

namespace {

// VELUMO_THREADS, read once.
struct ProcessThreads {
    std::optional<int32_t> setting = ThreadsSetting(std::getenv("VELUMO_THREADS"));
    int32_t usable = std::min(UsableCpus(), kMaxThreads);
};

const ProcessThreads& OfProcess() {
    static const ProcessThreads threads;
    return threads;
}

}  // namespace

BandPool* SharedBandPool() {
    static BandPool* const pool = [] {
        const ProcessThreads& process = OfProcess();
        const int32_t perCall = process.setting.value_or(1);
        return new (std::nothrow) BandPool(std::max(process.usable, perCall), perCall);
    }();
    return pool;
}

BandPool* ProcessBandPool() {
    BandPool* pool = SharedBandPool();
    return pool != nullptr && pool->threads() > 1 ? pool : nullptr;
}

int32_t DefaultCallThreads() {
    const ProcessThreads& process = OfProcess();
    return process.setting.value_or(process.usable);
}

void RunOnHelperThreads(int32_t tasks, int32_t threads, const std::function<void(int32_t)>& run) {
    const int32_t streams = threads == kThreadsDefault ? DefaultCallThreads() : threads;
    BandPool* pool = streams > 1 && tasks > 1 ? SharedBandPool() : nullptr;
    if (pool != nullptr) {
        pool->RunTasks(tasks, streams, run);
        return;
    }
    for (int32_t task = 0; task < tasks; ++task) run(task);
}

WorkingThread::WorkingThread() : pool_(SharedBandPool()) {
    if (pool_ != nullptr) pool_->MarkBusy();
}

WorkingThread::~WorkingThread() {
    if (pool_ != nullptr) pool_->UnmarkBusy();
}

}  // namespace velumo

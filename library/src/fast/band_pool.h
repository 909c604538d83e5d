// Threads that share the rows of one call. The caller's thread streams the
// rows from the top; a helper that joins takes the lower half of the
// largest range that a stream still has ahead of it and streams that, and
// takes another half when it is done. So a call that gets no helper (all
// busy, none started) streams its rows once, as an undivided call does;
// each helper costs one restart of a stream; and a stream held up by other
// work on its core has the rest of its range taken from it. Every row gives
// the same bytes whoever streams it, so only the time depends on who helps.
//
// `capacity` counts the callers too: helpers join only while fewer than
// `capacity` threads are retouching, so that several callers retouching at
// once are not oversubscribed, and helpers go to the calls still running
// once the others are done. Each call says how many streams it runs at
// most, and helpers are started as calls ask for them: as many as the calls
// running at once could use together, never more than `capacity` - 1.
#pragma once

#include "velumo_core.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velumo {

inline constexpr int32_t kMaxStreams = 64;

// What a call hands to the pool.
class RowWork {
public:
    // Hands a stream its rows a few at a time.
    class Rows {
    public:
        // The end of the rows that the stream may run through now; the end
        // it already had when its range is done.
        virtual int32_t More() = 0;

    protected:
        ~Rows() = default;
    };

    // Streams rows from `first` for as long as `rows` gives more, with the
    // working memory of `stream` (below kMaxStreams, one stream at a time).
    virtual void Stream(int32_t stream, int32_t first, Rows& rows) = 0;

protected:
    ~RowWork() = default;
};

class BandPool {
public:
    // A pool whose calls use every one of its threads.
    explicit BandPool(int32_t threads) : BandPool(threads, threads) {}
    // A pool of `capacity` threads whose calls use `threads` of them when
    // they do not say how many.
    BandPool(int32_t capacity, int32_t threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int32_t threads() const { return threads_; }
    int32_t capacity() const { return capacity_; }
    // Streams rows 0 to `rows` - 1 of `work` on this thread and on helpers,
    // none of which starts a range of fewer than `fewestRows` rows, and
    // returns when all are done. At most `streams` (and capacity()) streams
    // run at once.
    void Run(int32_t rows, int32_t fewestRows, int32_t streams, RowWork& work);
    // Runs run(0) to run(tasks - 1), each once, on this thread and on
    // helpers, at most `streams` at once. Tasks are handed out one at a
    // time, and a helper may take the last one not yet begun.
    void RunTasks(int32_t tasks, int32_t streams, const std::function<void(int32_t)>& run);
    // Helpers running now; fewer than asked for when some could not start.
    int32_t started();

    // While it lives, the creating thread counts as retouching, in calls and
    // between them: a batch worker holds one for each picture it reads,
    // retouches and writes, so that helpers join calls only while fewer
    // pictures are in progress than the pool has threads.
    class Busy {
    public:
        explicit Busy(BandPool& pool);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        BandPool& pool_;
    };

private:
    struct Job;
    struct Sharing;
    class Grant;

    void Run(int32_t rows, Sharing sharing, int32_t streams, RowWork& work);

    // Starts helpers until as many run as the calls running now ask for.
    void StartHelpers();
    void Help();
    Job* JobToJoin() const;
    void Leave(Job& job);
    // Counts the calling thread as retouching, unless a Busy already does.
    void Enter();
    void Exit();
    // What a Busy (or a WorkingThread on the shared pool) does.
    void MarkBusy();
    void UnmarkBusy();
    friend class WorkingThread;

    const int32_t capacity_;
    const int32_t threads_;
    std::mutex mutex_;
    std::condition_variable work_;      // helpers wait here for rows
    std::condition_variable finished_;  // callers wait here for their streams
    Job* jobs_ = nullptr;               // calls with streams running
    int32_t working_ = 0;               // callers and helpers retouching
    int32_t asked_ = 0;                 // helpers the running calls could use
    std::unique_ptr<std::thread[]> helpers_;
    int32_t started_ = 0;
    bool startFailed_ = false;
    bool stopping_ = false;
};

// The one pool that every call of the process shares, on as many threads as
// the process may use (or as VELUMO_THREADS names, when that is more); its
// calls use VELUMO_THREADS threads when they do not say, 1 when it is unset.
// The variable is read once, when the pool is first asked for. The pool
// lives until the process ends: stopping helpers while a library is
// unloaded could wait forever. Null when it cannot be had: calls then run
// on their callers' threads alone.
BandPool* SharedBandPool();

// The shared pool, or null when VELUMO_THREADS asks for one thread per call
// (the default), so that such calls start no threads.
BandPool* ProcessBandPool();

}  // namespace velumo

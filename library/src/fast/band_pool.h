// Threads that share the rows of one call. A call divides its rows into
// bands; its own thread streams them from the top, one band after another
// without restarting, while helpers take single bands from the bottom up.
// Every band gives the same bytes whoever runs it, so how many helpers join
// (none, when all are busy or none could be started) changes only the time.
//
// `threads` counts the callers too: helpers join only while fewer than
// `threads` threads are retouching, so that several callers retouching at
// once (a batch with one picture per worker) are not oversubscribed, and
// helpers go to the pictures still running when the others are done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace velumo {

// What a call hands to the pool.
class BandWork {
public:
    // Lets the caller's stream go on into the next band, or refuses when a
    // helper has taken it.
    class FrontClaims {
    public:
        virtual bool ClaimNext() = 0;

    protected:
        ~FrontClaims() = default;
    };

    // The caller's stream: band 0, then every band that `claims` grants.
    virtual void RunFront(FrontClaims& claims) = 0;
    // One band on its own, on a helper.
    virtual void RunBand(int32_t band) = 0;

protected:
    ~BandWork() = default;
};

class BandPool {
public:
    // Helpers are started at the first call that can use them.
    explicit BandPool(int32_t threads);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    int32_t threads() const { return threads_; }
    // Runs every band of `work` and returns when all are done.
    void Run(int32_t bands, BandWork& work);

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
    // Helpers running now; fewer than asked for when some could not start.
    int32_t started();

private:
    struct Job;
    class Claims;

    void StartHelpers();
    void Help();
    Job* JobWithBandLeft() const;
    void Leave(Job& job);
    // Counts the calling thread as retouching, unless a Busy already does.
    void Enter();
    void Exit();

    const int32_t threads_;
    std::mutex mutex_;
    std::condition_variable work_;      // helpers wait here for bands
    std::condition_variable finished_;  // callers wait here for their bands
    Job* jobs_ = nullptr;               // calls with bands not yet done
    int32_t working_ = 0;               // callers and helpers retouching
    std::unique_ptr<std::thread[]> helpers_;
    int32_t started_ = 0;
    bool startTried_ = false;
    bool stopping_ = false;
};

// The pool of the process, sized by VELUMO_THREADS when first asked for; null
// when that is 1, so that calls start no threads. It lives until the process
// ends: stopping helpers while a library is unloaded could wait forever.
BandPool* ProcessBandPool();

}  // namespace velumo

// Threads inside one call: the pool runs every band exactly once whoever
// takes it, keeps its helpers from call to call and shares them between
// callers; VELUMO_THREADS reads as documented; and the bytes of a call
// divided into bands, on any number of threads, are those of one stream.
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "fast/thread_count.h"
#include "retouch.h"
#include "test_rasters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>

#include <filesystem>
#endif

namespace {

using velumo::BandPool;
using velumo::BandWork;

// Counts how often each band runs, which thread ran it, and whether the
// caller's bands form one run from band 0.
class CountingWork final : public BandWork {
public:
    explicit CountingWork(int32_t bands) : runs_(static_cast<std::size_t>(bands)) {}

    void RunFront(FrontClaims& claims) override {
        int32_t band = 0;
        do Record(band++); while (claims.ClaimNext());
        frontBands_ = band;
    }
    void RunBand(int32_t band) override {
        Record(band);
        const std::lock_guard<std::mutex> lock(mutex_);
        helpers_.insert(std::this_thread::get_id());
    }

    testing::AssertionResult EveryBandRanOnce() const {
        for (std::size_t band = 0; band < runs_.size(); ++band) {
            if (runs_[band] != 1) {
                return testing::AssertionFailure()
                       << "band " << band << " ran " << runs_[band].load() << " times";
            }
        }
        return testing::AssertionSuccess();
    }
    int32_t frontBands() const { return frontBands_; }
    const std::set<std::thread::id>& helpers() const { return helpers_; }

private:
    void Record(int32_t band) {
        ++runs_[static_cast<std::size_t>(band)];
        // Long enough for helpers to wake up and take bands of their own.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    std::vector<std::atomic<int>> runs_;
    int32_t frontBands_ = 0;
    std::mutex mutex_;
    std::set<std::thread::id> helpers_;
};

TEST(BandPool, EveryBandRunsOnceAndTheCallerTakesTheFirst) {
    for (int32_t threads : {1, 2, 3, 8}) {
        BandPool pool(threads);
        for (int32_t bands : {1, 2, 5, 16, 40}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << bands << " bands");
            CountingWork work(bands);
            pool.Run(bands, work);
            EXPECT_TRUE(work.EveryBandRanOnce());
            EXPECT_GE(work.frontBands(), 1);
            EXPECT_LE(static_cast<int32_t>(work.helpers().size()), threads - 1);
        }
    }
}

TEST(BandPool, HelpersAreStartedOnceAndReused) {
    BandPool pool(4);
    EXPECT_EQ(pool.started(), 0) << "no helper before the first call";
    std::set<std::thread::id> helpers;
    for (int call = 0; call < 20; ++call) {
        CountingWork work(12);
        pool.Run(12, work);
        ASSERT_TRUE(work.EveryBandRanOnce());
        helpers.insert(work.helpers().begin(), work.helpers().end());
    }
    EXPECT_EQ(pool.started(), 3);
    EXPECT_LE(helpers.size(), 3u);
    EXPECT_GE(helpers.size(), 1u) << "helpers took no band in 20 calls of 12 bands";
}

// Callers at once on one pool, more than it has threads: each call still
// runs all its bands, on its own thread when no helper is free.
TEST(BandPool, CallersAtOnceShareThePool) {
    BandPool pool(3);
    std::atomic<int> complete{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller) {
        callers.emplace_back([&] {
            for (int call = 0; call < 10; ++call) {
                CountingWork work(7);
                pool.Run(7, work);
                if (work.EveryBandRanOnce()) ++complete;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(complete.load(), 60);
}

// A batch with as many pictures in progress as the pool has threads gets no
// helper; once the other workers are done, helpers join again.
TEST(BandPool, BusyWorkersLeaveNoRoomForHelpers) {
    BandPool pool(3);
    std::atomic<bool> done{false};
    std::atomic<int> busy{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 2; ++worker) {
        workers.emplace_back([&] {
            const BandPool::Busy picture(pool);
            ++busy;
            while (!done) std::this_thread::yield();
        });
    }
    while (busy < 2) std::this_thread::yield();
    {
        const BandPool::Busy picture(pool);
        CountingWork work(12);
        pool.Run(12, work);
        EXPECT_TRUE(work.EveryBandRanOnce());
        EXPECT_EQ(work.frontBands(), 12);
        EXPECT_TRUE(work.helpers().empty());
    }
    done = true;
    for (std::thread& worker : workers) worker.join();
    std::set<std::thread::id> helpers;
    for (int call = 0; call < 20 && helpers.empty(); ++call) {
        CountingWork work(12);
        pool.Run(12, work);
        ASSERT_TRUE(work.EveryBandRanOnce());
        helpers = work.helpers();
    }
    EXPECT_FALSE(helpers.empty());
}

TEST(ThreadSetting, ReadsLikeTheDocumentedVariable) {
    const int32_t cpus = std::min(velumo::UsableCpus(), velumo::kMaxThreads);
    struct Case {
        const char* value;
        int32_t threads;
    };
    const Case cases[] = {
        {nullptr, 1}, {"", 1},       {"1", 1},       {"4", 4},    {"16", 16},
        {"0", cpus},  {"auto", cpus}, {"1000", velumo::kMaxThreads},
        {"-2", 1},    {"two", 1},    {"4x", 1},      {"AUTO", 1}, {"99999999999999999999", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velumo::ThreadsFromSetting(c.value), c.threads)
            << (c.value == nullptr ? "unset" : c.value);
    }
}

Status InBands(BandPool* pool, int32_t bands, const OwnedRaster& source, OwnedRaster& destination,
               int32_t smooth, int32_t method, int32_t whiten) {
    return velumo::RetouchInBands(velumo::ActiveKernels(), velumo::WorkingPages::Huge, pool, bands,
                                  source.get(), destination.get(), smooth, method, whiten);
}

#if defined(__linux__)
// The CPUs of the affinity mask count, not those of the machine.
TEST(ThreadSetting, AutoFollowsTheAffinityMask) {
    int32_t seen = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) seen = velumo::UsableCpus();
    });
    pinned.join();
    EXPECT_EQ(seen, 1);
}

int ThreadsOfProcess() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// The process pool follows VELUMO_THREADS (ctest runs this program with
// and without it); with the default a call starts no thread.
TEST(ThreadSetting, EntryPointStartsThreadsOnlyWhenAsked) {
    const int32_t threads = velumo::ThreadsFromSetting(std::getenv("VELUMO_THREADS"));
    OwnedRaster source(1200, 900, 3);
    source.FillPhotoLike(4);
    OwnedRaster destination(1200, 900, 3), single(1200, 900, 3);
    const int before = ThreadsOfProcess();
    ASSERT_EQ(Velumo(source.get(), destination.get(), 8, WhitenLogCurve, 5), StatusOk);
    ASSERT_EQ(InBands(nullptr, 1, source, single, 8, WhitenLogCurve, 5), StatusOk);
    EXPECT_TRUE(SameSamples(single, destination));
    BandPool* pool = velumo::ProcessBandPool();
    if (threads == 1) {
        EXPECT_EQ(pool, nullptr);
        EXPECT_EQ(ThreadsOfProcess(), before);
    } else {
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->threads(), threads);
        EXPECT_EQ(pool->started(), threads - 1);
    }
}
#endif

struct Levels {
    int32_t smooth, method, whiten;
};

// All 200 combinations; under the sanitizers, which look for races and
// stray accesses rather than for rounding, every ninth of them.
std::vector<Levels> LevelCombinations() {
    std::vector<Levels> all;
    for (int32_t smooth = 1; smooth <= 10; ++smooth) {
        for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
            for (int32_t whiten = 1; whiten <= 10; ++whiten) all.push_back({smooth, method, whiten});
        }
    }
    if (!SanitizedBuild()) return all;
    std::vector<Levels> some;
    for (std::size_t i = 0; i < all.size(); i += 9) some.push_back(all[i]);
    return some;
}

Status InBands(BandPool* pool, int32_t bands, const OwnedRaster& source, OwnedRaster& destination,
               Levels levels) {
    return InBands(pool, bands, source, destination, levels.smooth, levels.method, levels.whiten);
}

// One stream's results for every level combination, once per picture.
class OneStream {
public:
    OneStream(PictureSize size, uint32_t seed, std::vector<Levels> combinations)
        : source_(size.width, size.height, 3, 3), combinations_(std::move(combinations)) {
        source_.FillPhotoLike(seed);
        for (Levels levels : combinations_) {
            results_.emplace_back(size.width, size.height, 3, 5);
            EXPECT_EQ(InBands(nullptr, 1, source_, results_.back(), levels), StatusOk);
        }
    }

    // The same calls in `bands` bands.
    void ExpectSameInBands(BandPool* pool, int32_t bands) const {
        for (std::size_t i = 0; i < combinations_.size(); ++i) {
            const Levels levels = combinations_[i];
            SCOPED_TRACE(testing::Message() << "levels " << levels.smooth << "/"
                                            << levels.method << "/" << levels.whiten);
            OwnedRaster banded(source_.get()->width, source_.get()->height, 3, 5);
            ASSERT_EQ(InBands(pool, bands, source_, banded, levels), StatusOk);
            ASSERT_TRUE(SameSamples(results_[i], banded));
            ASSERT_TRUE(TailsIntact(banded));
        }
    }

private:
    OwnedRaster source_;
    std::vector<Levels> combinations_;
    std::vector<OwnedRaster> results_;
};

// Bands of 1 to 4 rows against a smoothing reach of 6 rows and a mask reach
// of 1 to 6; a picture lower than its band count; and bands of a few
// dozen rows.
const PictureSize kBandedSizes[] = {{67, 53}, {40, 300}, {150, 7}, {97, 181}};

// Every band on its own, one after another on the caller's thread.
TEST(BandedRetouch, BandsOneAfterAnotherGiveOneStreamsBytes) {
    uint32_t seed = 30;
    for (PictureSize size : kBandedSizes) {
        const OneStream expected(size, seed++, LevelCombinations());
        for (int32_t bands : {2, 3, 16, 50}) {
            SCOPED_TRACE(testing::Message() << Describe(size) << " in " << bands << " bands");
            expected.ExpectSameInBands(nullptr, bands);
        }
    }
}

TEST(BandedRetouch, EveryThreadCountGivesOneStreamsBytes) {
    uint32_t seed = 60;
    for (PictureSize size : kBandedSizes) {
        const OneStream expected(size, seed++, LevelCombinations());
        for (int32_t threads = 1; threads <= 16; ++threads) {
            SCOPED_TRACE(testing::Message() << Describe(size) << " on " << threads << " threads");
            BandPool pool(threads);
            expected.ExpectSameInBands(&pool, threads);
        }
    }
}

// Bands chosen from the picture and the pool, at sizes where they are a
// few hundred rows high.
TEST(BandedRetouch, ChosenBandsOnLargePicturesGiveOneStreamsBytes) {
    const std::vector<PictureSize> sizes = SanitizedBuild()
                                               ? std::vector<PictureSize>{{700, 460}}
                                               : std::vector<PictureSize>{{1283, 811}, {1920, 1080}};
    BandPool pool(6);
    for (PictureSize size : sizes) {
        SCOPED_TRACE(Describe(size));
        const OneStream expected(size, 90, {{8, WhitenLogCurve, 5}, {2, WhitenColourBalance, 9}});
        expected.ExpectSameInBands(&pool, 0);
    }
}

}  // namespace

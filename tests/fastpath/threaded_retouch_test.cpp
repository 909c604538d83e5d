// Threads inside one call: the pool streams every row exactly once whoever
// takes it, keeps its helpers from call to call and shares them between
// callers; VELUMO_THREADS reads as documented; and the bytes of a call
// divided into bands, on any number of threads, are those of one stream.
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "fast/thread_count.h"
#include "retouch.h"
#include "test_rasters.h"
#include "velumo_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
using velumo::RowWork;

// Counts how often each row is streamed and which threads streamed, and
// notes two streams at once on one stream's memory.
class CountingWork final : public RowWork {
public:
    // With awaitHelper, the stream from the top holds its second row until
    // another stream has begun (for at most a few seconds), so that a test
    // of helpers joining does not hang on how fast they wake up.
    explicit CountingWork(int32_t rows, bool awaitHelper = false)
        : runs_(static_cast<std::size_t>(rows)), awaitHelper_(awaitHelper) {}

    void Stream(int32_t stream, int32_t first, Rows& rows) override {
        ++streamsBegun_;
        if (inUse_[stream].exchange(true)) sharedMemory_ = true;
        for (int32_t seen = highestStream_; seen < stream;) {
            if (highestStream_.compare_exchange_weak(seen, stream)) break;
        }
        if (first == 0) topStreamedBy_ = std::this_thread::get_id();
        int32_t y = first;
        for (int32_t end = rows.More(); y < end; end = rows.More()) {
            for (; y < end; ++y) {
                if (y == 1 && first == 0 && awaitHelper_) AwaitAnotherStream();
                ++runs_[static_cast<std::size_t>(y)];
                // Long enough for helpers to wake up and take rows.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        inUse_[stream] = false;
        const std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
    }

    testing::AssertionResult EveryRowOnce() const {
        if (sharedMemory_) return testing::AssertionFailure() << "two streams on one memory";
        for (std::size_t y = 0; y < runs_.size(); ++y) {
            if (runs_[y] != 1) {
                return testing::AssertionFailure()
                       << "row " << y << " streamed " << runs_[y].load() << " times";
            }
        }
        return testing::AssertionSuccess();
    }
    // Threads other than this one that streamed rows.
    std::set<std::thread::id> Helpers() const {
        std::set<std::thread::id> helpers = threads_;
        helpers.erase(std::this_thread::get_id());
        return helpers;
    }
    std::thread::id topStreamedBy() const { return topStreamedBy_; }
    int32_t highestStream() const { return highestStream_; }

private:
    void AwaitAnotherStream() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (streamsBegun_ < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::atomic<int>> runs_;
    const bool awaitHelper_;
    std::atomic<int> streamsBegun_{0};
    std::atomic<bool> inUse_[velumo::kMaxStreams] = {};
    std::atomic<bool> sharedMemory_{false};
    std::atomic<int32_t> highestStream_{0};
    std::thread::id topStreamedBy_;
    std::mutex mutex_;
    std::set<std::thread::id> threads_;
};

TEST(BandPool, EveryRowIsStreamedOnceAndTheCallerStartsAtTheTop) {
    for (int32_t threads : {1, 2, 3, 8}) {
        BandPool pool(threads);
        for (int32_t rows : {1, 2, 5, 40, 300}) {
            for (int32_t fewest : {1, 16}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << rows
                                                << " rows, ranges from " << fewest);
                CountingWork work(rows);
                pool.Run(rows, fewest, threads, work);
                EXPECT_TRUE(work.EveryRowOnce());
                EXPECT_EQ(work.topStreamedBy(), std::this_thread::get_id());
                EXPECT_LE(static_cast<int32_t>(work.Helpers().size()), threads - 1);
                EXPECT_LT(work.highestStream(), threads);
            }
        }
    }
}

// A call that can afford the memory of two streams runs no more at once.
TEST(BandPool, StreamsStayWithinTheCallsLimit) {
    BandPool pool(8);
    for (int call = 0; call < 10; ++call) {
        CountingWork work(300);
        pool.Run(300, 1, 2, work);
        ASSERT_TRUE(work.EveryRowOnce());
        EXPECT_LE(work.highestStream(), 1);
    }
}

TEST(BandPool, HelpersAreStartedOnceAndReused) {
    BandPool pool(4);
    EXPECT_EQ(pool.started(), 0) << "no helper before the first call";
    std::set<std::thread::id> helpers;
    for (int call = 0; call < 20; ++call) {
        CountingWork work(100, /*awaitHelper=*/true);
        pool.Run(100, 8, 4, work);
        ASSERT_TRUE(work.EveryRowOnce());
        const std::set<std::thread::id> these = work.Helpers();
        helpers.insert(these.begin(), these.end());
    }
    EXPECT_EQ(pool.started(), 3);
    EXPECT_LE(helpers.size(), 3u);
    EXPECT_GE(helpers.size(), 1u) << "helpers took no rows in 20 calls of 100 rows";
}

// Callers at once on one pool, more than it has threads: each call still
// streams all its rows, on its own thread when no helper is free.
TEST(BandPool, CallersAtOnceShareThePool) {
    BandPool pool(3);
    std::atomic<int> complete{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller) {
        callers.emplace_back([&] {
            for (int call = 0; call < 10; ++call) {
                CountingWork work(60);
                pool.Run(60, 4, 3, work);
                if (work.EveryRowOnce()) ++complete;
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
        CountingWork work(100);
        pool.Run(100, 4, 3, work);
        EXPECT_TRUE(work.EveryRowOnce());
        EXPECT_TRUE(work.Helpers().empty());
    }
    done = true;
    for (std::thread& worker : workers) worker.join();
    std::set<std::thread::id> helpers;
    for (int call = 0; call < 20 && helpers.empty(); ++call) {
        CountingWork work(100, /*awaitHelper=*/true);
        pool.Run(100, 4, 3, work);
        ASSERT_TRUE(work.EveryRowOnce());
        helpers = work.Helpers();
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

// The process pool follows VELUMO_THREADS; with the default a call starts
// no thread. ctest runs this without the variable, with auto, and with 8
// in a process that may start no thread at all, where the call streams on
// its own thread.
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
        EXPECT_LE(pool->started(), threads - 1);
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

    // The same calls with the rows shared as RetouchInBands does.
    void ExpectSameInBands(BandPool* pool, int32_t bandRows) const {
        for (std::size_t i = 0; i < combinations_.size(); ++i) {
            const Levels levels = combinations_[i];
            SCOPED_TRACE(testing::Message() << "levels " << levels.smooth << "/"
                                            << levels.method << "/" << levels.whiten);
            OwnedRaster banded(source_.get()->width, source_.get()->height, 3, 5);
            ASSERT_EQ(InBands(pool, bandRows, source_, banded, levels), StatusOk);
            ASSERT_TRUE(SameSamples(results_[i], banded));
            ASSERT_TRUE(TailsIntact(banded));
        }
    }

private:
    OwnedRaster source_;
    std::vector<Levels> combinations_;
    std::vector<OwnedRaster> results_;
};

// Smoothing reaches 6 rows and the mask 1 to 6: bands of 1 to 5 rows are
// thinner than that, one picture is lower than many bands, and bands of 17
// are not.
const PictureSize kBandedSizes[] = {{67, 53}, {40, 300}, {150, 7}, {97, 181}};

// Every band on its own, one after another on the caller's thread.
TEST(BandedRetouch, BandsOneAfterAnotherGiveOneStreamsBytes) {
    uint32_t seed = 30;
    for (PictureSize size : kBandedSizes) {
        const OneStream expected(size, seed++, LevelCombinations());
        for (int32_t bandRows : {1, 2, 5, 17}) {
            SCOPED_TRACE(testing::Message() << Describe(size) << " in bands of " << bandRows);
            expected.ExpectSameInBands(nullptr, bandRows);
        }
    }
}

// Helpers may take ranges down to a single row.
TEST(BandedRetouch, EveryThreadCountGivesOneStreamsBytes) {
    uint32_t seed = 60;
    for (PictureSize size : kBandedSizes) {
        const OneStream expected(size, seed++, LevelCombinations());
        for (int32_t threads = 1; threads <= 16; ++threads) {
            SCOPED_TRACE(testing::Message() << Describe(size) << " on " << threads << " threads");
            BandPool pool(threads);
            expected.ExpectSameInBands(&pool, 1);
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
    EXPECT_EQ(pool.started(), 5) << "these pictures are large enough to share";
}

// The core's own entry: any thread count, for each call, gives the bytes
// of one thread in every layout; callers at once keep their own counts; and
// the one pool of the process starts only the helpers that calls ask for.
PictureSize SharedSize() { return SanitizedBuild() ? PictureSize{300, 260} : PictureSize{641, 359}; }

Status RetouchOn(int32_t threads, const OwnedRaster& source, OwnedRaster& destination,
                 velumo::PixelLayout layout) {
    return velumo::RetouchPixels(source.get(), destination.get(), layout, 8, WhitenLogCurve, 5,
                                 threads);
}

struct LayoutPicture {
    LayoutPicture(velumo::PixelLayout layout, uint32_t seed)
        : layout(layout), source(Source(layout, seed)), oneThread(source) {
        EXPECT_EQ(RetouchOn(1, source, oneThread, layout), StatusOk);
    }
    static OwnedRaster Source(velumo::PixelLayout layout, uint32_t seed) {
        OwnedRaster bgr(SharedSize().width, SharedSize().height, 3);
        bgr.FillPhotoLike(seed);
        return InLayout(bgr, layout, seed, 4);
    }
    testing::AssertionResult SameOn(int32_t threads) const {
        OwnedRaster destination(source);
        if (RetouchOn(threads, source, destination, layout) != StatusOk) {
            return testing::AssertionFailure() << "refused";
        }
        return SameSamples(oneThread, destination);
    }

    velumo::PixelLayout layout;
    OwnedRaster source;
    OwnedRaster oneThread;
};

TEST(PixelThreads, EveryCountGivesOneThreadsBytes) {
    for (velumo::PixelLayout layout : kLayouts) {
        const LayoutPicture picture(layout, 3);
        for (int32_t threads : {2, 3, 8, 64, 1000, velumo::kThreadsDefault}) {
            EXPECT_TRUE(picture.SameOn(threads)) << Describe(layout) << " on " << threads;
        }
    }
}

TEST(PixelThreads, CallersAtOnceKeepTheirOwnCounts) {
    const LayoutPicture bgrx(velumo::PixelLayout::Bgrx, 5);
    const LayoutPicture rgb(velumo::PixelLayout::Rgb, 6);
    std::atomic<int> same{0};
    std::vector<std::thread> callers;
    const int32_t counts[] = {2, 5, 1, velumo::kThreadsDefault};
    for (int32_t threads : counts) {
        callers.emplace_back([&, threads] {
            for (int call = 0; call < 3; ++call) {
                same += (threads % 2 == 0 ? bgrx : rgb).SameOn(threads) ? 1 : 0;
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(same.load(), 3 * static_cast<int>(std::size(counts)));
}

TEST(PixelThreads, HelpersStartAsCallsAskForThem) {
    BandPool* pool = velumo::SharedBandPool();
    ASSERT_NE(pool, nullptr);
    const int32_t most = pool->capacity() - 1;
    EXPECT_GE(pool->capacity(), std::min(velumo::UsableCpus(), velumo::kMaxThreads));
    const LayoutPicture picture(velumo::PixelLayout::Rgbx, 7);
    const int32_t before = pool->started();
    EXPECT_TRUE(picture.SameOn(3));
    EXPECT_EQ(pool->started(), std::max(before, std::min(2, most)));
    EXPECT_TRUE(picture.SameOn(1000));
    EXPECT_EQ(pool->started(), most);
}

}  // namespace

// Calls on different destinations are independent: sixteen threads retouch
// one shared source at once, each with levels and a destination stride of its
// own, half of them in place on a copy of their own, and every result equals
// the one a lone call gives. The picture is large enough for the library's
// helper threads to join the calls where VELUMO_THREADS allows them.
#include "caller_raster.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

using reference::Image;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 3;

struct Levels {
    int32_t smooth, method, whiten;
};

Levels LevelsOf(int thread) {
    return {LevelMin + thread % LevelMax, thread % 2 == 0 ? WhitenLogCurve : WhitenColourBalance,
            LevelMax - thread % LevelMax};
}

Status Retouch(Raster* source, Raster* destination, Levels levels) {
    return Velumo(source, destination, levels.smooth, levels.method, levels.whiten);
}

// What one thread did: the status and bytes of its last call, and whether
// every call agreed with them.
struct Outcome {
    Status status = StatusOk;
    Image result;
    bool callsAgreed = true;
};

void RunCalls(CallerRaster& shared, int thread, std::latch& start, Outcome& outcome) {
    const Levels levels = LevelsOf(thread);
    const bool inPlace = thread % 4 >= 2;
    const Image original = shared.Samples();
    start.arrive_and_wait();
    for (int call = 0; call < kCallsPerThread; ++call) {
        Status status;
        Image result;
        if (inPlace) {
            CallerRaster own(original, thread % 3);
            status = Retouch(own.get(), own.get(), levels);
            result = own.Samples();
        } else {
            CallerRaster destination(original.width, original.height, 3, thread);
            status = Retouch(shared.get(), destination.get(), levels);
            result = destination.Samples();
        }
        if (call > 0 && (status != outcome.status || result != outcome.result)) {
            outcome.callsAgreed = false;
        }
        outcome.status = status;
        outcome.result = std::move(result);
    }
}

TEST(ConcurrentCalls, SixteenThreadsGiveTheResultsOfLoneCalls) {
    const Image original = PhotoLikeImage(331, 227, 41);
    std::vector<Image> expected;
    for (int thread = 0; thread < kThreads; ++thread) {
        expected.push_back(RunSeparate(original, [&](Raster* source, Raster* destination) {
            return Retouch(source, destination, LevelsOf(thread));
        }));
    }

    CallerRaster shared(original, 1);
    std::vector<Outcome> outcomes(kThreads);
    std::latch start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back(RunCalls, std::ref(shared), thread, std::ref(start),
                                 std::ref(outcomes[thread]));
        }
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(outcomes[thread].status, StatusOk) << "thread " << thread;
        EXPECT_TRUE(outcomes[thread].callsAgreed) << "thread " << thread;
        EXPECT_TRUE(SameSamples(expected[thread], outcomes[thread].result)) << "thread " << thread;
    }
    EXPECT_TRUE(SameSamples(original, shared.Samples())) << "shared source written";
    EXPECT_TRUE(shared.TailsIntact());
}

}  // namespace

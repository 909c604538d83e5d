// Every allocation of every operation that allocates, and of the entry
// point, made to fail in turn: each failure is reported as exhausted memory,
// leaves no block behind, never leaves a caller's variable pointing at freed
// memory, and leaves the destination as the stages before it wrote it.
#include "allocation_script.h"
#include "caller_raster.h"
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "fast/working_block.h"
#include "leak_check.h"
#include "operations.h"
#include "retouch.h"
#include "retouch_stages.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using namespace velumo;
using reference::Image;

namespace {

// The walk relies on the leak checker: it must see a block of the library
// that nothing points to any more. The block's address is kept only in a
// scrambled form until it is freed again.
[[gnu::noinline]] uintptr_t AllocateHidden(uintptr_t scramble) {
    return reinterpret_cast<uintptr_t>(AllocateBytes(48)) ^ scramble;
}

TEST(LeakChecker, SeesABlockNothingPointsTo) {
    if (!LeakCheckerPresent()) GTEST_SKIP() << "this build has no leak checker";
    volatile uintptr_t scramble = 0x5a5a5a5a5a5a5a5a;
    const uintptr_t hidden = AllocateHidden(scramble);
    EXPECT_FALSE(NothingLeaked());
    FreeBytes(reinterpret_cast<void*>(hidden ^ scramble));
    EXPECT_TRUE(NothingLeaked());
}

// Makes the call once to count its allocations, then once per allocation
// with that one failing. Each Call is built fresh for every run; Finish()
// releases what a run created.
template <typename Call>
void WalkEveryAllocation() {
    Call counted;
    const int count = CountAllocations(
        [&] { EXPECT_EQ(counted.Run(), StatusOk) << "the call must succeed when memory suffices"; });
    counted.Finish();
    ASSERT_GT(count, 0);
    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << count << " fails");
        Call call;
        Status status;
        {
            AllocationScript script(n);
            status = call.Run();
            ASSERT_TRUE(script.Refused());
        }
        EXPECT_EQ(status, StatusOutOfMemory);
        call.ExpectLeftAfterFailure(n);
        call.Finish();
        EXPECT_TRUE(NothingLeaked());
    }
}

// A value a caller's variable holds before a call, to tell "untouched" from
// "set to null".
Raster untouchedRecord{};
Raster* const kUntouched = &untouchedRecord;

void DestroyIfCreated(Raster*& raster) {
    if (raster != kUntouched) DestroyRaster(&raster);
}

struct Create {
    Raster* raster = kUntouched;
    Status Run() { return CreateRaster(7, 5, 3, DepthU8, &raster); }
    void ExpectLeftAfterFailure(int) const { EXPECT_EQ(raster, nullptr); }
    void Finish() { DestroyIfCreated(raster); }
};

struct Clone {
    Raster* source = nullptr;
    Raster* copy = kUntouched;
    Clone() { EXPECT_EQ(CreateRaster(6, 4, 1, DepthU8, &source), StatusOk); }
    Status Run() { return CloneRaster(source, &copy); }
    void ExpectLeftAfterFailure(int) const { EXPECT_EQ(copy, nullptr); }
    void Finish() {
        DestroyIfCreated(copy);
        DestroyRaster(&source);
    }
};

// Two allocations per table: a failure in the first two leaves no column
// table and the row output as the caller set it; a later one leaves the
// finished column table and no row table.
struct BorderTables {
    static constexpr int kWidth = 9;
    static constexpr int kMargin = 3;
    Raster* columns = kUntouched;
    Raster* rows = kUntouched;
    Status Run() {
        return BuildBorderIndex(kWidth, 6, kMargin, kMargin, 2, 2, 1, &columns, &rows);
    }
    void ExpectLeftAfterFailure(int n) const {
        if (n <= 2) {
            EXPECT_EQ(columns, nullptr);
            EXPECT_EQ(rows, kUntouched);
            return;
        }
        ASSERT_NE(columns, nullptr);
        ASSERT_NE(columns, kUntouched);
        ASSERT_EQ(columns->width, kWidth + 2 * kMargin);
        const auto* entries = reinterpret_cast<const int32_t*>(columns->data);
        for (int j = 0; j < columns->width; ++j)
            EXPECT_EQ(entries[j], reference::MirrorIndex(j - kMargin, kWidth)) << "entry " << j;
        EXPECT_EQ(rows, nullptr);
    }
    void Finish() {
        DestroyIfCreated(columns);
        DestroyIfCreated(rows);
    }
};

// A filter over caller rasters whose destination must be as it was after any
// failure. In place, source and destination are one raster.
template <typename Filter, int Channels, bool InPlace>
struct FilterRun {
    CallerRaster source{RandomImage(23, 17, Channels, 5), 3};
    CallerRaster destination{RandomImage(23, 17, Channels, 6), 3};
    std::vector<uint8_t> before = Written().Bytes();

    CallerRaster& Written() { return InPlace ? source : destination; }
    Status Run() { return Filter::Apply(source.get(), Written().get()); }
    void ExpectLeftAfterFailure(int) {
        EXPECT_EQ(Written().Bytes(), before) << "destination written";
    }
    void Finish() {}
};

struct Smoothing {
    static Status Apply(Raster* source, Raster* destination) {
        return LocalStatisticsSmooth(source, destination, 3, 55);
    }
};
struct Sharpening {
    static Status Apply(Raster* source, Raster* destination) {
        return DiagonalSharpen(source, destination);
    }
};
struct Curves {
    static Status Apply(Raster* source, Raster* destination) {
        static const reference::ToneTable table = reference::ToneCurve(0, 4);
        return ApplyCurves(source, destination, table.data(), table.data(), table.data());
    }
};
struct Blurring {
    static Status Apply(Raster* source, Raster* destination) {
        return BoxBlur(source, destination, 4, 1);
    }
};

// A failed blur leaves the mask filled but unblurred, tails included.
struct SkinMask {
    static constexpr int kTail = 3;
    Image picture = PhotoLikeImage(61, 40, 8);
    CallerRaster source{picture, 1};
    CallerRaster mask{picture.width, picture.height, 1, kTail};
    Status Run() { return BuildSkinMask(source.get(), mask.get()); }
    void ExpectLeftAfterFailure(int) const {
        EXPECT_TRUE(SameSamples(reference::SkinMask(picture), mask.Samples()));
        const std::vector<uint8_t>& bytes = mask.Bytes();
        const int stride = picture.width + kTail;
        for (int y = 0; y < picture.height; ++y) {
            const auto tail = bytes.begin() + (y + 1) * stride - kTail;
            EXPECT_TRUE(std::all_of(tail, tail + kTail, [](uint8_t b) { return b == 25; }))
                << "tail of mask row " << y;
        }
    }
    void Finish() {}
};

template <typename Call>
class AllocationWalk : public testing::Test {};

using Calls = testing::Types<
    Create, Clone, BorderTables, FilterRun<Smoothing, 1, false>, FilterRun<Smoothing, 1, true>,
    FilterRun<Sharpening, 1, true>, FilterRun<Sharpening, 3, false>, FilterRun<Curves, 3, false>,
    FilterRun<Curves, 3, true>, FilterRun<Blurring, 1, false>, FilterRun<Blurring, 1, true>,
    SkinMask>;
TYPED_TEST_SUITE(AllocationWalk, Calls);

TYPED_TEST(AllocationWalk, EveryFailureIsReportedAndReleasesEverything) {
    WalkEveryAllocation<TypeParam>();
}

// ---- The entry point --------------------------------------------------

using Retouch = std::function<Status(const Raster*, Raster*, int32_t, int32_t, int32_t)>;

// What the destination holds after a failed call.
enum class Left { Untouched, Merged, Whitened, Other };

constexpr int kSmooth = 6;
constexpr int kMethod = 1;
constexpr int kWhiten = 4;

// Walks every allocation of one retouching call on `picture` and lists what
// each failure left in the destination, in the order of the allocations.
std::vector<Left> WalkRetouch(const Retouch& retouch, const Image& picture) {
    const RetouchStages stages = ExpectedStages(picture, kSmooth, kMethod, kWhiten);
    const auto run = [&](CallerRaster& source, CallerRaster& destination) {
        return retouch(source.get(), destination.get(), kSmooth, kMethod, kWhiten);
    };
    const int count = CountAllocations([&] {
        CallerRaster source(picture, 1);
        CallerRaster destination(picture.width, picture.height, 3, 2);
        EXPECT_EQ(run(source, destination), StatusOk);
    });
    std::vector<Left> outcomes;
    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << count << " fails");
        CallerRaster source(picture, 1);
        CallerRaster destination(RandomImage(picture.width, picture.height, 3, 9), 2);
        const Image before = destination.Samples();
        Status status;
        {
            AllocationScript script(n);
            status = run(source, destination);
            EXPECT_TRUE(script.Refused());
        }
        EXPECT_EQ(status, StatusOutOfMemory);
        EXPECT_TRUE(source.Samples() == picture) << "source written";
        EXPECT_TRUE(source.TailsIntact() && destination.TailsIntact()) << "row tail written";
        EXPECT_TRUE(NothingLeaked());
        const Image left = destination.Samples();
        outcomes.push_back(left == before                ? Left::Untouched
                           : left == stages.merged       ? Left::Merged
                           : left == stages.whitened     ? Left::Whitened
                                                         : Left::Other);
    }
    return outcomes;
}

int Occurrences(const std::vector<Left>& outcomes, Left left) {
    return static_cast<int>(std::count(outcomes.begin(), outcomes.end(), left));
}

// Stages only ever add to what the destination holds.
void ExpectStagesInOrder(const std::vector<Left>& outcomes) {
    EXPECT_EQ(Occurrences(outcomes, Left::Other), 0);
    EXPECT_TRUE(std::is_sorted(outcomes.begin(), outcomes.end()));
}

TEST(RetouchAllocationWalk, PlainPipelineLeavesWhatTheEarlierStagesWrote) {
    // Planes and smoothing leave the destination untouched; the curves'
    // working table leaves the merged picture; the mask blur leaves it
    // whitened but not confined to skin.
    const std::vector<Left> outcomes = WalkRetouch(RetouchPlain, PhotoLikeImage(64, 52, 3));
    ExpectStagesInOrder(outcomes);
    EXPECT_GE(Occurrences(outcomes, Left::Untouched), 11) << "tone table and five planes";
    EXPECT_EQ(Occurrences(outcomes, Left::Merged), 1);
    EXPECT_GE(Occurrences(outcomes, Left::Whitened), 1);
}

TEST(RetouchAllocationWalk, EntryPointLeavesTheDestinationUntouched) {
    const std::vector<Left> outcomes = WalkRetouch(Velumo, PhotoLikeImage(64, 52, 3));
    EXPECT_GE(outcomes.size(), 1u);
    EXPECT_EQ(Occurrences(outcomes, Left::Untouched), static_cast<int>(outcomes.size()));
}

// Shared by a pool of four threads. All memory of the call, every stream's
// included, is taken on the caller's thread before a stream runs, so the
// script sees each allocation and every failure leaves the destination
// untouched.
TEST(RetouchAllocationWalk, ThreadedPipelineLeavesTheDestinationUntouched) {
    BandPool pool(4);
    const Retouch threaded = [&pool](const Raster* source, Raster* destination, int32_t smooth,
                                     int32_t method, int32_t whiten) {
        return RetouchInBands(ActiveKernels(), WorkingPages::Huge, &pool, 1, source, destination,
                              smooth, method, whiten);
    };
    const std::vector<Left> outcomes = WalkRetouch(threaded, PhotoLikeImage(64, 52, 3));
    EXPECT_GE(outcomes.size(), 1u);
    EXPECT_EQ(Occurrences(outcomes, Left::Untouched), static_cast<int>(outcomes.size()));
}

// A kept block serves the next threaded call, which then allocates
// nothing, whatever an earlier call left in it; a larger call takes a block
// of its own, which is kept instead.
TEST(RetouchAllocationWalk, ThreadedCallsReuseTheKeptBlock) {
    BandPool pool(4);
    BlockCache cache;
    const auto retouch = [&](const Image& picture, int* allocations) {
        CallerRaster source(picture, 1);
        CallerRaster destination(picture.width, picture.height, 3, 2);
        *allocations = CountAllocations([&] {
            EXPECT_EQ(RetouchInBands(ActiveKernels(), WorkingPages::Huge, &pool, 1, source.get(),
                                     destination.get(), kSmooth, kMethod, kWhiten, &cache),
                      StatusOk);
        });
        return destination.Samples();
    };
    const Image small = PhotoLikeImage(64, 52, 3);
    const Image large = RandomImage(96, 80, 3, 4);
    CallerRaster plainSource(small, 1);
    CallerRaster plain(small.width, small.height, 3, 2);
    ASSERT_EQ(RetouchPlain(plainSource.get(), plain.get(), kSmooth, kMethod, kWhiten), StatusOk);
    const Image expected = plain.Samples();
    int allocations = 0;
    EXPECT_TRUE(retouch(small, &allocations) == expected);
    EXPECT_EQ(allocations, 1);
    EXPECT_TRUE(retouch(small, &allocations) == expected);
    EXPECT_EQ(allocations, 0);
    retouch(large, &allocations);
    EXPECT_EQ(allocations, 1);
    EXPECT_TRUE(retouch(small, &allocations) == expected) << "after a larger picture";
    EXPECT_EQ(allocations, 0);
}

TEST(RetouchAllocationWalk, EntryPointWithAWideMaskWindowLeavesTheWhitenedPicture) {
    // A mask radius of 1445 is beyond the fast blur and goes through the
    // plain blur, whose allocations come after the whitening.
    const std::vector<Left> outcomes = WalkRetouch(Velumo, PhotoLikeImage(72250, 1, 4));
    ExpectStagesInOrder(outcomes);
    EXPECT_GE(Occurrences(outcomes, Left::Untouched), 1);
    EXPECT_GE(Occurrences(outcomes, Left::Whitened), 1);
}

}  // namespace

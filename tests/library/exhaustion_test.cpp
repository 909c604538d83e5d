// Exhausted memory: each allocation an operation makes is failed in turn.
// The operation must report it, leave its outputs in a state its callers can
// clean up, keep what it must not write intact, and free everything (the
// leak checker of the instrumented build sees what is not).
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using reference::Image;

int allocationsMade = 0;
int allocationToFail = -1;

bool CountAndFailChosen(std::size_t) { return allocationsMade++ != allocationToFail; }

// While in scope, allocation number `failing` (from 0) fails; -1 fails none.
class AllocationFailure {
public:
    explicit AllocationFailure(int failing) {
        allocationsMade = 0;
        allocationToFail = failing;
        velumo::SetAllocationHook(CountAndFailChosen);
    }
    ~AllocationFailure() { velumo::SetAllocationHook(nullptr); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

// How many allocations `call` makes when all of them succeed.
int AllocationsOf(const std::function<void()>& call) {
    AllocationFailure none(-1);
    call();
    return allocationsMade;
}

TEST(Exhaustion, CreateRasterLeavesTheVariableNull) {
    const int total = AllocationsOf([] {
        Raster* raster = nullptr;
        velumo::CreateRaster(3, 2, 3, DepthU8, &raster);
        velumo::DestroyRaster(&raster);
    });
    ASSERT_GE(total, 1);
    Raster marker{};
    for (int failing = 0; failing < total; ++failing) {
        Raster* raster = &marker;
        {
            AllocationFailure failure(failing);
            EXPECT_EQ(velumo::CreateRaster(3, 2, 3, DepthU8, &raster), StatusOutOfMemory)
                << "allocation " << failing;
        }
        EXPECT_EQ(raster, nullptr) << "allocation " << failing;
    }
}

TEST(Exhaustion, BorderTablesKeepOnlyAFinishedColumnTable) {
    auto build = [](Raster** columns, Raster** rows) {
        return velumo::BuildBorderIndex(4, 3, 2, 2, 1, 1, 0, columns, rows);
    };
    const int total = AllocationsOf([&] {
        Raster* columns = nullptr;
        Raster* rows = nullptr;
        build(&columns, &rows);
        velumo::DestroyRaster(&columns);
        velumo::DestroyRaster(&rows);
    });
    ASSERT_GE(total, 2);
    const std::vector<int32_t> columnEntries = {0, 0, 0, 1, 2, 3, 3, 3};
    for (int failing = 0; failing < total; ++failing) {
        Raster* columns = nullptr;
        Raster* rows = nullptr;
        {
            AllocationFailure failure(failing);
            EXPECT_EQ(build(&columns, &rows), StatusOutOfMemory) << "allocation " << failing;
        }
        EXPECT_EQ(rows, nullptr) << "allocation " << failing;
        if (columns != nullptr) {
            std::vector<int32_t> entries(columnEntries.size());
            std::memcpy(entries.data(), columns->data, entries.size() * sizeof(int32_t));
            EXPECT_EQ(entries, columnEntries) << "allocation " << failing;
        }
        velumo::DestroyRaster(&columns);
    }
}

// An operation on a source and a destination raster of one layout; in-place
// variants pass the destination as both.
struct FilterCase {
    const char* name;
    int channels;
    std::function<Status(CallerRaster& source, CallerRaster& destination)> run;
};

TEST(Exhaustion, FiltersLeaveTheDestinationUntouched) {
    static const reference::ToneTable toBlack{};
    const FilterCase cases[] = {
        {"smoothing", 1,
         [](CallerRaster& s, CallerRaster& d) {
             return velumo::LocalStatisticsSmooth(s.get(), d.get(), 2, 30);
         }},
        {"smoothing in place", 1,
         [](CallerRaster&, CallerRaster& d) {
             return velumo::LocalStatisticsSmooth(d.get(), d.get(), 2, 30);
         }},
        {"sharpening", 3,
         [](CallerRaster& s, CallerRaster& d) {
             return velumo::DiagonalSharpen(s.get(), d.get());
         }},
        {"sharpening in place", 1,
         [](CallerRaster&, CallerRaster& d) { return velumo::DiagonalSharpen(d.get(), d.get()); }},
        {"curves", 3,
         [](CallerRaster& s, CallerRaster& d) {
             return velumo::ApplyCurves(s.get(), d.get(), toBlack.data(), toBlack.data(),
                                        toBlack.data());
         }},
        {"box blur", 1,
         [](CallerRaster& s, CallerRaster& d) { return velumo::BoxBlur(s.get(), d.get(), 2, 0); }},
        {"box blur in place", 1,
         [](CallerRaster&, CallerRaster& d) { return velumo::BoxBlur(d.get(), d.get(), 2, 1); }},
    };
    for (const FilterCase& c : cases) {
        // Rows of 12 bytes: the layout the library gives a plane it makes.
        CallerRaster source(RandomImage(12 / c.channels, 9, c.channels, 1));
        CallerRaster destination(RandomImage(12 / c.channels, 9, c.channels, 2));
        const std::vector<uint8_t> before = destination.Bytes();
        const int total = AllocationsOf([&] {
            CallerRaster scratch(destination.Samples());
            c.run(source, scratch);
        });
        for (int failing = 0; failing < total; ++failing) {
            {
                AllocationFailure failure(failing);
                EXPECT_EQ(c.run(source, destination), StatusOutOfMemory)
                    << c.name << ", allocation " << failing;
            }
            EXPECT_EQ(destination.Bytes(), before) << c.name << ", allocation " << failing;
        }
    }
}

TEST(Exhaustion, SkinMaskStaysUnblurred) {
    const Image picture = PhotoLikeImage(60, 20, 3);
    CallerRaster source(picture, 1);
    CallerRaster mask(60, 20, 1);
    const int total = AllocationsOf([&] { velumo::BuildSkinMask(source.get(), mask.get()); });
    ASSERT_GE(total, 1);
    for (int failing = 0; failing < total; ++failing) {
        {
            AllocationFailure failure(failing);
            EXPECT_EQ(velumo::BuildSkinMask(source.get(), mask.get()), StatusOutOfMemory)
                << "allocation " << failing;
        }
        EXPECT_TRUE(SameSamples(reference::SkinMask(picture), mask.Samples()))
            << "allocation " << failing;
    }
}

// Stages write the destination in order, so a failure leaves it at one of
// three points, never earlier than a failure before it did: untouched
// (working memory, smoothing, sharpening), with the new luminance but not
// yet whitened (the curve application), or whitened but not confined (the
// mask blur). How many allocations there are, and so which points can be
// reached, is the implementation's affair.
TEST(Exhaustion, VelumoStopsAtAStageBoundary) {
    const Image picture = PhotoLikeImage(60, 55, 4);
    const Image original = RandomImage(60, 55, 3, 5);
    const Image luminance = reference::RetouchLuminance(picture, 6);
    const Image stages[] = {
        original, luminance,
        reference::MapThrough(luminance, reference::ToneCurve(WhitenLogCurve, 3))};
    CallerRaster source(picture, 2);
    auto run = [&](CallerRaster& destination) {
        return Velumo(source.get(), destination.get(), 6, WhitenLogCurve, 3);
    };
    const int total = AllocationsOf([&] {
        CallerRaster scratch(original, 1);
        run(scratch);
    });
    ASSERT_GE(total, 1);
    int reached = 0;
    for (int failing = 0; failing < total; ++failing) {
        CallerRaster destination(original, 1);
        {
            AllocationFailure failure(failing);
            EXPECT_EQ(run(destination), StatusOutOfMemory) << "allocation " << failing;
        }
        const Image result = destination.Samples();
        int stage = reached;
        while (stage < 3 && !(result == stages[stage])) ++stage;
        ASSERT_LT(stage, 3) << "allocation " << failing << " left the destination at no stage from "
                            << reached << " on";
        reached = stage;
        EXPECT_TRUE(destination.TailsIntact());
    }
}

}  // namespace

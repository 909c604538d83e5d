// A destination that shares pixel memory with the source: the same record,
// two records over one buffer, and ranges that overlap in part all give the
// bytes that two separate buffers give, through the plain pipeline, the fast
// one and the entry point. The copy that makes this possible is taken only
// when the ranges meet.
#include "caller_raster.h"
#include "fast/kernels.h"
#include "operations.h"
#include "retouch.h"
#include "separate_source.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using reference::Image;
using Pipeline = std::function<Status(const Raster*, Raster*, int32_t, int32_t, int32_t)>;

struct NamedPipeline {
    std::string name;
    Pipeline run;
};

// Only the address of the kernel set is captured, and it is dereferenced on each call, so the set
// must outlive the returned pipeline.
Pipeline FastWith(const velumo::Kernels* kernels) {
    return [kernels](const Raster* source, Raster* destination, int32_t smooth, int32_t method,
                     int32_t whiten) {
        return velumo::RetouchFast(*kernels, velumo::WorkingPages::Plain, source, destination,
                                   smooth, method, whiten);
    };
}

// Each pipeline behind the mend, and the exported function that has it built in.
std::vector<NamedPipeline> SeparatedPipelines() {
    std::vector<NamedPipeline> pipelines;
    // The inner lambda captures the pipeline by value because the parameter is gone once this
    // wrapper has returned.
    const auto separated = [](Pipeline pipeline) {
        return [pipeline](const Raster* source, Raster* destination, int32_t smooth,
                          int32_t method, int32_t whiten) {
            return velumo::RetouchSeparately(pipeline, source, destination, smooth, method,
                                             whiten);
        };
    };
    pipelines.push_back({"plain", separated(velumo::RetouchPlain)});
    pipelines.push_back({"fast, portable",
                         separated(FastWith(velumo::KernelsFor(velumo::InstructionSet::Portable)))});
    pipelines.push_back({"fast, dispatched", separated(FastWith(&velumo::ActiveKernels()))});
    // Goes in without the wrapper, since the exported function deals with shared memory itself.
    pipelines.push_back({"entry point", Velumo});
    return pipelines;
}

// Where two records lie in one buffer: byte offsets of their first rows and
// their strides.
struct Placement {
    const char* what;
    // Offsets count bytes from the start of the buffer, and strides are in bytes as well.
    int sourceOffset, sourceStride;
    int destinationOffset, destinationStride;
};

constexpr int kWidth = 67;
constexpr int kHeight = 53;
// Bytes of samples in one row, 3 * 67 = 201, without any tail.
constexpr int kRow = 3 * kWidth;

// Copying is needed for more than equal addresses. Three rows down puts the destination 603 bytes
// in, so writing a row destroys source rows not yet read. With wider rows the two start together
// but drift apart by 12 bytes a row. Interleaved rows share no sample at all, yet the ranges they
// span still meet.
const Placement kPlacements[] = {
    {"one buffer, same stride", 0, kRow + 5, 0, kRow + 5},
    {"destination three rows down", 0, kRow, 3 * kRow, kRow},
    {"destination three rows up", 3 * kRow, kRow, 0, kRow},
    {"destination one pixel to the right", 0, kRow + 3, 3, kRow + 3},
    {"destination over the source's last row", 0, kRow, (kHeight - 1) * kRow, kRow},
    {"same start, wider destination rows", 0, kRow, 0, kRow + 12},
    {"rows interleaved", 0, 2 * kRow, kRow, 2 * kRow},
};

// The record only points into the buffer, so the buffer must stay alive and must not be resized
// while the record is in use.
Raster RecordAt(std::vector<uint8_t>& buffer, int offset, int stride) {
    return Raster{kWidth, kHeight, stride, 3, DepthU8, buffer.data() + offset, 0};
}

// The last row counts with its samples but without a tail: for the first placement that is 52 *
// 206 + 201 = 10913 bytes. The larger of the two ends decides, so the buffer stops right after the
// last sample of whichever record reaches further.
std::size_t BufferBytes(const Placement& p) {
    const auto end = [](int offset, int stride) {
        return static_cast<std::size_t>(offset) + static_cast<std::size_t>(kHeight - 1) * stride +
               kRow;
    };
    return std::max(end(p.sourceOffset, p.sourceStride),
                    end(p.destinationOffset, p.destinationStride));
}

// The image is packed at kRow bytes a row while the raster has its own stride, so rows are copied
// one by one and the bytes between them stay as they were.
void Store(const Image& image, const Raster& raster) {
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(velumo::RowOf(raster, y), image.samples.data() + y * kRow, kRow);
}

Image Load(const Raster& raster) {
    Image image(kWidth, kHeight, 3);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(image.samples.data() + y * kRow, velumo::RowOf(raster, y), kRow);
    return image;
}

// True when byte i of the buffer belongs to the destination's samples.
std::vector<bool> DestinationSamples(std::size_t bytes, const Raster& destination,
                                     const uint8_t* base) {
    std::vector<bool> mine(bytes, false);
    for (int y = 0; y < kHeight; ++y) {
        // Distance from the start of the buffer, which makes the marks line up with the buffer's
        // indices whatever the placement.
        const std::size_t start = velumo::RowOf(destination, y) - base;
        std::fill_n(mine.begin() + static_cast<std::ptrdiff_t>(start), kRow, true);
    }
    return mine;
}

TEST(Overlap, SharedPixelMemoryGivesTheSeparateBufferResult) {
    const Image original = PhotoLikeImage(kWidth, kHeight, 29);
    for (const NamedPipeline& pipeline : SeparatedPipelines()) {
        // The expected picture comes from the same pipeline on two separate buffers. The test thus
        // judges only the effect of sharing memory, not whether the retouching itself is right.
        const Image expected = RunSeparate(original, [&](Raster* source, Raster* destination) {
            return pipeline.run(source, destination, 8, WhitenLogCurve, 5);
        });
        for (const Placement& placement : kPlacements) {
            const std::string what = pipeline.name + ", " + placement.what;
            std::vector<uint8_t> buffer(BufferBytes(placement), kTailSentinel);
            Raster source = RecordAt(buffer, placement.sourceOffset, placement.sourceStride);
            Raster destination =
                RecordAt(buffer, placement.destinationOffset, placement.destinationStride);
            // Written through the source record alone; where the destination overlaps it, the
            // destination starts out with source bytes.
            Store(original, source);
            // Taken after the source is stored and before the call, so any later difference is the
            // pipeline's doing.
            const std::vector<uint8_t> before = buffer;

            EXPECT_EQ(pipeline.run(&source, &destination, 8, WhitenLogCurve, 5), StatusOk) << what;
            EXPECT_TRUE(SameSamples(expected, Load(destination))) << what;
            const std::vector<bool> written =
                DestinationSamples(buffer.size(), destination, buffer.data());
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // Bytes outside the destination's samples must keep their value. That covers tails
                // and gaps, and also the source rows that the destination does not cover.
                if (written[i] || buffer[i] == before[i]) continue;
                ADD_FAILURE() << what << ": byte " << i << " outside the destination written";
                // One stray byte is enough for a report; without the break a misplaced row could
                // add hundreds of failures.
                break;
            }
        }
    }
}

TEST(Overlap, TheSameRecordGivesTheSeparateBufferResultAtEveryLevel) {
    const Image original = PhotoLikeImage(kWidth, kHeight, 31);
    for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
        for (int32_t level : {1, 10}) {
            const auto retouch = [&](Raster* source, Raster* destination) {
                // Whitening runs opposite to smoothing: level 1 is paired with whitening 10, and
                // level 10 with whitening 1.
                return Velumo(source, destination, level, method, 11 - level);
            };
            EXPECT_TRUE(SameSamples(RunSeparate(original, retouch), RunInPlace(original, retouch)))
                << "method " << method << ", level " << level;
        }
    }
}

TEST(Overlap, PixelRangesMeetByTheBytesTheRowsSpan) {
    struct Case {
        const char* what;
        int offset, stride;
        bool meet;
    };
    // Against a source of kHeight rows of kRow bytes at offset 0, stride kRow + 4.
    const Case cases[] = {
        {"the same range", 0, kRow + 4, true},
        {"one byte into the last row", (kHeight - 1) * (kRow + 4) + kRow - 1, kRow, true},
        {"right after the last row's samples", (kHeight - 1) * (kRow + 4) + kRow, kRow, false},
        {"starting in the first row's tail", kRow + 1, kRow, true},
        {"ending just before the source", -(kHeight - 1) * kRow - kRow, kRow, false},
        {"ending one byte into the source", -(kHeight - 1) * kRow - kRow + 1, kRow, true},
    };
    // Half the buffer is 21730 bytes. That leaves room for the 10653 bytes that may lie before the
    // source, and for the 10861 + 10653 bytes needed when the other record follows it.
    std::vector<uint8_t> buffer(4 * kHeight * (kRow + 4));
    uint8_t* middle = buffer.data() + buffer.size() / 2;
    const Raster source{kWidth, kHeight, kRow + 4, 3, DepthU8, middle, 0};
    for (const Case& c : cases) {
        const Raster other{kWidth, kHeight, c.stride, 3, DepthU8, middle + c.offset, 0};
        EXPECT_EQ(velumo::PixelRangesMeet(source, other), c.meet) << c.what;
        // The answer must not depend on which record is named first.
        EXPECT_EQ(velumo::PixelRangesMeet(other, source), c.meet) << c.what << ", swapped";
    }
}

// The pipeline sees the caller's own record when the ranges lie apart and a
// copy when they meet; a copy that cannot be allocated ends the call with
// StatusOutOfMemory before anything is written.
TEST(Overlap, TheSourceIsCopiedOnlyWhenTheRangesMeet) {
    const Image original = PhotoLikeImage(kWidth, kHeight, 37);
    CallerRaster source(original, 2);
    CallerRaster apart(kWidth, kHeight, 3, 2);
    const Raster* seen = nullptr;
    Image seenSamples;
    // Stands in for a pipeline: it notes which record it was handed and what the samples were
    // during the call, and leaves the destination alone. The level and method arguments are
    // ignored.
    const auto spy = [&](const Raster* given, Raster*, int32_t, int32_t, int32_t) {
        seen = given;
        seenSamples = Load(*given);
        return StatusOk;
    };

    // Every allocation that asks the hook is now refused, so the success of the next call shows
    // that it needed none for ranges that lie apart.
    velumo::SetAllocationHook([](std::size_t) { return false; });
    EXPECT_EQ(velumo::RetouchSeparately(spy, source.get(), apart.get(), 8, 0, 5), StatusOk);
    EXPECT_EQ(seen, source.get()) << "apart: the caller's record";
    // Cleared so that the null check below cannot be confused by the pointer left from the first
    // call.
    seen = nullptr;
    EXPECT_EQ(velumo::RetouchSeparately(spy, source.get(), source.get(), 8, 0, 5),
              StatusOutOfMemory);
    EXPECT_EQ(seen, nullptr) << "no memory for the copy: the pipeline must not run";
    EXPECT_TRUE(SameSamples(original, source.Samples()));
    // Lifted before the last call, which needs memory for its copy, and before the ASSERT below,
    // whose early return would otherwise leave the hook set for later tests.
    velumo::SetAllocationHook(nullptr);

    EXPECT_EQ(velumo::RetouchSeparately(spy, source.get(), source.get(), 8, 0, 5), StatusOk);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen->data, source.get()->data) << "in place: a copy";
    EXPECT_TRUE(SameSamples(original, seenSamples));
}

}  // namespace

// The entry point with fuzzed records and levels: the argument checks in
// their order, the status of the stage that ends the pipeline, the
// brute-force model's bytes on success, in place too, and an untouched
// destination on every failure. Records that claim sizes whose planes leave the 32-bit
// range, over tiny buffers, must be refused before any pixel is read. The
// plain pipeline, the fast one with every instruction set this CPU runs, and
// the fast one in bands and on threads must give the same status and the
// same bytes.
#include "allocation_script.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "raster_rules.h"
#include "reference_model.h"
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "retouch.h"
#include "separate_source.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <limits>

namespace {

constexpr int32_t kMaxSide = 72;
// Now and then a picture large enough for wider smoothing and mask windows,
// too large for the model: there only the pipelines are compared.
constexpr int32_t kLargeWidth = 2500;
constexpr int32_t kLargeHeight = 420;
constexpr int64_t kModelPixels = int64_t{kMaxSide} * kMaxSide;
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

struct Levels {
    int32_t smooth;
    int32_t method;
    int32_t whiten;
};

bool Outside(int32_t value, int32_t low, int32_t high) { return value < low || value > high; }

Status ExpectedChecks(const Raster* source, const Raster* destination, const Levels& levels) {
    if (Missing(source) || Missing(destination)) return StatusNullArgument;
    if (source->width != destination->width || source->height != destination->height ||
        source->channels != destination->channels || source->depth != destination->depth) {
        return StatusMismatch;
    }
    if (source->channels != 3) return StatusUnsupported;
    if (Outside(levels.smooth, 1, 10) || Outside(levels.method, 0, 1) ||
        Outside(levels.whiten, 1, 10)) {
        return StatusOutOfRange;
    }
    return StatusOk;
}

// What ends the pipeline once the checks pass: a plane that cannot be
// created (empty size, unknown depth, a size out of range), or the
// smoothing refusing a depth other than DepthU8.
Status ExpectedPipeline(const Raster& source) {
    const Status plane = ExpectedCreate(source.width, source.height, 1, source.depth);
    if (plane != StatusOk) return plane;
    if (source.depth != DepthU8) return StatusUnsupported;
    return StatusOk;
}

// A size whose one-byte plane leaves the 32-bit range; a picture that fits
// it may be processed row by row with little memory, so only these sizes are
// sure to be refused before a pixel is read.
std::pair<int32_t, int32_t> DrawGiantSize(FuzzInput& input) {
    const int32_t width = input.DrawInRange(1, kInt32Max);
    const int32_t height = input.DrawInRange(1, kInt32Max);
    if (RuleStride(width, height, 1, DepthU8)) return {width, kInt32Max};
    return {width, height};
}

using Retouch = std::function<Status(const Raster*, Raster*, int32_t, int32_t, int32_t)>;

// A pipeline behind the entry point's copy of a source that overlaps the
// destination.
Retouch Separated(const Retouch& way) {
    return [way](const Raster* source, Raster* destination, int32_t smooth, int32_t method,
                 int32_t whiten) {
        return velumo::RetouchSeparately(way, source, destination, smooth, method, whiten);
    };
}

// Every way through the pipeline that must agree with the exported one.
std::vector<Retouch> OtherWays() {
    using namespace velumo;
    std::vector<Retouch> ways{Separated(RetouchPlain)};
    for (InstructionSet set : velumo::kInstructionSets) {
        const Kernels* kernels = KernelsFor(set);
        if (kernels == nullptr) continue;
        for (WorkingPages pages : {WorkingPages::Huge, WorkingPages::Plain}) {
            ways.push_back(Separated([kernels, pages](const Raster* source, Raster* destination,
                                                      int32_t smooth, int32_t method,
                                                      int32_t whiten) {
                return RetouchFast(*kernels, pages, source, destination, smooth, method, whiten);
            }));
        }
    }
    // Bands of 1 to 7 rows (by the width), mostly thinner than the windows'
    // reach, one after another; and the rows shared by four threads down to
    // such bands. At most about 16 bands, so that large pictures stay quick.
    static BandPool pool(4);
    for (BandPool* threads : {static_cast<BandPool*>(nullptr), &pool}) {
        ways.push_back(Separated([threads](const Raster* source, Raster* destination,
                                           int32_t smooth, int32_t method, int32_t whiten) {
            const int32_t bandRows =
                source == nullptr
                    ? 1
                    : std::max(1 + std::abs(source->width % 7), source->height / 16);
            return RetouchInBands(ActiveKernels(), WorkingPages::Huge, threads, bandRows, source,
                                  destination, smooth, method, whiten);
        }));
    }
    return ways;
}

Levels DrawLevels(FuzzInput& input) {
    return Levels{input.DrawParameter(1, 10, {0, 11, -1, kInt32Min, kInt32Max}),
                  input.DrawParameter(0, 1, {2, -1, kInt32Min}),
                  input.DrawParameter(1, 10, {0, 11, -1, kInt32Max})};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Layout sourceLayout = input.DrawLayout(kMaxSide, 3);
    if (input.DrawRarely() && input.DrawRarely()) {
        sourceLayout.width = input.DrawInRange(1, kLargeWidth);
        sourceLayout.height = input.DrawInRange(1, kLargeHeight);
    }
    const Layout destinationLayout = input.DrawVariant(sourceLayout);
    const bool claimsGiantSize = input.DrawRarely();
    const bool inPlace = !claimsGiantSize && input.DrawRarely();
    GuardedRaster source(sourceLayout, input, input.DrawPresence());
    GuardedRaster destination(destinationLayout, input, input.DrawPresence());
    const Levels levels = DrawLevels(input);
    // The fast pipeline allocates one block; the plain one, taken for other
    // depths and for pictures without pixels, the tone table and the planes.
    const int32_t failAt = input.DrawParameter(0, 0, {1, 2, 3, 6, 11, 12});
    if (claimsGiantSize) {
        const auto [width, height] = DrawGiantSize(input);
        source.ClaimSize(width, height);
        destination.ClaimSize(width, height);
    }
    Raster* target = inPlace ? source.get() : destination.get();

    const Status checks = ExpectedChecks(source.get(), target, levels);

    const std::vector<uint8_t> sourceBefore = source.Bytes();
    const std::vector<uint8_t> destinationBefore = destination.Bytes();
    const reference::Image original = source.Samples();
    Status status;
    bool refused;
    {
        AllocationScript memory(failAt, kFuzzAllocationCap);
        status = Velumo(source.get(), target, levels.smooth, levels.method, levels.whiten);
        refused = memory.Refused();
    }
    const Status expected = checks != StatusOk ? checks
                            : refused          ? StatusOutOfMemory
                                               : ExpectedPipeline(*source.get());
    RequireStatus(status, expected, "Velumo");
    RequireIntact(source, "Velumo: source guards and tails");
    RequireIntact(destination, "Velumo: destination guards and tails");
    const std::vector<uint8_t> sourceAfter = source.Bytes();
    const std::vector<uint8_t> destinationAfter = destination.Bytes();
    // In place, the source is the destination and gets the same bytes.
    const GuardedRaster& written = inPlace ? source : destination;
    if (!inPlace) Require(sourceAfter == sourceBefore, "Velumo: source written");
    if (status != StatusOk) {
        Require(written.Bytes() == (inPlace ? sourceBefore : destinationBefore),
                "Velumo: destination written on failure");
    } else if (int64_t{original.width} * original.height <= kModelPixels) {
        Require(written.Samples() ==
                    reference::Retouch(original, levels.smooth, levels.method, levels.whiten),
                "Velumo: bytes differ from the model");
    }

    // Each way allocates in its own order, so only calls that run out of
    // memory by the cap alone can be compared.
    if (failAt > 0) return 0;
    static const std::vector<Retouch> ways = OtherWays();
    AllocationScript memory(0, kFuzzAllocationCap);
    for (const Retouch& way : ways) {
        source.Restore(sourceBefore);
        destination.Restore(destinationBefore);
        RequireStatus(way(source.get(), target, levels.smooth, levels.method, levels.whiten), status,
                      "plain or fast pipeline");
        Require(source.Bytes() == sourceAfter && destination.Bytes() == destinationAfter,
                "plain and fast pipelines differ");
    }
    return 0;
}

// The raster life cycle with fuzzed sizes, channel counts and depth codes,
// and with a chosen allocation failing: CreateRaster's checks in their order,
// the stride rule, zero-filled buffers, refused sizes that would leave the
// 32-bit range, and a caller's variable that is untouched on a range error
// and null, never dangling, when memory runs out. CloneRaster copies every
// sample, and DestroyRaster frees everything (the leak checker watches).
#include "allocation_script.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "operations.h"
#include "raster_rules.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace velumo;

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// A raster fresh from CreateRaster or CloneRaster.
void RequireCreated(const Raster& raster, int32_t width, int32_t height, int32_t channels,
                    int32_t depth) {
    Require(raster.width == width && raster.height == height && raster.channels == channels &&
                raster.depth == depth && raster.reserved == 0,
            "created raster: fields");
    Require(raster.stride == *RuleStride(width, height, channels, depth), "created raster: stride");
}

// A call that creates a raster into a caller's variable, which held
// `untouched` before: a refused call leaves the variable as it was, exhausted
// memory leaves it null. Returns the created raster, or null when there is
// none to check.
Raster* RequireCreation(Status status, Status checks, bool refused, Raster* variable,
                        const Raster* untouched, const char* call) {
    if (checks != StatusOk) {
        RequireStatus(status, checks, call);
        Require(variable == untouched, "variable changed on a refused call");
        return nullptr;
    }
    if (refused) {
        RequireStatus(status, StatusOutOfMemory, call);
        Require(variable == nullptr, "variable not null after exhausted memory");
        return nullptr;
    }
    RequireStatus(status, StatusOk, call);
    return variable;
}

int32_t DrawSize(FuzzInput& input) {
    if (input.DrawRarely()) return input.DrawInRange(kInt32Min, kInt32Max);
    return input.DrawParameter(1, 64, {0, -1, kInt32Min, kInt32Max, 1 << 28, 1 << 20, 46341, 65536});
}

void FuzzCreate(FuzzInput& input) {
    const int32_t width = DrawSize(input);
    const int32_t height = DrawSize(input);
    const int32_t channels = input.DrawParameter(1, 4, {0, 5, -1, kInt32Max});
    const int32_t depth = input.DrawParameter(0, 5, {6, -1, kInt32Min});
    const int32_t failAt = input.DrawParameter(0, 0, {1, 2});
    const Status checks = ExpectedCreate(width, height, channels, depth);

    Raster untouched{};
    Raster* raster = &untouched;
    AllocationScript memory(failAt, kFuzzAllocationCap);
    const Status status = CreateRaster(width, height, channels, depth, &raster);
    if (!RequireCreation(status, checks, memory.Refused(), raster, &untouched, "CreateRaster")) {
        return;
    }
    RequireCreated(*raster, width, height, channels, depth);
    const uint8_t* bytes = raster->data;
    const std::size_t count = static_cast<std::size_t>(raster->stride) * raster->height;
    Require(std::all_of(bytes, bytes + count, [](uint8_t byte) { return byte == 0; }),
            "CreateRaster: buffer not zero-filled");
    RequireStatus(DestroyRaster(&raster), StatusOk, "DestroyRaster");
}

Status ExpectedClone(const Raster* source) {
    if (Missing(source)) return StatusNullArgument;
    if (source->width < 1) return StatusOutOfRange;
    return ExpectedCreate(source->width, source->height, source->channels, source->depth);
}

// Every sample of every row, and the tails too when the source has the
// stride of a created raster, so that one block copy is exact.
void RequireCopy(const Raster& copy, const GuardedRaster& source) {
    const Layout& layout = source.layout();
    RequireCreated(copy, layout.width, layout.height, layout.channels, layout.depth);
    const std::vector<uint8_t> original = source.Bytes();
    const bool sameStride = copy.stride == layout.Stride();
    const std::size_t compared = sameStride ? copy.stride : layout.RowBytes();
    for (int32_t y = 0; y < layout.height; ++y) {
        Require(std::memcmp(copy.data + static_cast<std::size_t>(y) * copy.stride,
                            original.data() + static_cast<std::size_t>(y) * layout.Stride(),
                            compared) == 0,
                "CloneRaster: copy differs");
    }
}

void FuzzClone(FuzzInput& input) {
    Layout layout = input.DrawLayout(24, 3);
    const auto ruleStride = RuleStride(layout.width, layout.height, layout.channels, layout.depth);
    if (ruleStride && layout.width > 0 && layout.channels > 0 && !input.DrawRarely()) {
        layout.tailBytes = *ruleStride - layout.RowBytes();
    }
    GuardedRaster source(layout, input, input.DrawPresence());
    const int32_t failAt = input.DrawParameter(0, 0, {1, 2});
    const Status expected = ExpectedClone(source.get());
    const std::vector<uint8_t> before = source.Bytes();

    Raster untouched{};
    Raster* copy = &untouched;
    AllocationScript memory(failAt, kFuzzAllocationCap);
    const Status status = CloneRaster(source.get(), &copy);
    RequireUnchanged(source, before, "CloneRaster: source changed");
    if (!RequireCreation(status, expected, memory.Refused(), copy, &untouched, "CloneRaster")) {
        return;
    }
    RequireCopy(*copy, source);
    RequireStatus(DestroyRaster(&copy), StatusOk, "DestroyRaster");
}

// A null variable is refused; a record without pixels is still freed.
void FuzzDestroy(FuzzInput& input) {
    Raster* none = nullptr;
    RequireStatus(DestroyRaster(&none), StatusNullArgument, "DestroyRaster of null");
    Raster* raster = nullptr;
    const int32_t width = input.DrawInRange(1, 64);
    RequireStatus(CreateRaster(width, 1, 1, DepthU8, &raster), StatusOk, "CreateRaster");
    velumo::FreeBytes(raster->data);
    raster->data = nullptr;
    RequireStatus(DestroyRaster(&raster), StatusOutOfMemory, "DestroyRaster without pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    switch (input.DrawInRange(0, 2)) {
        case 0: FuzzCreate(input); break;
        case 1: FuzzClone(input); break;
        default: FuzzDestroy(input); break;
    }
    return 0;
}

// A filter call as the targets drive it: a source and a destination of
// fuzzed layouts, or one raster as both, run under the allocation script,
// with what every filter owes its caller checked afterwards.
#pragma once

#include "allocation_script.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"

#include <vector>

class FilterCall {
public:
    // The destination takes the source's layout or one with a field changed;
    // a call with equal layouts is now and then made in place.
    FilterCall(FuzzInput& input, int32_t maxSide, int32_t usualChannels)
        : FilterCall(input, input.DrawLayout(maxSide, usualChannels)) {}

    Raster* Source() { return source_.get(); }
    Raster* Destination() { return inPlace_ ? source_.get() : destination_.get(); }
    bool InPlace() const { return inPlace_; }
    // The source's samples before the call.
    const reference::Image& Original() const { return original_; }
    // What the destination holds after the call.
    const GuardedRaster& Written() const { return inPlace_ ? source_ : destination_; }
    bool WrittenUntouched() const { return Written().Bytes() == writtenBytes_; }
    const std::vector<uint8_t>& WrittenBefore() const { return writtenBytes_; }

    // Runs `call` with the failAt-th allocation failing. The status must be
    // `checks` when a check before the first allocation fails,
    // StatusOutOfMemory when an allocation was refused, and otherwise `late`,
    // the status of what can only go wrong after allocating. The source must
    // come through unchanged (unless in place), the destination unchanged
    // unless the call succeeded, and guards and tails everywhere intact.
    template <typename Call>
    Status Run(Status checks, int32_t failAt, Call call, const char* name,
               Status late = StatusOk) {
        AllocationScript memory(failAt, kFuzzAllocationCap);
        const Status status = call();
        const Status expected =
            checks != StatusOk ? checks : (memory.Refused() ? StatusOutOfMemory : late);
        RequireStatus(status, expected, name);
        RequireIntact(source_, name);
        RequireIntact(destination_, name);
        if (!inPlace_) RequireUnchanged(source_, sourceBytes_, name);
        if (status != StatusOk) RequireUnchanged(Written(), writtenBytes_, name);
        return status;
    }

private:
    FilterCall(FuzzInput& input, const Layout& sourceLayout)
        : FilterCall(input, sourceLayout, input.DrawVariant(sourceLayout)) {}
    FilterCall(FuzzInput& input, const Layout& sourceLayout, const Layout& destinationLayout)
        : inPlace_(sourceLayout == destinationLayout && input.DrawRarely()),
          source_(sourceLayout, input, input.DrawPresence()),
          destination_(destinationLayout, input, input.DrawPresence()),
          original_(source_.Samples()),
          sourceBytes_(source_.Bytes()),
          writtenBytes_(Written().Bytes()) {}

    bool inPlace_;
    GuardedRaster source_;
    GuardedRaster destination_;
    reference::Image original_;
    std::vector<uint8_t> sourceBytes_;
    std::vector<uint8_t> writtenBytes_;
};

// The failing allocation an input asks for: mostly none.
inline int32_t DrawFailAt(FuzzInput& input) { return input.DrawParameter(0, 0, {1, 2, 3, 4, 5}); }

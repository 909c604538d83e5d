#include "allocation_control.h"

#include "operations.h"

namespace {

struct HookState {
    int32_t failAt = 0;
    int32_t allocations = 0;
    std::size_t cap = 0;
    bool refused = false;
};

thread_local HookState state;

bool AllowAllocation(std::size_t size) {
    ++state.allocations;
    const bool allowed = size <= state.cap && state.allocations != state.failAt;
    if (!allowed) state.refused = true;
    return allowed;
}

}  // namespace

AllocationControl::AllocationControl(int32_t failAt, std::size_t cap) {
    state = HookState{failAt, 0, cap, false};
    velumo::SetAllocationHook(AllowAllocation);
}

AllocationControl::~AllocationControl() { velumo::SetAllocationHook(nullptr); }

bool AllocationControl::Refused() const { return state.refused; }

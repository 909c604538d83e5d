/*
 * Installs an allocation hook that counts requests and refuses chosen ones, with the tally in
 * per-thread state that the accessors read.
 */
#include "allocation_script.h"

#include "operations.h"

namespace {

struct ScriptState {
    int failAt = 0;
    int allocations = 0;
    std::size_t cap = AllocationScript::kNoCap;
    bool refused = false;
};

thread_local ScriptState state;

bool FollowScript(std::size_t size) {
    ++state.allocations;
    // The count is already raised here, so failAt 1 refuses the first request and 0 matches none.
    const bool allowed = size <= state.cap && state.allocations != state.failAt;
    if (!allowed) state.refused = true;
    return allowed;
}

}  // namespace

AllocationScript::AllocationScript(int failAt, std::size_t cap) {
    state = ScriptState{failAt, 0, cap, false};
    velumo::SetAllocationHook(FollowScript);
}

// Clears the hook without restoring an earlier one, so scripts must not nest.
AllocationScript::~AllocationScript() { velumo::SetAllocationHook(nullptr); }

int AllocationScript::Allocations() const { return state.allocations; }

bool AllocationScript::Refused() const { return state.refused; }

int CountAllocations(const std::function<void()>& call) {
    AllocationScript script;
    call();
    return script.Allocations();
}

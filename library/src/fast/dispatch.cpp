// Chooses the kernels once per process from what the CPU offers.
#include "kernels.h"
#include "portability.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace velumo {

namespace {

bool PortableForced() {
    const char* value = std::getenv("VELUMO_FORCE_PORTABLE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

const Kernels& Choose() {
    if (!PortableForced()) {
        for (InstructionSet set : {InstructionSet::Avx2, InstructionSet::Sse2}) {
            if (const Kernels* kernels = KernelsFor(set)) return *kernels;
        }
    }
    return kPortableKernels;
}

}  // namespace

const Kernels* KernelsFor(InstructionSet set) {
#if VELUMO_X86_KERNELS
    __builtin_cpu_init();
    switch (set) {
        case InstructionSet::Avx2:
            return __builtin_cpu_supports("avx2") ? &kAvx2Kernels : nullptr;
        case InstructionSet::Sse2:
            return __builtin_cpu_supports("sse2") ? &kSse2Kernels : nullptr;
        case InstructionSet::Portable:
            break;
    }
#endif
    return set == InstructionSet::Portable ? &kPortableKernels : nullptr;
}

const Kernels& ActiveKernels() {
    // A function-local static is initialised once, thread-safely.
    static const Kernels& chosen = Choose();
    return chosen;
}

}  // namespace velumo

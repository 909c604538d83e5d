// Chooses the kernels once per process from what the CPU offers, or as the
// VELUMO_KERNELS override names them.
#include "kernels.h"
#include "portability.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if VELUMO_NEON_KERNELS && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace velumo {

namespace {

const Kernels& Fastest() {
    for (auto set = std::rbegin(kInstructionSets); set != std::rend(kInstructionSets); ++set) {
        if (const Kernels* kernels = KernelsFor(*set)) return *kernels;
    }
    return kPortableKernels;
}

const Kernels* RunnableNamed(const char* name) {
    for (InstructionSet set : kInstructionSets) {
        const Kernels* kernels = KernelsFor(set);
        if (kernels != nullptr && std::strcmp(kernels->name, name) == 0) return kernels;
    }
    return nullptr;
}

#if VELUMO_NEON_KERNELS
// Linux says so; elsewhere every processor that the build targets has it.
bool NeonRuns() {
#if defined(__linux__)
    return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#else
    return true;
#endif
}
#endif

void ReportRefusal(const char* requested, const Kernels& used) {
    std::fprintf(stderr, "Velumo: VELUMO_KERNELS=%s names no kernel set this processor runs (",
                 requested);
    const char* separator = "";
    for (InstructionSet set : kInstructionSets) {
        if (const Kernels* kernels = KernelsFor(set)) {
            std::fprintf(stderr, "%s%s", separator, kernels->name);
            separator = ", ";
        }
    }
    std::fprintf(stderr, "); using %s\n", used.name);
}

const Kernels& ChooseOnce() {
    const char* requested = std::getenv("VELUMO_KERNELS");
    const KernelChoice choice = ChooseKernels(requested);
    if (choice.overrideRefused) ReportRefusal(requested, *choice.kernels);
    return *choice.kernels;
}

}  // namespace

const Kernels* KernelsFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Portable:
            return &kPortableKernels;
#if VELUMO_X86_KERNELS
        case InstructionSet::Avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") ? &kAvx2Kernels : nullptr;
        case InstructionSet::Sse2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse2") ? &kSse2Kernels : nullptr;
#endif
#if VELUMO_NEON_KERNELS
        case InstructionSet::Neon:
            return NeonRuns() ? &kNeonKernels : nullptr;
#endif
#if VELUMO_WASM_SIMD_KERNELS
        // A module with these kernels loads only where they run.
        case InstructionSet::WasmSimd128:
            return &kWasmSimd128Kernels;
#endif
        default:
            return nullptr;
    }
}

KernelChoice ChooseKernels(const char* overrideOrNull) {
    if (overrideOrNull == nullptr || *overrideOrNull == '\0') return {&Fastest(), false};
    if (const Kernels* named = RunnableNamed(overrideOrNull)) return {named, false};
    return {&Fastest(), true};
}

const Kernels& ActiveKernels() {
    // A function-local static is initialised once, thread-safely.
    static const Kernels& chosen = ChooseOnce();
    return chosen;
}

}  // namespace velumo

// Chooses the kernels once per process from what the CPU offers, or as the
// VELUMO_KERNELS override names them.
#include "kernels.h"
#include "portability.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if VELUMO_X86_KERNELS
#include <cpuid.h>
#endif

#if VELUMO_NEON_KERNELS && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace velumo {

namespace {

// Resolves a kernel table in three steps: ActiveKernels makes the choice on its first call,
// ChooseKernels turns the override into a named or the fastest set, and both searches ask
// KernelsFor, which gives null for a set that this build or processor lacks. A refused override
// still yields a working table and is reported on stderr.
const Kernels& Fastest() {
    // Walks the list backwards, so a set listed later wins over an earlier one; the order of
    // kInstructionSets is the order of preference.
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

#if VELUMO_X86_KERNELS
// AVX-512 F, BW, VL and VBMI, as CPUID reports them, and a system that saves
// the upper halves of the vector registers, the sixteen upper registers and
// the mask registers (XCR0 bits 5 to 7) besides the SSE and AVX state (bits
// 1 and 2).
bool Avx512Runs() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kOsSavesState = 1u << 27;  // OSXSAVE: XGETBV may be used
    if ((ecx & kOsSavesState) == 0) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kFoundation = 1u << 16, kBytesAndWords = 1u << 30, kVectorLengths = 1u << 31;
    constexpr unsigned kByteManipulation = 1u << 1;  // VBMI, in ECX
    const unsigned ebxNeeded = kFoundation | kBytesAndWords | kVectorLengths;
    if ((ebx & ebxNeeded) != ebxNeeded || (ecx & kByteManipulation) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kSavedState = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (low & kSavedState) == kSavedState;
}
#endif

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

// Whether this processor and its system run a set that the build contains.
bool Runs(InstructionSet set) {
    switch (set) {
#if VELUMO_X86_KERNELS
        case InstructionSet::Sse2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse2");
        case InstructionSet::Avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
        case InstructionSet::Avx512: {
            static const bool runs = Avx512Runs();
            return runs;
        }
#endif
#if VELUMO_NEON_KERNELS
        case InstructionSet::Neon:
            return NeonRuns();
#endif
        // A WebAssembly module with SIMD loads only where it runs.
        default:
            return true;
    }
}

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
    // A refusal arises only for a non-empty name, so `requested` is not null when it is printed.
    if (choice.overrideRefused) ReportRefusal(requested, *choice.kernels);
    return *choice.kernels;
}

}  // namespace

const Kernels* BuiltKernelsFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Portable:
            return &kPortableKernels;
#if VELUMO_X86_KERNELS
        case InstructionSet::Sse2:
            return &kSse2Kernels;
        case InstructionSet::Avx2:
            return &kAvx2Kernels;
        case InstructionSet::Avx512:
            return &kAvx512Kernels;
#endif
#if VELUMO_NEON_KERNELS
        case InstructionSet::Neon:
            return &kNeonKernels;
#endif
#if VELUMO_WASM_SIMD_KERNELS
        case InstructionSet::WasmSimd128:
            return &kWasmSimd128Kernels;
#endif
        default:
            return nullptr;
    }
}

const Kernels* KernelsFor(InstructionSet set) {
    const Kernels* built = BuiltKernelsFor(set);
    return built != nullptr && Runs(set) ? built : nullptr;
}

const char* RequirementsOf(InstructionSet set) {
    switch (set) {
        case InstructionSet::Sse2:
            return "SSE2";
        case InstructionSet::Avx2:
            return "AVX2";
        case InstructionSet::Avx512:
            return "AVX-512 F, BW, VL and VBMI, with the system saving their registers (XCR0 bits 1, 2, 5-7)";
        case InstructionSet::Neon:
            return "Advanced SIMD (NEON)";
        case InstructionSet::WasmSimd128:
            return "WebAssembly SIMD";
        default:
            return "nothing";
    }
}

KernelChoice ChooseKernels(const char* overrideOrNull) {
    // An empty variable counts as unset, not as a refused name.
    if (overrideOrNull == nullptr || *overrideOrNull == '\0') return {&Fastest(), false};
    if (const Kernels* named = RunnableNamed(overrideOrNull)) return {named, false};
    return {&Fastest(), true};
}

// Later changes to the environment have no effect, since each call returns the table chosen first.
const Kernels& ActiveKernels() {
    // A function-local static is initialised once, thread-safely.
    static const Kernels& chosen = ChooseOnce();
    return chosen;
}

}  // namespace velumo

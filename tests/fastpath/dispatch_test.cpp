// Which kernel set a process runs: the fastest that this processor has, or
// the one that VELUMO_KERNELS names; a name that cannot be honoured is
// refused and the fastest set runs.
#include "fast/kernels.h"
#include "test_rasters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using velumo::ChooseKernels;
using velumo::KernelChoice;
using velumo::Kernels;

const Kernels* RunnableNamed(const char* name) {
    const std::vector<const Kernels*> runnable = RunnableKernels();
    const auto found = std::find_if(runnable.begin(), runnable.end(), [name](const Kernels* k) {
        return std::strcmp(k->name, name) == 0;
    });
    return found == runnable.end() ? nullptr : *found;
}

const Kernels* Fastest() { return RunnableKernels().back(); }

// The processor families' own sets are always built and run: SSE2 is part
// of x86-64 and NEON of 64-bit Arm.
TEST(Dispatch, TheBuildRunsItsProcessorsBaselineSet) {
#if defined(__x86_64__)
    EXPECT_NE(RunnableNamed("sse2"), nullptr);
#endif
#if defined(__aarch64__)
    EXPECT_NE(RunnableNamed("neon"), nullptr);
    EXPECT_EQ(RunnableNamed("sse2"), nullptr);
#endif
    EXPECT_NE(RunnableNamed("portable"), nullptr);
}

// The library's own reading of CPUID and XGETBV against the compiler's,
// which checks the same features and register state.
TEST(Dispatch, TheAvx512SetRunsExactlyWhereTheProcessorHasItsFeatures) {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    if (velumo::BuiltKernelsFor(velumo::InstructionSet::Avx512) == nullptr) {
        GTEST_SKIP() << "this build has no AVX-512 kernels";
    }
    __builtin_cpu_init();
    const bool features = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    EXPECT_EQ(velumo::KernelsFor(velumo::InstructionSet::Avx512) != nullptr, features);
    if (features) {
        EXPECT_STREQ(Fastest()->name, "avx512");
    }
#else
    GTEST_SKIP() << "not an x86 build";
#endif
}

TEST(Dispatch, AnOverrideNamesARunnableSetOrIsRefused) {
    struct Case {
        const char* override;
        bool refused;
    };
    const Case noOverride[] = {{nullptr, false}, {"", false}};
    for (const Case& c : noOverride) {
        const KernelChoice choice = ChooseKernels(c.override);
        EXPECT_EQ(choice.kernels, Fastest());
        EXPECT_FALSE(choice.overrideRefused);
    }
    // Names are exact: no other case, no blanks, no number.
    for (const char* unknown : {"mmx", "PORTABLE", "Neon", " avx2", "sse2 ", "1", "AVX512", "avx-512"}) {
        const KernelChoice choice = ChooseKernels(unknown);
        EXPECT_EQ(choice.kernels, Fastest()) << unknown;
        EXPECT_TRUE(choice.overrideRefused) << unknown;
    }
    // Every set's name, whichever processor family this is.
    for (const char* name : {"portable", "sse2", "avx2", "avx512", "neon", "simd128"}) {
        const Kernels* named = RunnableNamed(name);
        const KernelChoice choice = ChooseKernels(name);
        EXPECT_EQ(choice.kernels, named != nullptr ? named : Fastest()) << name;
        EXPECT_EQ(choice.overrideRefused, named == nullptr) << name;
    }
}

// ctest runs this program with VELUMO_KERNELS unset and set to each set.
TEST(Dispatch, TheProcessRunsTheSetItsEnvironmentNames) {
    const char* requested = std::getenv("VELUMO_KERNELS");
    const Kernels* named = requested == nullptr ? nullptr : RunnableNamed(requested);
    const Kernels& active = velumo::ActiveKernels();
    EXPECT_EQ(&active, named != nullptr ? named : Fastest())
        << "VELUMO_KERNELS=" << (requested == nullptr ? "(unset)" : requested);
    EXPECT_EQ(&velumo::ActiveKernels(), &active) << "chosen once";
}

}  // namespace

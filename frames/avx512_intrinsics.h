// The intrinsics, for the AVX-512 forms of the module's conversions.
#pragma once

// GCC 12 takes the intrinsics' own undefined start values, which their
// instructions never read, for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

// Compiler and target differences, kept in one place.
#pragma once

// The build defines VELUMO_X86_KERNELS=1 when it compiles the SSE2 and AVX2
// kernels with their instruction-set flags (GCC or Clang on x86 and
// x86-64).
#ifndef VELUMO_X86_KERNELS
#define VELUMO_X86_KERNELS 0
#endif

// The build defines VELUMO_NEON_KERNELS=1 on 64-bit Arm with GCC or Clang,
// where Advanced SIMD (NEON) is part of the baseline instruction set. Other
// targets run the portable kernels alone.
#ifndef VELUMO_NEON_KERNELS
#define VELUMO_NEON_KERNELS 0
#endif

// The build defines VELUMO_WASM_SIMD_KERNELS=1 for a WebAssembly module with
// SIMD instructions, which loads only on engines that run them.
#ifndef VELUMO_WASM_SIMD_KERNELS
#define VELUMO_WASM_SIMD_KERNELS 0
#endif

// A WebAssembly module built without threads has no thread to start: the
// calling thread does all the work.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsCanStart = false;
#else
inline constexpr bool kThreadsCanStart = true;
#endif

// Promises that the rows and arrays of a kernel do not overlap, so that the
// compiler need not reload values after each store and may vectorise.
#if defined(__GNUC__) || defined(__clang__)
#define VELUMO_RESTRICT __restrict__
#else
#define VELUMO_RESTRICT
#endif

// For helpers of a kernel's inner loop that the compiler would otherwise
// call once per step.
#if defined(__GNUC__) || defined(__clang__)
#define VELUMO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELUMO_ALWAYS_INLINE inline
#endif

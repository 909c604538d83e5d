// The chroma terms of 32 pixels of a row to B,G,R in AVX2 lanes, for the vector
// forms of RowToBgr. In an unnamed namespace: each form's file compiles its
// own copy with its own instruction set.
#pragma once

#include "yuv_to_bgr_rows.h"

#include <immintrin.h>

namespace velumo_frames {
namespace {

// 16 U and 16 V samples of one chroma row, for pixels [x, x + 32), in
// 16-bit lanes.
inline void LoadChromaRow(const ChromaSitedRow& row, int side, int x, __m256i& u, __m256i& v) {
    if (row.chromaStep == 1) {
        u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.u[side] + x / 2)));
        v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.v[side] + x / 2)));
        return;
    }
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.u[side] + x));
    u = _mm256_and_si256(pairs, _mm256_set1_epi16(0x00ff));
    v = _mm256_srli_epi16(pairs, 8);
}

// The chroma's share of B, G and R for pixels [x, x + 32), one for each
// two pixels, from 4 times the sum of both chroma rows' samples less the
// zero level.
struct ChromaTerms {
    __m256i blue, green, red;
};

inline ChromaTerms ChromaTermsOf(const ChromaSitedRow& row, int x, const BgrTerms& terms) {
    __m256i u0, v0, u1, v1;
    LoadChromaRow(row, 0, x, u0, v0);
    LoadChromaRow(row, 1, x, u1, v1);
    const auto levels = [](__m256i first, __m256i second) {
        return _mm256_sub_epi16(_mm256_slli_epi16(_mm256_add_epi16(first, second), 2), _mm256_set1_epi16(128 * 8));
    };
    const __m256i u = levels(u0, u1), v = levels(v0, v1);
    const auto times = [](__m256i lanes, int16_t term) { return _mm256_mulhi_epi16(lanes, _mm256_set1_epi16(term)); };
    return {times(u, terms.uToB), _mm256_add_epi16(times(u, terms.uToG), times(v, terms.vToG)), times(v, terms.vToR)};
}

}  // namespace
}  // namespace velumo_frames

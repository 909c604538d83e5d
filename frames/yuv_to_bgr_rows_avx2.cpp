// 16 pixels a step in 16-bit lanes, the plain form's arithmetic lane for
// lane; the pixels past the last whole step go through the plain form.
#include "yuv_to_bgr_rows.h"

#include "bgr_byte_shuffles.h"

#include <immintrin.h>

namespace velumo_frames {
namespace {

__m128i Load16(const int8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

void StoreInterleaved(__m128i blue, __m128i green, __m128i red, uint8_t* out) {
    const __m128i channels[3] = {blue, green, red};
    for (int third = 0; third < 3; ++third) {
        __m128i bytes = _mm_setzero_si128();
        for (int channel = 0; channel < 3; ++channel) {
            bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(channels[channel], Load16(kInterleaveShuffles[third][channel].data())));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * third), bytes);
    }
}

// The 16 low bytes of `lanes`, saturated.
__m128i PackedBytes(__m256i lanes) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08);
    return _mm256_castsi256_si128(packed);
}

// 8 chroma samples of both rows, each twice, as 16 lanes of 4 times their
// sum less the zero level.
__m256i ChromaLanes(__m128i first, __m128i second) {
    const __m256i sum = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(first, first)),
                                         _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(second, second)));
    return _mm256_sub_epi16(_mm256_slli_epi16(sum, 2), _mm256_set1_epi16(128 * 8));
}

// The 8 U and 8 V samples for pixels [x, x + 16) of one chroma row.
void LoadChroma(const ChromaSitedRow& row, int side, int x, __m128i& u, __m128i& v) {
    if (row.chromaStep == 1) {
        u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.u[side] + x / 2));
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.v[side] + x / 2));
        return;
    }
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.u[side] + x));
    const __m128i low = _mm_set1_epi16(0x00ff);
    u = _mm_packus_epi16(_mm_and_si128(pairs, low), _mm_setzero_si128());
    v = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), _mm_setzero_si128());
}

}  // namespace

void RowToBgrAvx2(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr) {
    const __m256i luma = _mm256_set1_epi16(terms.luma), lumaOffset = _mm256_set1_epi16(terms.lumaOffset);
    const __m256i vToR = _mm256_set1_epi16(terms.vToR), uToB = _mm256_set1_epi16(terms.uToB);
    const __m256i vToG = _mm256_set1_epi16(terms.vToG), uToG = _mm256_set1_epi16(terms.uToG);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i u0, v0, u1, v1;
        LoadChroma(row, 0, x, u0, v0);
        LoadChroma(row, 1, x, u1, v1);
        const __m256i u = ChromaLanes(u0, u1), v = ChromaLanes(v0, v1);
        const __m256i y8 = _mm256_slli_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.luma + x))), 3);
        const __m256i y = _mm256_mulhi_epi16(_mm256_sub_epi16(y8, lumaOffset), luma);
        const __m256i green = _mm256_add_epi16(_mm256_mulhi_epi16(u, uToG), _mm256_mulhi_epi16(v, vToG));
        StoreInterleaved(PackedBytes(_mm256_add_epi16(y, _mm256_mulhi_epi16(u, uToB))),
                         PackedBytes(_mm256_add_epi16(y, green)),
                         PackedBytes(_mm256_add_epi16(y, _mm256_mulhi_epi16(v, vToR))), bgr + 3 * x);
    }
    RowToBgrPlain(row, x, width, terms, bgr);
}

}  // namespace velumo_frames

// 32 pixels a step in 16-bit lanes, the plain form's arithmetic lane for
// lane, each chroma term computed once for its two pixels; the pixels past
// the last whole step go through the plain form.
#include "yuv_to_bgr_rows.h"

#include "chroma_terms_avx2.h"
#include "bgr_byte_shuffles.h"

#include <immintrin.h>

namespace velumo_frames {
namespace {

__m256i Broadcast(const int8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// 32 pixels of three channels, each as 32 bytes in pixel order, stored as
// B,G,R: each 128-bit lane interleaves its own 16 pixels.
void StoreInterleaved(__m256i blue, __m256i green, __m256i red, uint8_t* out) {
    const __m256i channels[3] = {blue, green, red};
    for (int third = 0; third < 3; ++third) {
        __m256i bytes = _mm256_setzero_si256();
        for (int channel = 0; channel < 3; ++channel) {
            const __m256i shuffle = Broadcast(kInterleaveShuffles[third][channel].data());
            bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(channels[channel], shuffle));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * third), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48 + 16 * third), _mm256_extracti128_si256(bytes, 1));
    }
}

// Two sets of 16 lanes as 32 bytes in order, saturated.
__m256i PackedBytes(__m256i first, __m256i second) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xd8);
}

// 16 lanes of chroma terms, each twice, in pixel order: pixels [0, 16) and
// [16, 32).
struct Doubled {
    __m256i first, second;
};

Doubled Doubled16(__m256i lanes) {
    const __m256i low = _mm256_unpacklo_epi16(lanes, lanes), high = _mm256_unpackhi_epi16(lanes, lanes);
    return {_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31)};
}


}  // namespace

void RowToBgrAvx2(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr) {
    const __m256i luma = _mm256_set1_epi16(terms.luma), lumaOffset = _mm256_set1_epi16(terms.lumaOffset);
    const auto lumaLanes = [&](const uint8_t* bytes) {
        const __m256i y8 = _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))), 3);
        return _mm256_mulhi_epi16(_mm256_sub_epi16(y8, lumaOffset), luma);
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const ChromaTerms chroma = ChromaTermsOf(row, x, terms);
        const Doubled blue = Doubled16(chroma.blue), green = Doubled16(chroma.green), red = Doubled16(chroma.red);
        const __m256i y0 = lumaLanes(row.luma + x), y1 = lumaLanes(row.luma + x + 16);
        StoreInterleaved(PackedBytes(_mm256_add_epi16(y0, blue.first), _mm256_add_epi16(y1, blue.second)),
                         PackedBytes(_mm256_add_epi16(y0, green.first), _mm256_add_epi16(y1, green.second)),
                         PackedBytes(_mm256_add_epi16(y0, red.first), _mm256_add_epi16(y1, red.second)), bgr + 3 * x);
    }
    RowToBgrPlain(row, x, width, terms, bgr);
}

}  // namespace velumo_frames

// RowToBgr in AVX-512 (F, BW and VBMI): 32 pixels a step in 16-bit lanes
// in pixel order, the plain form's arithmetic lane for lane, each chroma
// term computed once for its two pixels and then doubled, and the B,G,R
// bytes interleaved across whole registers; the pixels past the last whole
// step go through the plain form.
#include "yuv_to_bgr_rows.h"

#include "avx512_intrinsics.h"
#include "chroma_terms_avx2.h"

#include <array>

namespace velumo_frames {
namespace {

// Lane i / 2 for lane i: each of 16 chroma terms for its two pixels.
constexpr std::array<int16_t, 32> MakeDoubling() {
    std::array<int16_t, 32> lanes{};
    for (int i = 0; i < 32; ++i) lanes[i] = static_cast<int16_t>(i / 2);
    return lanes;
}

// Byte k of 96 interleaved bytes from blue and green (bytes 0 to 63 of the
// first table, 32 pixels each) and red (the second, from 64): k < 64 in the
// first index set, the rest in the second.
using InterleaveIndices = std::array<std::array<uint8_t, 64>, 2>;

constexpr InterleaveIndices MakeInterleave() {
    InterleaveIndices indices{};
    for (int k = 0; k < 96; ++k) {
        const int pixel = k / 3, channel = k % 3;
        indices[k / 64][k % 64] = static_cast<uint8_t>(32 * channel + pixel);
    }
    return indices;
}

constexpr std::array<int16_t, 32> kDoubling = MakeDoubling();
constexpr InterleaveIndices kInterleave = MakeInterleave();

__m256i Load256(const void* bytes) { return _mm256_loadu_si256(static_cast<const __m256i*>(bytes)); }


// 32 lanes saturated to 32 bytes, in order.
__m256i Bytes(__m512i lanes) {
    return _mm512_cvtepi16_epi8(_mm512_min_epi16(_mm512_max_epi16(lanes, _mm512_setzero_si512()),
                                                 _mm512_set1_epi16(255)));
}

}  // namespace

void RowToBgrAvx512(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr) {
    const __m512i luma = _mm512_set1_epi16(terms.luma), lumaOffset = _mm512_set1_epi16(terms.lumaOffset);
    const __m512i doubling = _mm512_loadu_si512(kDoubling.data());
    const __m512i firstBytes = _mm512_loadu_si512(kInterleave[0].data());
    const __m512i lastBytes = _mm512_loadu_si512(kInterleave[1].data());
    const auto doubled = [&](__m256i terms16) {
        return _mm512_permutexvar_epi16(doubling, _mm512_castsi256_si512(terms16));
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const ChromaTerms chroma = ChromaTermsOf(row, x, terms);
        const __m512i blue = doubled(chroma.blue), green = doubled(chroma.green), red = doubled(chroma.red);
        const __m512i y8 = _mm512_slli_epi16(_mm512_cvtepu8_epi16(Load256(row.luma + x)), 3);
        const __m512i y = _mm512_mulhi_epi16(_mm512_sub_epi16(y8, lumaOffset), luma);
        const __m512i blueGreen = _mm512_inserti64x4(_mm512_castsi256_si512(Bytes(_mm512_add_epi16(y, blue))),
                                                     Bytes(_mm512_add_epi16(y, green)), 1);
        const __m512i redBytes = _mm512_castsi256_si512(Bytes(_mm512_add_epi16(y, red)));
        uint8_t* out = bgr + 3 * x;
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(blueGreen, firstBytes, redBytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi8(blueGreen, lastBytes, redBytes)));
    }
    RowToBgrPlain(row, x, width, terms, bgr);
}

}  // namespace velumo_frames

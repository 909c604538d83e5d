// The pixel step from B,G,R in AVX-512 (F, BW and VBMI): 32 pixels a step,
// each channel gathered across the whole register, in 32-bit sums of
// 16-bit pairs, the plain step's arithmetic exactly; the filter steps are
// the AVX2 ones.
#include "bgr_to_yuv_rows.h"

#include "avx512_intrinsics.h"

#include <array>

namespace velumo_frames {
namespace {

using GatherIndices = std::array<std::array<uint8_t, 64>, 3>;  // [channel][pixel]

// Byte 3 * pixel + channel of 96 bytes, the first 64 in one register and
// the rest in another; the upper 32 entries are unused.
constexpr GatherIndices MakeGatherIndices() {
    GatherIndices indices{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int pixel = 0; pixel < 32; ++pixel) indices[channel][pixel] = static_cast<uint8_t>(3 * pixel + channel);
    }
    return indices;
}

constexpr GatherIndices kGatherIndices = MakeGatherIndices();

struct Channels {
    __m512i blue, green, red;
};

// The 96 bytes of 32 pixels, read without passing them.
Channels LoadPixels(const uint8_t* bgr) {
    const __m512i low = _mm512_loadu_si512(bgr), high = _mm512_maskz_loadu_epi8(0xffffffffULL, bgr + 64);
    __m512i lanes[3];
    for (int channel = 0; channel < 3; ++channel) {
        const __m512i indices = _mm512_loadu_si512(kGatherIndices[channel].data());
        const __m512i bytes = _mm512_permutex2var_epi8(low, indices, high);
        lanes[channel] = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes));
    }
    return {lanes[0], lanes[1], lanes[2]};
}

__m512i PairTerm(__m512i pairs, int32_t first, int32_t second) {
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32((second << 16) | (first & 0xffff)));
}

// r * red + g * green + b * blue + bias, shifted, as 32 lanes of 16 bits
// in pixel order (the in-lane unpacking and packing undo each other).
template <typename Finish>
__m512i Weighted(const Channels& c, int32_t red, int32_t green, int32_t blue, int32_t bias, int shift,
                 const Finish& finish) {
    const __m512i zero = _mm512_setzero_si512(), biasLanes = _mm512_set1_epi32(bias);
    const auto half = [&](__m512i redGreen, __m512i blueZero) {
        const __m512i sum = _mm512_add_epi32(PairTerm(redGreen, red, green), PairTerm(blueZero, blue, 0));
        return finish(_mm512_srai_epi32(_mm512_add_epi32(sum, biasLanes), shift));
    };
    return _mm512_packs_epi32(half(_mm512_unpacklo_epi16(c.red, c.green), _mm512_unpacklo_epi16(c.blue, zero)),
                              half(_mm512_unpackhi_epi16(c.red, c.green), _mm512_unpackhi_epi16(c.blue, zero)));
}

// The widening in every 32-bit lane.
__m512i Widened(__m512i value, const RangeWidening& w) {
    const __m512i product = _mm512_mullo_epi32(_mm512_min_epi32(value, _mm512_set1_epi32(w.limit)), _mm512_set1_epi32(w.scale));
    return _mm512_srai_epi32(_mm512_sub_epi32(product, _mm512_set1_epi32(w.offset)), w.shift);
}

__m256i LumaBytes(const Channels& pixels, const YuvTerms& t) {
    const __m512i most = _mm512_set1_epi32(32767), rounding = _mm512_set1_epi32(64);
    const auto toByteLanes = [&](__m512i luma14) {
        __m512i value = _mm512_min_epi32(_mm512_add_epi32(luma14, luma14), most);
        if (t.fullRange) value = Widened(value, kLumaWidening);
        return _mm512_srai_epi32(_mm512_add_epi32(value, rounding), 7);
    };
    const __m512i lanes = Weighted(pixels, t.ry, t.gy, t.by, kLumaBias, kTo14Bits, toByteLanes);
    const __m512i bytes = _mm512_min_epi16(_mm512_max_epi16(lanes, _mm512_setzero_si512()), _mm512_set1_epi16(255));
    return _mm512_cvtepi16_epi8(bytes);
}

void PixelsAvx512(const uint8_t* bgr, int from, int width, const YuvTerms& t, uint8_t* luma,
                  const ChromaOfPixels& out) {
    const auto unchanged = [](__m512i lanes) { return lanes; };
    int x = from;
    for (; x + 32 <= width; x += 32) {
        const Channels pixels = LoadPixels(bgr + 3 * x);
        if (luma != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x), LumaBytes(pixels, t));
        _mm512_storeu_si512(out.u + x + 1, Weighted(pixels, t.ru, t.gu, t.bu, kChromaBias, kTo14Bits, unchanged));
        _mm512_storeu_si512(out.v + x + 1, Weighted(pixels, t.rv, t.gv, t.bv, kChromaBias, kTo14Bits, unchanged));
    }
    PlainFromBgrSteps().pixels(bgr, x, width, t, luma, out);
}

}  // namespace

const FromBgrSteps& Avx512FromBgrSteps() {
    static const FromBgrSteps steps{PixelsAvx512, Avx2FromBgrSteps().columns, Avx2FromBgrSteps().rows};
    return steps;
}

}  // namespace velumo_frames

// 16 pixels (or 8 chroma samples across columns) a step in 32-bit sums of
// 16-bit pairs, the plain steps' arithmetic exactly; the elements past the
// last whole step go through the plain steps.
#include "bgr_to_yuv_rows.h"

#include "bgr_byte_shuffles.h"

#include <immintrin.h>

namespace velumo_frames {
namespace {

__m128i Load128(const void* bytes) { return _mm_loadu_si128(static_cast<const __m128i*>(bytes)); }
__m256i Load256(const void* bytes) { return _mm256_loadu_si256(static_cast<const __m256i*>(bytes)); }

// B, G and R of 16 pixels, each in 16 lanes of 16 bits.
struct Channels {
    __m256i blue, green, red;
};

Channels LoadPixels(const uint8_t* bgr) {
    const __m128i thirds[3] = {Load128(bgr), Load128(bgr + 16), Load128(bgr + 32)};
    __m256i lanes[3];
    for (int channel = 0; channel < 3; ++channel) {
        __m128i bytes = _mm_setzero_si128();
        for (int third = 0; third < 3; ++third) {
            bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(thirds[third], Load128(kGatherShuffles[channel][third].data())));
        }
        lanes[channel] = _mm256_cvtepu8_epi16(bytes);
    }
    return {lanes[0], lanes[1], lanes[2]};
}

// The pairs (a, b) of 16-bit lanes times (first, second), in 32 bits, for
// the low and high halves of every 128-bit lane.
__m256i PairTerm(__m256i pairs, int32_t first, int32_t second) {
    return _mm256_madd_epi16(pairs, _mm256_set1_epi32((second << 16) | (first & 0xffff)));
}

// r * red + g * green + b * blue + bias, shifted, for 16 pixels: two sets
// of 8 lanes of 32 bits, which PackPairs puts back in pixel order.
struct Halves {
    __m256i low, high;
};

Halves Weighted(const Channels& c, int32_t red, int32_t green, int32_t blue, int32_t bias, int shift) {
    const __m256i zero = _mm256_setzero_si256(), biasLanes = _mm256_set1_epi32(bias);
    const auto half = [&](__m256i redGreen, __m256i blueZero) {
        const __m256i sum = _mm256_add_epi32(PairTerm(redGreen, red, green), PairTerm(blueZero, blue, 0));
        return _mm256_srai_epi32(_mm256_add_epi32(sum, biasLanes), shift);
    };
    return {half(_mm256_unpacklo_epi16(c.red, c.green), _mm256_unpacklo_epi16(c.blue, zero)),
            half(_mm256_unpackhi_epi16(c.red, c.green), _mm256_unpackhi_epi16(c.blue, zero))};
}

__m256i PackPairs(const Halves& halves) { return _mm256_packs_epi32(halves.low, halves.high); }

// The 16 low bytes of 16-bit lanes, saturated.
__m128i PackedBytes(__m256i lanes) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08));
}

// The widening in every 32-bit lane.
__m256i Widened(__m256i value, const RangeWidening& w) {
    const __m256i product = _mm256_mullo_epi32(_mm256_min_epi32(value, _mm256_set1_epi32(w.limit)), _mm256_set1_epi32(w.scale));
    return _mm256_srai_epi32(_mm256_sub_epi32(product, _mm256_set1_epi32(w.offset)), w.shift);
}

__m128i LumaBytes(const Channels& pixels, const YuvTerms& t) {
    const __m256i most = _mm256_set1_epi32(32767), rounding = _mm256_set1_epi32(64);
    const auto toByteLanes = [&](__m256i luma14) {
        __m256i value = _mm256_min_epi32(_mm256_add_epi32(luma14, luma14), most);
        if (t.fullRange) value = Widened(value, kLumaWidening);
        return _mm256_srai_epi32(_mm256_add_epi32(value, rounding), 7);
    };
    const Halves luma14 = Weighted(pixels, t.ry, t.gy, t.by, kLumaBias, kTo14Bits);
    return PackedBytes(PackPairs({toByteLanes(luma14.low), toByteLanes(luma14.high)}));
}

void PixelsAvx2(const uint8_t* bgr, int from, int width, const YuvTerms& t, uint8_t* luma,
                const ChromaOfPixels& out) {
    int x = from;
    for (; x + 16 <= width; x += 16) {
        const Channels pixels = LoadPixels(bgr + 3 * x);
        if (luma != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), LumaBytes(pixels, t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.u + x + 1),
                            PackPairs(Weighted(pixels, t.ru, t.gu, t.bu, kChromaBias, kTo14Bits)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.v + x + 1),
                            PackPairs(Weighted(pixels, t.rv, t.gv, t.bv, kChromaBias, kTo14Bits)));
    }
    PlainFromBgrSteps().pixels(bgr, x, width, t, luma, out);
}

// 8 samples: pixels 2i - 1 .. 2i + 2 of each sample i lie at 2i .. 2i + 3
// in the row, from pixel -1.
__m128i ColumnFiltered8(const int16_t* pixels, int i, bool fullRange) {
    const __m256i outer = _mm256_add_epi32(PairTerm(Load256(pixels + 2 * i), 1, 3),
                                           PairTerm(Load256(pixels + 2 * i + 2), 3, 1));
    __m256i value = _mm256_min_epi32(_mm256_srai_epi32(outer, 2), _mm256_set1_epi32(32767));
    if (fullRange) value = Widened(value, kChromaWidening);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(value, value), 0x08));
}

void ColumnsAvx2(const ChromaOfPixels& pixels, int from, int samples, bool fullRange, int16_t* u, int16_t* v) {
    int i = from;
    for (; i + 8 <= samples; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), ColumnFiltered8(pixels.u, i, fullRange));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), ColumnFiltered8(pixels.v, i, fullRange));
    }
    PlainFromBgrSteps().columns(pixels, i, samples, fullRange, u, v);
}

// 16 samples: (512 + r0 + r3 + 3 (r1 + r2)) >> 10, saturated to bytes.
__m128i RowFiltered16(const int16_t* const rows[4], int i) {
    const __m256i r0 = Load256(rows[0] + i), r1 = Load256(rows[1] + i);
    const __m256i r2 = Load256(rows[2] + i), r3 = Load256(rows[3] + i);
    const __m256i rounding = _mm256_set1_epi32(512);
    const auto half = [&](__m256i upper, __m256i lower) {
        const __m256i sum = _mm256_add_epi32(PairTerm(upper, 1, 3), PairTerm(lower, 3, 1));
        return _mm256_srai_epi32(_mm256_add_epi32(sum, rounding), 10);
    };
    const Halves halves{half(_mm256_unpacklo_epi16(r0, r1), _mm256_unpacklo_epi16(r2, r3)),
                        half(_mm256_unpackhi_epi16(r0, r1), _mm256_unpackhi_epi16(r2, r3))};
    return PackedBytes(PackPairs(halves));
}

void RowsAvx2(const FilteredRows& rows, int from, int samples, uint8_t* u, uint8_t* v, int step) {
    int i = from;
    for (; i + 16 <= samples; i += 16) {
        const __m128i uBytes = RowFiltered16(rows.u, i), vBytes = RowFiltered16(rows.v, i);
        if (step == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), uBytes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), vBytes);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * i), _mm_unpacklo_epi8(uBytes, vBytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * i + 16), _mm_unpackhi_epi8(uBytes, vBytes));
        }
    }
    PlainFromBgrSteps().rows(rows, i, samples, u, v, step);
}

constexpr FromBgrSteps kAvx2Steps{PixelsAvx2, ColumnsAvx2, RowsAvx2};

}  // namespace

const FromBgrSteps& Avx2FromBgrSteps() { return kAvx2Steps; }

}  // namespace velumo_frames

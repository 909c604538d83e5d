// The steps from B,G,R in AVX-512 (F, BW and VBMI): 32 pixels a step, each
// channel gathered across the whole register (16 chroma samples across
// columns, 32 across rows), in 32-bit sums of 16-bit pairs, the plain
// steps' arithmetic exactly; the elements past the last whole step go
// through the plain steps.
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

// 32 lanes saturated to 32 bytes, in order.
__m256i Bytes(__m512i lanes) {
    return _mm512_cvtepi16_epi8(_mm512_min_epi16(_mm512_max_epi16(lanes, _mm512_setzero_si512()),
                                                 _mm512_set1_epi16(255)));
}

__m256i LumaBytes(const Channels& pixels, const YuvTerms& t) {
    const __m512i most = _mm512_set1_epi32(32767), rounding = _mm512_set1_epi32(64);
    const auto toByteLanes = [&](__m512i luma14) {
        __m512i value = _mm512_min_epi32(_mm512_add_epi32(luma14, luma14), most);
        if (t.fullRange) value = Widened(value, kLumaWidening);
        return _mm512_srai_epi32(_mm512_add_epi32(value, rounding), 7);
    };
    return Bytes(Weighted(pixels, t.ry, t.gy, t.by, kLumaBias, kTo14Bits, toByteLanes));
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

// 16 samples: pixels 2i - 1 .. 2i + 2 of each sample i lie at 2i .. 2i + 3
// in the row, from pixel -1.
__m256i ColumnFiltered16(const int16_t* pixels, int i, bool fullRange) {
    const __m512i outer = _mm512_add_epi32(PairTerm(_mm512_loadu_si512(pixels + 2 * i), 1, 3),
                                           PairTerm(_mm512_loadu_si512(pixels + 2 * i + 2), 3, 1));
    __m512i value = _mm512_min_epi32(_mm512_srai_epi32(outer, 2), _mm512_set1_epi32(32767));
    if (fullRange) value = Widened(value, kChromaWidening);
    return _mm512_cvtepi32_epi16(value);
}

void ColumnsAvx512(const ChromaOfPixels& pixels, int from, int samples, bool fullRange, int16_t* u, int16_t* v) {
    int i = from;
    for (; i + 16 <= samples; i += 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + i), ColumnFiltered16(pixels.u, i, fullRange));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), ColumnFiltered16(pixels.v, i, fullRange));
    }
    PlainFromBgrSteps().columns(pixels, i, samples, fullRange, u, v);
}

// 32 samples: (512 + r0 + r3 + 3 (r1 + r2)) >> 10, saturated to bytes.
__m256i RowFiltered32(const int16_t* const rows[4], int i) {
    __m512i r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm512_loadu_si512(rows[k] + i);
    const __m512i rounding = _mm512_set1_epi32(512);
    const auto half = [&](__m512i upper, __m512i lower) {
        const __m512i sum = _mm512_add_epi32(PairTerm(upper, 1, 3), PairTerm(lower, 3, 1));
        return _mm512_srai_epi32(_mm512_add_epi32(sum, rounding), 10);
    };
    const __m512i lanes = _mm512_packs_epi32(half(_mm512_unpacklo_epi16(r[0], r[1]), _mm512_unpacklo_epi16(r[2], r[3])),
                                             half(_mm512_unpackhi_epi16(r[0], r[1]), _mm512_unpackhi_epi16(r[2], r[3])));
    return Bytes(lanes);
}

void RowsAvx512(const FilteredRows& rows, int from, int samples, uint8_t* u, uint8_t* v, int step) {
    int i = from;
    for (; i + 32 <= samples; i += 32) {
        const __m256i uBytes = RowFiltered32(rows.u, i), vBytes = RowFiltered32(rows.v, i);
        if (step == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + i), uBytes);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), vBytes);
        } else {
            const __m512i pairs = _mm512_or_si512(_mm512_cvtepu8_epi16(uBytes),
                                                  _mm512_slli_epi16(_mm512_cvtepu8_epi16(vBytes), 8));
            _mm512_storeu_si512(u + 2 * i, pairs);
        }
    }
    PlainFromBgrSteps().rows(rows, i, samples, u, v, step);
}

constexpr FromBgrSteps kAvx512Steps{PixelsAvx512, ColumnsAvx512, RowsAvx512};

}  // namespace

const FromBgrSteps& Avx512FromBgrSteps() { return kAvx512Steps; }

}  // namespace velumo_frames

/*
 * Turns one row of three-byte pixels into Paeth residuals, stored modulo 256. PaethRow takes the
 * first pixel, then blocks of sixteen samples where SSE2 is compiled in, then the rest one by one;
 * the first two steps return the index where the next begins. PaethRowPlain leaves out the blocks.
 * Both predictors must break ties alike, or the two functions give different bytes. The output
 * must not share memory with row, because later samples still read the unfiltered bytes three
 * places back.
 */
#include "imaging/png_filter.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

constexpr std::size_t kPixel = 3;

// The first pixel has nothing on its left: only the sample above predicts it.
std::size_t FilterFirstPixel(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out) {
    // A row shorter than one pixel ends here: the later loops start at bytes and do nothing.
    const std::size_t first = bytes < kPixel ? bytes : kPixel;
    for (std::size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
    return first;
}

void FilterSamples(const uint8_t* row, const uint8_t* above, std::size_t from, std::size_t bytes,
                   uint8_t* out) {
    for (std::size_t i = from; i < bytes; ++i) {
        const int left = row[i - kPixel];
        const int up = above[i];
        const int upLeft = above[i - kPixel];
        // The estimate is left + up - upLeft, so its distance to left reduces to up - upLeft. With
        // left 10, up 20 and upLeft 12 the distances are 8, 2 and 6; up wins, and a sample of 18
        // is stored as 18 - 20, which wraps to 254.
        const int toLeft = std::abs(up - upLeft);
        const int toUp = std::abs(left - upLeft);
        const int toUpLeft = std::abs(left + up - 2 * upLeft);
        const int predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

#if defined(__SSE2__)

// Differences here stay within -510..510, so negating one cannot overflow 16 bits.
__m128i Absolute(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Eight predictions from samples widened to 16 bits, with the plain form's
// order of preference on ties: left, then above, then above-left.
__m128i Predict(__m128i left, __m128i up, __m128i upLeft) {
    const __m128i toLeft = Absolute(_mm_sub_epi16(up, upLeft));
    const __m128i toUp = Absolute(_mm_sub_epi16(left, upLeft));
    const __m128i toUpLeft = Absolute(_mm_sub_epi16(_mm_add_epi16(left, up), _mm_add_epi16(upLeft, upLeft)));
    // Strictly greater is the exact opposite of the plain form's <=, which keeps left on a tie.
    const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpLeft));
    const __m128i upOrUpLeft = Select(_mm_cmpgt_epi16(toUp, toUpLeft), upLeft, up);
    return Select(notLeft, upOrUpLeft, left);
}

__m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Sixteen samples at a time from `from`; returns where the plain form goes on.
std::size_t FilterSixteens(const uint8_t* row, const uint8_t* above, std::size_t from, std::size_t bytes,
                           uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = from;
    for (; i + 16 <= bytes; i += 16) {
        // Reading three bytes back needs i >= 3, which the first pixel's step guarantees whenever
        // a block of sixteen remains.
        const __m128i left = Load(row + i - kPixel);
        const __m128i up = Load(above + i);
        const __m128i upLeft = Load(above + i - kPixel);
        const __m128i low = Predict(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero),
                                    _mm_unpacklo_epi8(upLeft, zero));
        const __m128i high = Predict(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero),
                                     _mm_unpackhi_epi8(upLeft, zero));
        // Predictions are samples in 0..255, so the saturating pack changes none of them; the byte
        // subtraction wraps like the plain cast.
        const __m128i filtered = _mm_sub_epi8(Load(row + i), _mm_packus_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), filtered);
    }
    return i;
}

#else

std::size_t FilterSixteens(const uint8_t*, const uint8_t*, std::size_t from, std::size_t, uint8_t*) {
    return from;
}

#endif

}  // namespace

void PaethRow(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out) {
    const std::size_t first = FilterFirstPixel(row, above, bytes, out);
    FilterSamples(row, above, FilterSixteens(row, above, first, bytes, out), bytes, out);
}

void PaethRowPlain(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out) {
    FilterSamples(row, above, FilterFirstPixel(row, above, bytes, out), bytes, out);
}

}  // namespace imaging

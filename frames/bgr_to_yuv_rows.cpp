#include "bgr_to_yuv_rows.h"

#include "instruction_sets.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace velumo_frames {
namespace {

int64_t RoundedDivision(int64_t a, int64_t b) { return (a >= 0 ? a + b / 2 : a - b / 2) / b; }

constexpr int kShift = 15;

int Widened(int value, const RangeWidening& w) { return (std::min(value, w.limit) * w.scale - w.offset) >> w.shift; }

uint8_t Byte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

uint8_t LumaByte(const uint8_t* pixel, const YuvTerms& t) {
    const int luma14 = (t.ry * pixel[2] + t.gy * pixel[1] + t.by * pixel[0] + kLumaBias) >> kTo14Bits;
    int value = std::min(luma14 * 2, 32767);
    if (t.fullRange) value = Widened(value, kLumaWidening);
    return Byte((value + 64) >> 7);
}

void PixelsPlain(const uint8_t* bgr, int from, int width, const YuvTerms& t, uint8_t* luma,
                 const ChromaOfPixels& out) {
    for (int x = from; x < width; ++x) {
        const uint8_t* pixel = bgr + 3 * x;
        if (luma != nullptr) luma[x] = LumaByte(pixel, t);
        const int r = pixel[2], g = pixel[1], b = pixel[0];
        out.u[x + 1] = static_cast<int16_t>((t.ru * r + t.gu * g + t.bu * b + kChromaBias) >> kTo14Bits);
        out.v[x + 1] = static_cast<int16_t>((t.rv * r + t.gv * g + t.bv * b + kChromaBias) >> kTo14Bits);
    }
}

// Taps of 2048, 6144, 6144 and 2048 at 2^14, then 13 bits off: a quarter of
// the outer pair and three quarters of the inner, exactly.
int16_t ColumnFiltered(const int16_t* pixels, int sample, bool fullRange) {
    const int16_t* p = pixels + 2 * sample;  // pixel 2 * sample - 1
    int value = std::min((p[0] + p[3] + 3 * (p[1] + p[2])) >> 2, 32767);
    if (fullRange) value = Widened(value, kChromaWidening);
    return static_cast<int16_t>(value);
}

void ColumnsPlain(const ChromaOfPixels& pixels, int from, int samples, bool fullRange, int16_t* u, int16_t* v) {
    for (int i = from; i < samples; ++i) {
        u[i] = ColumnFiltered(pixels.u, i, fullRange);
        v[i] = ColumnFiltered(pixels.v, i, fullRange);
    }
}

// Taps of 512, 1536, 1536 and 512 at 2^12 over a rounding of 64 << 12,
// then 19 bits off: exactly a tenth bit's rounding of the 1,3,3,1 sum.
uint8_t RowFiltered(const int16_t* const rows[4], int i) {
    return Byte((512 + rows[0][i] + rows[3][i] + 3 * (rows[1][i] + rows[2][i])) >> 10);
}

void RowsPlain(const FilteredRows& rows, int from, int samples, uint8_t* u, uint8_t* v, int step) {
    for (int i = from; i < samples; ++i) {
        u[i * step] = RowFiltered(rows.u, i);
        v[i * step] = RowFiltered(rows.v, i);
    }
}

constexpr FromBgrSteps kPlainSteps{PixelsPlain, ColumnsPlain, RowsPlain};

}  // namespace

YuvTerms YuvTermsOf(const int* table, bool fullRange) {
    // swscale's default matrix has terms of its own, rounded from the
    // standard's three-digit weights.
    if (std::memcmp(table, sws_getCoefficients(SWS_CS_DEFAULT), 4 * sizeof(int)) == 0) {
        const auto weight = [](double value, int range) {
            return static_cast<int32_t>(value * range / 255 * (1 << kShift) + 0.5);
        };
        return YuvTerms{weight(0.299, 219),  weight(0.587, 219),  weight(0.114, 219),
                        -weight(0.169, 224), -weight(0.331, 224), weight(0.500, 224),
                        weight(0.500, 224),  -weight(0.419, 224), -weight(0.081, 224), fullRange};
    }
    // Video range always: swscale widens to full range later.
    constexpr int64_t kOne = 65536, kUnit = int64_t{1} << kShift;
    const int64_t vr = table[0], ub = table[1], ug = -table[2], vg = -table[3];
    const int64_t w = RoundedDivision(kOne * kOne * ug, ub), v = RoundedDivision(kOne * kOne * vg, vr);
    const int64_t z = kOne * kOne - w - v;
    const int64_t yScale = RoundedDivision(kOne * 255 / 219 * z, kOne), uScale = RoundedDivision(ub * z, kOne),
                  vScale = RoundedDivision(vr * z, kOne);
    const auto term = [](int64_t numerator, int64_t scale) {
        return static_cast<int32_t>(RoundedDivision(numerator, scale));
    };
    return YuvTerms{-term(kUnit * v, yScale),       term(kUnit * kOne * kOne, yScale),
                    -term(kUnit * w, yScale),       term(kUnit * v, uScale),
                    -term(kUnit * kOne * kOne, uScale), term(kUnit * (z + w), uScale),
                    term(kUnit * (v + z), vScale),  -term(kUnit * kOne * kOne, vScale),
                    term(kUnit * w, vScale),        fullRange};
}

const FromBgrSteps& PlainFromBgrSteps() { return kPlainSteps; }

const FromBgrSteps& FastFromBgrSteps() {
#if defined(VELUMO_FRAMES_X86_VECTORS)
    if (HasAvx512ForFrames()) return Avx512FromBgrSteps();
    if (HasAvx2ForFrames()) return Avx2FromBgrSteps();
#endif
    return kPlainSteps;
}

}  // namespace velumo_frames

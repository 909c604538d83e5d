#include "yuv_to_bgr_rows.h"

#include "instruction_sets.h"

namespace velumo_frames {
namespace {

// The coefficient as a 16-bit fraction of 2^13, rounded and saturated.
int16_t Fixed16(int64_t value) {
    const int64_t rounded = (value + (1 << 15)) >> 16;
    if (rounded < -0x7fff) return INT16_MIN;
    if (rounded > 0x7fff) return 0x7fff;
    return static_cast<int16_t>(rounded);
}

int16_t HighProduct(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} * b) >> 16); }

int16_t Wrapped(int value) { return static_cast<int16_t>(value); }

uint8_t Saturated(int16_t value) { return value < 0 ? 0 : value > 255 ? 255 : static_cast<uint8_t>(value); }

}  // namespace

BgrTerms BgrTermsOf(const int* table, bool fullRange) {
    int64_t vToR = table[0], uToB = table[1], uToG = -table[2], vToG = -table[3];
    int64_t luma = 1 << 16, lumaOffset = 0;
    if (fullRange) {
        vToR = vToR * 224 / 255;
        uToB = uToB * 224 / 255;
        uToG = uToG * 224 / 255;
        vToG = vToG * 224 / 255;
    } else {
        luma = luma * 255 / 219;
        lumaOffset = 16 << 16;
    }
    return BgrTerms{Fixed16(luma * (1 << 13)), Fixed16(lumaOffset * (1 << 3)), Fixed16(vToR * (1 << 13)),
                    Fixed16(uToB * (1 << 13)),  Fixed16(vToG * (1 << 13)),       Fixed16(uToG * (1 << 13))};
}

ChromaRowPair ChromaRowsOf(int row) {
    if (row % 2 == 1 || row == 0) return {row / 2, row / 2};
    return {row / 2 - 1, row / 2};
}

void RowToBgrPlain(const ChromaSitedRow& row, int from, int width, const BgrTerms& terms, uint8_t* bgr) {
    constexpr int16_t kChromaZero = 128 * 8;
    for (int x = from; x < width; ++x) {
        const int c = x / 2 * row.chromaStep;
        const int16_t u = Wrapped((row.u[0][c] + row.u[1][c]) * 4 - kChromaZero);
        const int16_t v = Wrapped((row.v[0][c] + row.v[1][c]) * 4 - kChromaZero);
        const int16_t luma = HighProduct(Wrapped(row.luma[x] * 8 - terms.lumaOffset), terms.luma);
        const int16_t green = Wrapped(HighProduct(u, terms.uToG) + HighProduct(v, terms.vToG));
        uint8_t* pixel = bgr + 3 * x;
        pixel[0] = Saturated(Wrapped(luma + HighProduct(u, terms.uToB)));
        pixel[1] = Saturated(Wrapped(luma + green));
        pixel[2] = Saturated(Wrapped(luma + HighProduct(v, terms.vToR)));
    }
}

void RowToBgr(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr) {
#if defined(VELUMO_FRAMES_X86_VECTORS)
    if (HasAvx512ForFrames()) {
        RowToBgrAvx512(row, width, terms, bgr);
        return;
    }
    if (HasAvx2ForFrames()) {
        RowToBgrAvx2(row, width, terms, bgr);
        return;
    }
#endif
    RowToBgrPlain(row, 0, width, terms, bgr);
}

}  // namespace velumo_frames

/* A C host of the shared library: the public header compiles as C11 and the
   exported function retouches a uniform grey picture through the log curve,
   which turns grey 128 into 161 everywhere and leaves the row tails alone. */
#include "velumo.h"

#include <stdio.h>
#include <string.h>

enum { kWidth = 61, kHeight = 50, kStride = 188, kTail = 0xA5 };

static unsigned char sourcePixels[kHeight * kStride];
static unsigned char resultPixels[kHeight * kStride];

int main(void) {
    memset(sourcePixels, 128, sizeof sourcePixels);
    memset(resultPixels, kTail, sizeof resultPixels);
    Raster source = {kWidth, kHeight, kStride, 3, DepthU8, sourcePixels, 0};
    Raster result = {kWidth, kHeight, kStride, 3, DepthU8, resultPixels, 0};

    const Status status = Velumo(&source, &result, 8, WhitenLogCurve, 1);
    if (status != StatusOk) {
        fprintf(stderr, "Velumo returned %d\n", (int)status);
        return 1;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int i = 0; i < kStride; ++i) {
            const int expected = i < 3 * kWidth ? 161 : kTail;
            if (resultPixels[y * kStride + i] != expected) {
                fprintf(stderr, "row %d byte %d: %d, expected %d\n", y, i,
                        resultPixels[y * kStride + i], expected);
                return 1;
            }
        }
    }
    return 0;
}

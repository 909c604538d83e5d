// Where the two pictures go: the rectangle of the fitted preview, the place
// of a picture box centred in its frame at 1:1 and the pixels it covers, and
// the rules of one drag-panning step.
#pragma once

#include <cstdint>
#include <optional>

namespace tessivane {

// A rectangle in whole pixels.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

// The place of a picture box in its frame. Positions may be fractional (a
// centred picture sits half a pixel off when the sizes differ by an odd
// number) and negative (where the picture is larger than its frame).
struct BoxPlace {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const BoxPlace&) const = default;
};

// Where a picture of imageWidth x imageHeight is drawn inside a box of
// boxWidth x boxHeight: never enlarged, scaled down to fit with its aspect
// ratio kept, centred. All sizes positive. A scaled side is
// round-half-even(v + 0.5) of its exact value v, which must fit 16 bits
// signed (std::overflow_error otherwise).
Rect FitRectangle(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight);

// A box of the picture's size centred in a frame: each offset is
// (frame - picture) / 2 taken in single precision.
BoxPlace CentredPlace(int32_t pictureWidth, int32_t pictureHeight, int32_t frameWidth,
                      int32_t frameHeight);

// A box moved to left and, where given, to top and sized to width and
// height; what is not given keeps its value.
BoxPlace MovedPlace(const BoxPlace& place, double left, std::optional<double> top,
                    std::optional<double> width, std::optional<double> height);

// The whole pixels a box covers: each edge rounded to the nearest pixel, ties
// upwards, so boxes that share an edge share it in pixels too. Saturates at
// the 32-bit range; not-a-number gives 0.
Rect PixelRect(const BoxPlace& place);

// Rounds to the nearest integer, ties to even, saturating at the 32-bit
// range; not-a-number gives 0.
int32_t RoundHalfEven(long double value);

// One axis of a drag step, for a box at position whose far edge reaches
// the frame's far edge at lowest (frame size - box size). Only a box at or
// beyond the frame's near edge (position <= 0) moves: to 0 when the wanted
// position is positive, to the wanted position when the far edge stays
// inside the frame (wanted >= lowest). Otherwise the move is dropped, not
// clamped: no value.
std::optional<double> PannedPosition(double position, int32_t wanted, double lowest);

}  // namespace tessivane

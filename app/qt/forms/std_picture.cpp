/*
 * Decodes a picture into pixels that a device context can blit from, and records its HIMETRIC size
 * once, at construction. Render maps a HIMETRIC source rectangle back to pixel edges using that
 * stored size, so later changes of screen resolution do not disturb the mapping.
 */
#include "forms/std_picture.h"

#include "forms/platform.h"
#include "imaging/picture_file.h"

#include <cmath>
#include <utility>

namespace forms {

namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr double kTwipsPerInch = 1440.0;

// 96 pixels at 15 twips each become 96 x 2540 x 15 / 1440 = 2540.
int32_t PixelsToHimetric(int32_t pixels, float twipsPerPixel) {
    return static_cast<int32_t>(
        std::lround(pixels * kHimetricPerInch * twipsPerPixel / kTwipsPerInch));
}

// Pixel position of a HIMETRIC position along an axis of `pixels` pixels
// that measures `himetric` in all.
int32_t HimetricToPosition(int64_t value, int32_t himetric, int32_t pixels) {
    // An axis without length would otherwise divide by zero.
    if (himetric == 0) return 0;
    return static_cast<int32_t>(std::lround(double(value) * pixels / himetric));
}

}  // namespace

std::shared_ptr<const StdPicture> StdPicture::Load(const QString& path) {
    imaging::ReadResult decoded = imaging::ReadPicture(path);
    if (decoded.picture.isNull()) return nullptr;
    return std::make_shared<const StdPicture>(std::move(decoded.picture));
}

StdPicture::StdPicture(QImage picture)
    : image_(imaging::ToBgrOverBlack(picture)),
      himetricWidth_(PixelsToHimetric(image_.width(), TwipsPerPixelX())),
      himetricHeight_(PixelsToHimetric(image_.height(), TwipsPerPixelY())) {
    // The bitmap points into image_ and the context at bitmap_, so neither may move or be
    // reallocated while the object lives; hence no copying.
    bitmap_ = Bitmap{image_.bits(), image_.width(), image_.height(),
                     static_cast<int32_t>(image_.bytesPerLine())};
    context_.SelectObject(&bitmap_);
}

void StdPicture::Render(DeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight) const {
    const int32_t left = HimetricToPosition(sourceX, himetricWidth_, image_.width());
    const int32_t right =
        HimetricToPosition(int64_t{sourceX} + sourceWidth, himetricWidth_, image_.width());
    // Pixel rows count downwards from the top edge, HIMETRIC upwards from the
    // bottom edge.
    const int32_t top =
        HimetricToPosition(int64_t{himetricHeight_} - sourceY, himetricHeight_, image_.height());
    // An upright copy of a picture 2540 high and 96 pixels tall has sourceY 2540 and sourceHeight
    // -2540: top is 0, bottom is 96, and the extent comes out positive.
    const int32_t bottom = HimetricToPosition(int64_t{himetricHeight_} - sourceY - sourceHeight,
                                              himetricHeight_, image_.height());
    StretchBlt(dc, x, y, width, height, &context_, left, top, right - left, bottom - top);
}

}  // namespace forms

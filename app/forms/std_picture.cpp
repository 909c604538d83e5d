/*
 * Decodes a picture file into an opaque 24-bit image and draws rectangles of it that are given in
 * HIMETRIC units. Loading leads to the constructor, which flattens the image over black, derives
 * its HIMETRIC size from its pixel size and selects its memory into a device context. Render turns
 * a source rectangle back into pixel edges and leaves scaling and clipping to StretchBlt.
 */
#include "forms/std_picture.h"

#include "forms/platform.h"

#include <QImageReader>

#include <cmath>
#include <utility>

namespace forms {

namespace {

constexpr double kHimetricPerInch = 2540.0;
constexpr double kTwipsPerInch = 1440.0;

// An inch is 2540 HIMETRIC or 1440 twips, so 100 pixels at 15 twips each give 100 * 2540 * 15 /
// 1440 = 2645.8, rounded to 2646.
int32_t PixelsToHimetric(int32_t pixels, float twipsPerPixel) {
    return static_cast<int32_t>(
        std::lround(pixels * kHimetricPerInch * twipsPerPixel / kTwipsPerInch));
}

// Pixel position of a HIMETRIC position along an axis of `pixels` pixels
// that measures `himetric` in all.
int32_t HimetricToPosition(int64_t value, int32_t himetric, int32_t pixels) {
    // An axis without extent would otherwise divide by zero, and lround has no defined result for
    // that.
    if (himetric == 0) return 0;
    return static_cast<int32_t>(std::lround(double(value) * pixels / himetric));
}

}  // namespace

QImage ToBgrOverBlack(const QImage& picture) {
    // Premultiplied colour is exactly the colour composed over black.
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result(premultiplied.size(), QImage::Format_BGR888);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        uchar* out = result.scanLine(y);
        for (int x = 0; x < premultiplied.width(); ++x) {
            out[3 * x] = static_cast<uchar>(qBlue(in[x]));
            out[3 * x + 1] = static_cast<uchar>(qGreen(in[x]));
            out[3 * x + 2] = static_cast<uchar>(qRed(in[x]));
        }
    }
    return result;
}

std::shared_ptr<const StdPicture> StdPicture::Load(const QString& path) {
    QImageReader reader(path);
    // The file's content selects the decoder, so a wrong extension does not matter.
    reader.setDecideFormatFromContent(true);
    QImage decoded;
    if (!reader.read(&decoded)) return nullptr;
    return std::make_shared<const StdPicture>(std::move(decoded));
}

StdPicture::StdPicture(QImage picture)
    : image_(ToBgrOverBlack(picture)),
      himetricWidth_(PixelsToHimetric(image_.width(), TwipsPerPixelX())),
      himetricHeight_(PixelsToHimetric(image_.height(), TwipsPerPixelY())) {
    // bitmap_ borrows the memory of image_, and context_ borrows bitmap_. Replacing or detaching
    // image_ means repeating both steps.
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
    // With a height of 2646, sourceY 2646 and sourceHeight -2646 give top 0 and bottom at the full
    // pixel height: the whole picture, upright.
    const int32_t bottom = HimetricToPosition(int64_t{himetricHeight_} - sourceY - sourceHeight,
                                              himetricHeight_, image_.height());
    StretchBlt(dc, x, y, width, height, &context_, left, top, right - left, bottom - top);
}

}  // namespace forms

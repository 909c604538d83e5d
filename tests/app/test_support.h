// Pictures, files and reference results shared by the program's tests.
#pragma once

#include "cimage.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace app_test {

// A colourful picture in which neighbouring pixels differ, so that any
// misplaced, mirrored or dropped pixel shows.
QImage Pattern(int width, int height);

// The colour of Pattern at (x, y), as B, G, R bytes.
struct Bgr {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    bool operator==(const Bgr&) const = default;
};
Bgr PatternPixel(int x, int y);

// A 24-bit BMP file of Pattern, stored bottom-up as usual or top-down.
QByteArray PatternBmp(int width, int height, bool topDown);

// The signature and header chunk of a PNG file that declares an 8-bit RGB
// picture of width x height, with no picture data after it.
QByteArray PngHeader(uint32_t width, uint32_t height);

void WriteFile(const QString& path, const QByteArray& bytes);

// The file that the writer for format ("BMP", "JPEG", "PNG") makes of
// picture, with its default settings.
QByteArray Encoded(const QImage& picture, const char* format);

// A picture of four plain quadrants, red at the top left, green at the top
// right, blue at the bottom left and yellow at the bottom right, so that
// every turn and mirror shows at its corners even after JPEG compression.
QImage Quadrants(int width, int height);

// The quadrant colour nearest to a pixel of a 24-bit surface, as its name:
// "red", "green", "blue" or "yellow".
QString QuadrantAt(const QImage& bgrSurface, int x, int y);

// The quadrant colours at the top left and the top right corner of a 24-bit
// surface, e.g. "red green" for an upright Quadrants picture.
QString TopCorners(const QImage& bgrSurface);

// A JPEG file of picture that carries an orientation tag (1 to 8) in an
// Exif segment after its JFIF header.
QByteArray JpegWithOrientation(const QImage& picture, int orientation);

// The pixel of a buffer or of a 24-bit surface.
Bgr PixelOf(const Cimage& image, int x, int y);
Bgr PixelOf(const QImage& bgrSurface, int x, int y);

// Every byte of the buffer, padding included.
std::vector<uint8_t> BytesOf(const Cimage& image);

// What the library makes of source with these levels, in a buffer of the
// same layout.
std::vector<uint8_t> Retouched(const Cimage& source, int32_t smoothLevel, int32_t whitenMethod,
                               int32_t whitenLevel);

}  // namespace app_test

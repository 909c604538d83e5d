/*
 * Builds the pictures the tests feed to the program and reads back what it made of them. Patterns
 * and quadrants are computed per coordinate, so an expected pixel can be worked out without a
 * stored file. BMP files, PNG headers and the Exif segment are put together byte by byte, while Qt
 * encodes whole JPEG and PNG files. Failures to write or encode throw, so a test does not go on
 * with a broken fixture. The readers take pixels as blue, green, red, three bytes each.
 */
#include "test_support.h"

#include "velumo_binding.h"

#include <QBuffer>
#include <QFile>

#include <stdexcept>
#include <string>

namespace app_test {

// Each channel mixes x and y with different factors, so swapped channels, flipped rows or shifted
// columns show up as wrong values. Pixel (1, 2) has blue 7 + 6 = 13, green 13 + 58 + 50 = 121 and
// red 3 + 22 + 3 = 28; larger sums wrap at 256.
Bgr PatternPixel(int x, int y) {
    return Bgr{static_cast<uint8_t>((x * 7 + y * 3) & 0xFF),
               static_cast<uint8_t>((x * 13 + y * 29 + 50) & 0xFF),
               static_cast<uint8_t>((x * 3 + y * 11 + (x ^ y)) & 0xFF)};
}

QImage Pattern(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgr pixel = PatternPixel(x, y);
            picture.setPixel(x, y, qRgb(pixel.red, pixel.green, pixel.blue));
        }
    }
    return picture;
}

namespace {

// Appends the low bytes of the value, lowest first: 0x0112 in two bytes becomes 12 01. The size
// must not exceed 4, the width of the value.
void AppendLittleEndian(QByteArray& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray PatternBmp(int width, int height, bool topDown) {
    // Rows are padded to a multiple of four bytes: a width of 37 needs 111 bytes and takes 112.
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t pixelBytes = uint32_t(stride) * uint32_t(height);
    QByteArray bytes("BM");
    AppendLittleEndian(bytes, 54 + pixelBytes, 4);
    AppendLittleEndian(bytes, 0, 4);
    AppendLittleEndian(bytes, 54, 4);
    AppendLittleEndian(bytes, 40, 4);
    AppendLittleEndian(bytes, uint32_t(width), 4);
    // A negative height marks a file whose first stored row is the top one; the row loop below
    // must follow the same choice.
    AppendLittleEndian(bytes, uint32_t(topDown ? -height : height), 4);
    AppendLittleEndian(bytes, 1, 2);
    AppendLittleEndian(bytes, 24, 2);
    AppendLittleEndian(bytes, 0, 4);
    AppendLittleEndian(bytes, pixelBytes, 4);
    for (int field = 0; field < 4; ++field) AppendLittleEndian(bytes, 0, 4);
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const Bgr pixel = PatternPixel(x, y);
            bytes.append(char(pixel.blue)).append(char(pixel.green)).append(char(pixel.red));
        }
        bytes.append(QByteArray(stride - width * 3, '\0'));
    }
    return bytes;
}

namespace {

// Bitwise CRC-32 as PNG uses it. The subtraction gives a mask of all ones when the lowest bit is
// set and zero otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void AppendBigEndian(QByteArray& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xFF));
}

void AppendBigEndian16(QByteArray& bytes, uint16_t value) {
    bytes.append(char(value >> 8)).append(char(value & 0xFF));
}

}  // namespace

// Gives 33 bytes: 8 of signature, 4 of length, 17 of type and fields, 4 of checksum. The length 13
// leaves out the type, but the checksum covers it, which is why the type is part of the chunk from
// the start.
QByteArray PngHeader(uint32_t width, uint32_t height) {
    QByteArray chunk("IHDR");
    AppendBigEndian(chunk, width);
    AppendBigEndian(chunk, height);
    chunk.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n");
    AppendBigEndian(png, 13);
    png.append(chunk);
    AppendBigEndian(png, Crc32(chunk));
    return png;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file " + path.toStdString());
    }
}

QByteArray Encoded(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format)) {
        throw std::runtime_error(std::string("cannot encode test ") + format);
    }
    return bytes;
}

QImage Quadrants(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    // Yellow stays only at the bottom right, since the loop repaints the other three. With an odd
    // size the right and bottom parts are one pixel larger.
    picture.fill(Qt::yellow);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x < halfWidth && y < halfHeight) picture.setPixel(x, y, qRgb(255, 0, 0));
            if (x >= halfWidth && y < halfHeight) picture.setPixel(x, y, qRgb(0, 255, 0));
            if (x < halfWidth && y >= halfHeight) picture.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    return picture;
}

// The threshold tolerates the colour shifts of lossy coding. Blue itself is not tested, so black
// also reads as blue and white as yellow; use it only on pictures made of the four colours.
QString QuadrantAt(const QImage& bgrSurface, int x, int y) {
    const Bgr pixel = PixelOf(bgrSurface, x, y);
    const bool red = pixel.red > 128;
    const bool green = pixel.green > 128;
    if (red && green) return QStringLiteral("yellow");
    if (red) return QStringLiteral("red");
    if (green) return QStringLiteral("green");
    return QStringLiteral("blue");
}

QString TopCorners(const QImage& bgrSurface) {
    // Two pixels in from the edges, away from the blur of a block's border.
    return QuadrantAt(bgrSurface, 2, 2) + QLatin1Char(' ') +
           QuadrantAt(bgrSurface, bgrSurface.width() - 3, 2);
}

QByteArray JpegWithOrientation(const QImage& picture, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG", 100)) throw std::runtime_error("cannot encode test JPEG");
    // Exif payload: a little-endian TIFF header and one directory with the
    // single entry Orientation (tag 0x0112, type SHORT, count 1).
    QByteArray exif("Exif\0\0II\x2a\0\x08\0\0\0", 14);
    AppendLittleEndian(exif, 1, 2);
    AppendLittleEndian(exif, 0x0112, 2);
    AppendLittleEndian(exif, 3, 2);
    AppendLittleEndian(exif, 1, 4);
    // A SHORT sits in the first two bytes of the four-byte value field, which little-endian order
    // gives for small numbers.
    AppendLittleEndian(exif, uint32_t(orientation), 4);
    AppendLittleEndian(exif, 0, 4);
    QByteArray segment("\xff\xe1");
    // A segment's length counts its own two bytes but not the marker: 32 bytes of payload give 34.
    AppendBigEndian16(segment, uint16_t(exif.size() + 2));
    segment.append(exif);
    // After the start marker and the JFIF segment, whose length follows its
    // marker.
    const int jfifEnd = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    return jpeg.insert(jfifEnd, segment);
}

Bgr PixelOf(const Cimage& image, int x, int y) {
    const uint8_t* pixel = image.Pointer() + int64_t{y} * image.Stride() + x * 3;
    return Bgr{pixel[0], pixel[1], pixel[2]};
}

Bgr PixelOf(const QImage& bgrSurface, int x, int y) {
    const uchar* pixel = bgrSurface.constScanLine(y) + x * 3;
    return Bgr{pixel[0], pixel[1], pixel[2]};
}

// Copies whole rows including their padding, so comparing two results compares the padding bytes
// too.
std::vector<uint8_t> BytesOf(const Cimage& image) {
    const uint8_t* first = image.Pointer();
    return std::vector<uint8_t>(first, first + int64_t{image.Stride()} * image.Height());
}

std::vector<uint8_t> Retouched(const Cimage& source, int32_t smoothLevel, int32_t whitenMethod,
                               int32_t whitenLevel) {
    std::unique_ptr<Cimage> result = source.Clone();
    Raster in{source.Width(), source.Height(), source.Stride(), 3, DepthU8, source.Pointer(), 0};
    // The output shares the input's size and stride and differs only in its pixels, so the clone
    // must have the same row layout as the source.
    Raster out = in;
    out.data = result->Pointer();
    velumo_binding::Velumo()(&in, &out, smoothLevel, whitenMethod, whitenLevel);
    return BytesOf(*result);
}

}  // namespace app_test

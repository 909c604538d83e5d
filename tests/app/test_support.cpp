#include "test_support.h"

#include "velumo_binding.h"

#include <QFile>

#include <stdexcept>

namespace app_test {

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

void AppendLittleEndian(QByteArray& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray PatternBmp(int width, int height, bool topDown) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t pixelBytes = uint32_t(stride) * uint32_t(height);
    QByteArray bytes("BM");
    AppendLittleEndian(bytes, 54 + pixelBytes, 4);
    AppendLittleEndian(bytes, 0, 4);
    AppendLittleEndian(bytes, 54, 4);
    AppendLittleEndian(bytes, 40, 4);
    AppendLittleEndian(bytes, uint32_t(width), 4);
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

}  // namespace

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

Bgr PixelOf(const Cimage& image, int x, int y) {
    const uint8_t* pixel = image.Pointer() + int64_t{y} * image.Stride() + x * 3;
    return Bgr{pixel[0], pixel[1], pixel[2]};
}

Bgr PixelOf(const QImage& bgrSurface, int x, int y) {
    const uchar* pixel = bgrSurface.constScanLine(y) + x * 3;
    return Bgr{pixel[0], pixel[1], pixel[2]};
}

std::vector<uint8_t> BytesOf(const Cimage& image) {
    const uint8_t* first = image.Pointer();
    return std::vector<uint8_t>(first, first + int64_t{image.Stride()} * image.Height());
}

std::vector<uint8_t> Retouched(const Cimage& source, int32_t smoothLevel, int32_t whitenMethod,
                               int32_t whitenLevel) {
    std::unique_ptr<Cimage> result = source.Clone();
    Raster in{source.Width(), source.Height(), source.Stride(), 3, DepthU8, source.Pointer(), 0};
    Raster out = in;
    out.data = result->Pointer();
    velumo_binding::Velumo()(&in, &out, smoothLevel, whitenMethod, whitenLevel);
    return BytesOf(*result);
}

}  // namespace app_test

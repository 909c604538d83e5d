// The rarer formats (BMP, GIF, PPM, ...) through Qt's reader. Conversions
// run one row at a time, so Qt never hands them to its thread pool.
#include "imaging/codecs.h"
#include "imaging/qt_pixels.h"

#include <QBuffer>
#include <QImageReader>

namespace imaging {

namespace {

QImage RowOf(const QImage& picture, int y) {
    QImage row(picture.constScanLine(y), picture.width(), 1, picture.bytesPerLine(), picture.format());
    // Indexed formats store only palette positions, so the row needs the picture's table before it
    // can be converted to colours.
    row.setColorTable(picture.colorTable());
    return row;
}

}  // namespace

void CopyAsBgrOverBlack(const QImage& source, Picture& destination) {
    for (int y = 0; y < destination.height; ++y) {
        // Premultiplying already composes over black: a sample of 200 at alpha 128 becomes about
        // 100.
        const QImage row = RowOf(source, y).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A one-row picture over the destination's own memory, so the converted pixels land in
        // place without another copy.
        Picture line{destination.width, 1, destination.stride, destination.Row(y), {}};
        DropPremultipliedAlpha(row.constBits(), static_cast<std::size_t>(row.bytesPerLine()), line);
    }
}

std::string DecodeWithQt(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (!reader.canRead()) return "not a picture in a supported format";
    const QSize declared = reader.size();
    if (declared.isValid() && !WithinPictureLimits(declared.width(), declared.height())) return kTooLarge;
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    QImage decoded;
    if (!reader.read(&decoded)) {
        return reader.error() == QImageReader::InvalidDataError ? std::string(kDamaged)
                                                                : reader.errorString().toStdString();
    }
    if (!WithinPictureLimits(decoded.width(), decoded.height())) return kTooLarge;
    if (!Allocate(picture, buffers.pixels, decoded.width(), decoded.height())) return kNotEnoughMemory;
    CopyAsBgrOverBlack(decoded, picture);
    return {};
}

}  // namespace imaging

#include "retouch_file.h"

#include "imaging/picture_file.h"
#include "velumo.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

Raster RasterOf(QImage& picture) {
    return Raster{picture.width(), picture.height(), static_cast<int32_t>(picture.bytesPerLine()),
                  3, DepthU8, picture.bits(), 0};
}

QString StatusText(Status status) {
    return status == StatusOutOfMemory
               ? QStringLiteral("not enough memory to retouch the picture")
               : QStringLiteral("the retouching library refused the picture (status %1)")
                     .arg(status);
}

}  // namespace

QString RetouchFile(const QString& input, const QString& output, const RetouchSettings& settings) {
    imaging::ReadResult read = imaging::ReadPicture(input);
    if (read.picture.isNull()) return read.failure;

    QImage result(read.picture.size(), QImage::Format_BGR888);
    if (result.isNull()) return StatusText(StatusOutOfMemory);
    const Raster source = RasterOf(read.picture);
    Raster destination = RasterOf(result);
    const Status status =
        Velumo(&source, &destination, settings.smooth, settings.method, settings.whiten);
    if (status != StatusOk) return StatusText(status);
    result.setColorSpace(read.picture.colorSpace());
    result.setDotsPerMeterX(read.picture.dotsPerMeterX());
    result.setDotsPerMeterY(read.picture.dotsPerMeterY());
    read.picture = QImage();  // released before encoding, which needs memory of its own

    const QString folder = QFileInfo(output).path();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    }
    const bool jpeg = settings.format == ResultFormat::Jpeg;
    const QString failure = imaging::WritePicture(result, output, jpeg ? "jpeg" : "png",
                                                  jpeg ? settings.quality : -1);
    return failure.isEmpty() ? QString()
                             : QStringLiteral("cannot write %1: %2")
                                   .arg(QDir::toNativeSeparators(output), failure);
}

}  // namespace cli

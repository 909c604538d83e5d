#include "imaging/picture_file.h"

#include "imaging/jpeg_completeness.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace imaging {

bool WithinPictureLimits(QSize size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide &&
           size.height() <= kMaxSide && int64_t{size.width()} * size.height() <= kMaxPixels;
}

namespace {

QString TooLarge() {
    return QStringLiteral("the picture is larger than %1 pixels a side or %2 megapixels")
        .arg(kMaxSide)
        .arg(kMaxPixels / (1024 * 1024));
}

QString ReaderFailure(const QImageReader& reader) {
    switch (reader.error()) {
        case QImageReader::FileNotFoundError:
            return QStringLiteral("the file cannot be opened");
        case QImageReader::UnsupportedFormatError:
            return QStringLiteral("not a picture in a supported format");
        case QImageReader::InvalidDataError:
            return QStringLiteral("the picture data is damaged or incomplete");
        default:
            return reader.errorString();
    }
}

ReadResult Decode(QImageReader& reader) {
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // A declared size is checked before decoding; a format that declares
    // none is checked after it, within the reader's own allocation limit.
    const QSize declared = reader.size();
    if (declared.isValid() && !WithinPictureLimits(declared)) return {QImage(), TooLarge()};
    if (reader.format() == "jpeg" && JpegIsCutShort(reader.device())) {
        return {QImage(), QStringLiteral("the picture data is incomplete")};
    }
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    QImage decoded;
    if (!reader.read(&decoded)) return {QImage(), ReaderFailure(reader)};
    if (!WithinPictureLimits(decoded.size())) return {QImage(), TooLarge()};
    return {ToBgrOverBlack(decoded), QString()};
}

}  // namespace

ReadResult ReadPicture(const QString& fileName) {
    // A named pipe or a device would be read from until someone writes to
    // it or closes it, which may be never.
    const QFileInfo file(fileName);
    if (file.exists() && !file.isFile()) return {QImage(), QStringLiteral("not a regular file")};
    QImageReader reader(fileName);
    return Decode(reader);
}

ReadResult ReadPicture(QIODevice* device) {
    QImageReader reader(device);
    return Decode(reader);
}

QImage ToBgrOverBlack(const QImage& picture) {
    // Opaque 32-bit pixels, as JPEG decodes to, only change their byte order.
    if (picture.format() == QImage::Format_RGB32) return picture.convertToFormat(QImage::Format_BGR888);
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
    result.setColorSpace(picture.colorSpace());
    result.setDotsPerMeterX(picture.dotsPerMeterX());
    result.setDotsPerMeterY(picture.dotsPerMeterY());
    return result;
}

namespace {

// Passes the encoder's bytes on to a file but keeps a failed write to
// itself, so that the encoder always runs to its end: the PNG writer's own
// error path leaks the row it was writing.
class WriteFailureKeeper : public QIODevice {
public:
    explicit WriteFailureKeeper(QIODevice* file) : file_(file) { open(QIODevice::WriteOnly); }
    bool Failed() const { return failed_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!failed_ && file_->write(data, size) != size) failed_ = true;
        return size;
    }

private:
    QIODevice* file_;
    bool failed_ = false;
};

}  // namespace

QString WritePicture(const QImage& picture, const QString& fileName, const QByteArray& format,
                     int quality) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    WriteFailureKeeper device(&file);
    QImageWriter writer(&device, format);
    writer.setQuality(quality);
    if (!writer.write(picture)) {
        file.cancelWriting();
        return writer.errorString();
    }
    if (device.Failed()) {
        file.cancelWriting();
        return file.errorString();
    }
    if (!file.commit()) return file.errorString();
    return QString();
}

}  // namespace imaging

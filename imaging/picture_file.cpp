#include "imaging/picture_file.h"

#include "imaging/file_io.h"
#include "imaging/picture_io.h"
#include "imaging/qt_pixels.h"

#include <QColorSpace>
#include <QFile>

#include <cstring>

namespace imaging {

bool WithinPictureLimits(QSize size) { return WithinPictureLimits(size.width(), size.height()); }

namespace {

constexpr double kInchesPerMetre = 1 / 0.0254;

QImage ToQImage(const Picture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_BGR888);
    if (image.isNull()) return image;
    for (int y = 0; y < picture.height; ++y) {
        // Only the pixel bytes are copied, row by row, so the two strides need not agree.
        std::memcpy(image.scanLine(y), picture.Row(y), std::size_t{3} * picture.width);
    }
    const Metadata& metadata = picture.metadata;
    if (!metadata.iccProfile.empty()) {
        image.setColorSpace(QColorSpace::fromIccProfile(QByteArray(
            reinterpret_cast<const char*>(metadata.iccProfile.data()), static_cast<qsizetype>(metadata.iccProfile.size()))));
    }
    if (metadata.resolution) {
        // 300 dots per inch become 300 / 0.0254 = 11811.02, stored as 11811; MetadataOf turns that
        // back into 299.9994.
        image.setDotsPerMeterX(qRound(metadata.resolution->xDotsPerInch * kInchesPerMetre));
        image.setDotsPerMeterY(qRound(metadata.resolution->yDotsPerInch * kInchesPerMetre));
    }
    return image;
}

ReadResult ToResult(const ReadNotes& read, const Picture& picture) {
    if (!read.failure.empty()) return {QImage(), QString::fromStdString(read.failure)};
    QImage image = ToQImage(picture);
    // Decoding succeeded here, so a null image means that Qt could not allocate it.
    if (image.isNull()) return {QImage(), QString::fromLatin1(kNotEnoughMemory)};
    return {image, QString()};
}

std::optional<Format> FormatNamed(const QByteArray& name) {
    return FormatOfExtension(name.toLower().toStdString());
}

// A QImage always carries some resolution, so a fresh one shows what Qt assumes by itself. A
// picture whose real resolution equals that default on both axes is written without one, too.
bool HasDefaultResolution(const QImage& picture) {
    const QImage fresh(1, 1, QImage::Format_BGR888);
    return picture.dotsPerMeterX() == fresh.dotsPerMeterX() && picture.dotsPerMeterY() == fresh.dotsPerMeterY();
}

Metadata MetadataOf(const QImage& picture) {
    Metadata metadata;
    const QByteArray profile = picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
    metadata.iccProfile.assign(profile.begin(), profile.end());
    if (!HasDefaultResolution(picture)) {
        metadata.resolution = Resolution{picture.dotsPerMeterX() / kInchesPerMetre, picture.dotsPerMeterY() / kInchesPerMetre};
    }
    return metadata;
}

}  // namespace

ReadResult ReadPicture(const QString& fileName) {
    // Pictures built into the program live in Qt's resources, not in files.
    if (fileName.startsWith(QLatin1Char(':'))) {
        QFile resource(fileName);
        if (!resource.open(QIODevice::ReadOnly)) return {QImage(), QStringLiteral("cannot open it")};
        return ReadPicture(&resource);
    }
    Workspace workspace;
    Picture picture;
    return ToResult(ReadPictureFile(QFile::encodeName(fileName).toStdString(), workspace, picture, DecodeWithQt),
                    picture);
}

ReadResult ReadPicture(QIODevice* device) {
    const QByteArray bytes = device->readAll();
    Workspace workspace;
    Picture picture;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    return ToResult(DecodePicture({data, static_cast<std::size_t>(bytes.size())}, workspace, picture, DecodeWithQt),
                    picture);
}

QImage ToBgrOverBlack(const QImage& picture) {
    QImage result(picture.size(), QImage::Format_BGR888);
    if (result.isNull()) return result;
    // The view borrows result's memory, so CopyAsBgrOverBlack writes straight into the image that
    // is returned.
    Picture view{result.width(), result.height(), static_cast<std::size_t>(result.bytesPerLine()), result.bits(), {}};
    CopyAsBgrOverBlack(picture, view);
    result.setColorSpace(picture.colorSpace());
    result.setDotsPerMeterX(picture.dotsPerMeterX());
    result.setDotsPerMeterY(picture.dotsPerMeterY());
    return result;
}

QString WritePicture(const QImage& picture, const QString& fileName, const QByteArray& format, int quality) {
    const std::optional<Format> chosen = FormatNamed(format);
    if (!chosen) return QStringLiteral("no writer for the format %1").arg(QString::fromLatin1(format));
    // A picture already in this layout is shared, not copied. bgr has to outlive view, which
    // points into it.
    const QImage bgr = picture.format() == QImage::Format_BGR888 ? picture : ToBgrOverBlack(picture);
    if (bgr.isNull()) return QString::fromLatin1(kNotEnoughMemory);
    // constBits avoids the deep copy that bits would make of shared pixels. The cast only
    // satisfies the field's type; EncodePicture takes the view as const.
    Picture view{bgr.width(), bgr.height(), static_cast<std::size_t>(bgr.bytesPerLine()),
                 const_cast<uint8_t*>(bgr.constBits()), MetadataOf(picture)};
    EncodeSettings settings;
    // Zero and negative values keep the default of EncodeSettings.
    if (quality > 0) settings.quality = quality;
    Workspace workspace;
    const std::string failure = EncodePicture(view, *chosen, settings, workspace);
    if (!failure.empty()) return QString::fromStdString(failure);
    // Reached only with a complete encoding, so a failed one leaves the target untouched.
    const WriteResult written = WriteFileSafely(QFile::encodeName(fileName).toStdString(), workspace.encoded, true);
    return QString::fromStdString(written.reason);
}

}  // namespace imaging

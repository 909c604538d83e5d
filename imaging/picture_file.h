// Picture files for Qt programs: the shared decoder and encoder, with the
// pictures as QImage in the programs' layout, QImage::Format_BGR888: 3 bytes
// per pixel in the order blue, green, red, rows top to bottom, each padded
// to a multiple of 4 bytes.
#pragma once

#include "imaging/picture.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

namespace imaging {

// True for a size that is positive and within the picture limits.
bool WithinPictureLimits(QSize size);

struct ReadResult {
    // Null when the file could not be read.
    QImage picture;
    // Why, when picture is null; empty otherwise.
    QString failure;
};

// Decodes a picture file, choosing the decoder by the content rather than
// the name, at its natural pixel size (the formats beyond JPEG, PNG, TIFF
// and WebP through Qt's reader): turned upright as its orientation tag
// says, transparency composed over black, the file's colour profile and
// resolution (when it records one) attached. Only a regular file is read;
// a JPEG cut short is refused.
ReadResult ReadPicture(const QString& fileName);

// Decodes a picture from an open device in exactly the same way, for
// pictures held in memory.
ReadResult ReadPicture(QIODevice* device);

// Converts any picture to Format_BGR888, composing transparent and
// translucent parts over black; the colour space and resolution are kept.
QImage ToBgrOverBlack(const QImage& picture);

// Encodes picture in format ("png", "jpeg", "tiff", "webp") into fileName,
// with its colour space, and its resolution when it is not Qt's default.
// The bytes go to a temporary file in the target folder that is renamed
// into place, so a failure never leaves a partly written file nor damages
// one that was there; only a regular file is replaced. quality is the JPEG
// and WebP setting 1..100, -1 for the default. Returns why it failed, or an
// empty string.
QString WritePicture(const QImage& picture, const QString& fileName, const QByteArray& format,
                     int quality = -1);

}  // namespace imaging

// Reading and writing picture files: the one decoder and the one encoder
// that the demo and the command line share.
//
// Decoded pictures come in the programs' layout, QImage::Format_BGR888: 3
// bytes per pixel in the order blue, green, red, rows top to bottom, each
// padded to a multiple of 4 bytes.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstdint>

namespace imaging {

// Pictures that declare more pixels than this, or a side longer than
// kMaxSide, are refused before any memory is taken for them.
inline constexpr int64_t kMaxPixels = int64_t{64} * 1024 * 1024;
inline constexpr int32_t kMaxSide = 32767;

// True for a size that is positive and within the limits above.
bool WithinPictureLimits(QSize size);

struct ReadResult {
    // Null when the file could not be read.
    QImage picture;
    // Why, when picture is null; empty otherwise.
    QString failure;
};

// Decodes a picture file, choosing the decoder by the content rather than
// the name, at its natural pixel size: turned upright as its orientation tag
// says, transparency composed over black, the file's colour space and
// resolution attached. A name that is neither a regular file nor missing,
// such as a folder or a named pipe, is refused without being read; so is a
// JPEG cut short, which would otherwise decode with its missing part grey.
ReadResult ReadPicture(const QString& fileName);

// Decodes a picture from an open device in exactly the same way, for
// pictures held in memory.
ReadResult ReadPicture(QIODevice* device);

// Converts any decoded picture to Format_BGR888, composing transparent and
// translucent parts over black; the colour space and resolution are kept.
QImage ToBgrOverBlack(const QImage& picture);

// Encodes picture with the writer for format ("png", "jpeg") into fileName,
// with its resolution and its colour space when it has one. The bytes go to a temporary file in
// the target folder that is renamed into place, so a failure never leaves a
// partly written file nor damages one that was there. quality is the
// writer's 0..100 setting, -1 for its default. Returns why it failed, or an
// empty string.
QString WritePicture(const QImage& picture, const QString& fileName, const QByteArray& format,
                     int quality = -1);

}  // namespace imaging

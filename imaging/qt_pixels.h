// Qt's pictures in the programs' layout, converted a row at a time so that
// Qt never hands the work to its thread pool, which can starve when no
// thread can be started.
#pragma once

#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QImage>

namespace imaging {

// The formats beyond JPEG, PNG, TIFF and WebP that Qt's reader knows (BMP,
// GIF, PPM, ...), as the decoder of other formats of the Qt programs.
std::string DecodeWithQt(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);

// Copies source, of the same size as destination, into it as blue-green-red
// composed over black.
void CopyAsBgrOverBlack(const QImage& source, Picture& destination);

}  // namespace imaging

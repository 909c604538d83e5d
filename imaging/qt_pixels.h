// Qt's pictures in the programs' layout, converted a row at a time so that
// Qt never hands the work to its thread pool, which can starve when no
// thread can be started.
#pragma once

#include "imaging/picture.h"

#include <QImage>

namespace imaging {

// Copies source, of the same size as destination, into it as blue-green-red
// composed over black.
void CopyAsBgrOverBlack(const QImage& source, Picture& destination);

}  // namespace imaging

// Telling a JPEG file that was cut short from a whole one. A cut JPEG still
// decodes, its missing part filled in grey, so the decoder alone does not
// tell them apart; the end-of-image marker does.
#pragma once

#include <QIODevice>

namespace imaging {

// True when the JPEG on device has the headers of a scan but no end marker
// after them. The device's position is left where it was. A sequential
// device, or markers that do not lead to a scan, count as not cut short:
// the decoder then judges the file itself.
bool JpegIsCutShort(QIODevice* device);

}  // namespace imaging

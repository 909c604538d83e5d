// Turning a picture upright as its orientation tag (1 to 8) says.
#pragma once

#include "imaging/picture.h"

namespace imaging {

// Writes picture turned by orientation into `turned`, with memory from
// buffer. Orientation 1 and unknown values copy nothing and return false;
// so does a lack of memory, which sets outOfMemory.
bool TurnUpright(const Picture& picture, int orientation, Picture& turned, PixelBuffer& buffer,
                 bool& outOfMemory);

}  // namespace imaging

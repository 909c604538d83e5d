// The memory one worker uses for its pictures, kept from one picture to the
// next so that each picture reuses pages that earlier ones faulted in.
#pragma once

#include "imaging/picture.h"

#include <cstdint>
#include <vector>

namespace imaging {

class Workspace {
public:
    std::vector<uint8_t> fileBytes;
    std::vector<uint8_t> encoded;
    PixelBuffer decoded;
    PixelBuffer turned;
    PixelBuffer scratch;
    PixelBuffer result;
};

}  // namespace imaging

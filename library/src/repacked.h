// The plain way to every pixel layout: the colours packed into B,G,R
// pixels, retouched as such, and unpacked in the layout's order, each
// fourth byte copied from the source. It takes two more pictures of memory
// and two more passes; the tests hold the direct kernels to its bytes.
#pragma once

#include "velumo.h"
#include "velumo_core.h"

#include <cstdint>

namespace velumo {

// Tightly packed B,G,R pixels of a picture's colours.
class PackedColours {
public:
    // Null data() when memory ran out.
    PackedColours(const Raster& picture, PixelLayout layout);
    ~PackedColours();
    PackedColours(const PackedColours&) = delete;
    PackedColours& operator=(const PackedColours&) = delete;

    const Raster* get() const { return raster_.data != nullptr ? &raster_ : nullptr; }
    Raster* get() { return raster_.data != nullptr ? &raster_ : nullptr; }

    // Writes the packed colours into `picture` in `layout`'s order, with the
    // fourth byte of 4-byte layouts copied from `source`.
    void Unpack(const Raster& source, Raster& picture, PixelLayout layout) const;

private:
    Raster raster_{};
};

// Runs pipeline(source, destination, levels...) on packed copies, after the
// checks that RetouchPixels makes; `pipeline` takes Velumo()'s arguments.
// The destination is unpacked when the pipeline returns StatusOk; it starts
// from the destination's own colours, so what the pipeline leaves alone
// stays as it was.
template <typename Pipeline>
Status RetouchRepacked(const Pipeline& pipeline, const Raster& source, Raster& destination,
                       PixelLayout layout, int32_t smoothLevel, int32_t whitenMethod,
                       int32_t whitenLevel) {
    const PackedColours packedSource(source, layout);
    PackedColours packedResult(destination, layout);
    if (packedSource.get() == nullptr || packedResult.get() == nullptr) return StatusOutOfMemory;
    const Status status =
        pipeline(packedSource.get(), packedResult.get(), smoothLevel, whitenMethod, whitenLevel);
    if (status == StatusOk) packedResult.Unpack(source, destination, layout);
    return status;
}

}  // namespace velumo

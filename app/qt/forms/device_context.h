// Drawing surfaces and the block transfers between them.
//
// Every surface of the program holds 24-bit pixels in one layout: 3 bytes per
// pixel in the order blue, green, red, rows from top to bottom, each row
// starting `stride` bytes after the previous one. A device context is the
// surface that a transfer reads or writes: whatever bitmap is selected into
// it at the time.
#pragma once

#include <cstdint>

namespace forms {

// A block of pixels in the program's 24-bit layout. It does not own them.
struct Bitmap {
    uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class DeviceContext {
public:
    // Selects bitmap (null selects none) and returns the one it displaces.
    Bitmap* SelectObject(Bitmap* bitmap);
    Bitmap* SelectedBitmap() const { return selected_; }

private:
    Bitmap* selected_ = nullptr;
};

// The one raster operation supported: copy the source unchanged.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// Copies width x height pixels from (sourceX, sourceY) of source to (x, y) of
// dest, unscaled. Pixels outside either bitmap are skipped. False when a
// context has no bitmap or rop is not SRCCOPY.
bool BitBlt(DeviceContext* dest, int32_t x, int32_t y, int32_t width, int32_t height,
            const DeviceContext* source, int32_t sourceX, int32_t sourceY, uint32_t rop);

// Copies the source rectangle scaled into the destination rectangle by
// dropping or repeating pixels, never blending them. A negative size spans
// from the given corner towards smaller coordinates; when the signs of the
// destination and source sizes differ along an axis, the picture is mirrored
// along it. Pixels outside either bitmap are skipped. False when a context
// has no bitmap.
bool StretchBlt(DeviceContext* dest, int32_t destX, int32_t destY, int32_t destWidth,
                int32_t destHeight, const DeviceContext* source, int32_t sourceX,
                int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight);

}  // namespace forms

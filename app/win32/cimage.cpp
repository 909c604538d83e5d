/*
 * Manages the life of a picture's device context and DIB section, and draws from them with GDI.
 * CreateNewImage checks the size, drops the old picture, then makes the context and the section
 * and selects one into the other; DisposeResource takes this apart again. A non-null hdc_ marks
 * that there is something to release, and width and height are set only after each step has
 * succeeded.
 */
#include "cimage.h"

#include "cimage_rules.h"

#include <cstring>
#include <optional>

namespace {

// The header of a 24-bit top-down DIB without a colour table.
BITMAPINFO TopDownHeader(int32_t width, int32_t height, int32_t stride) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: the first row in memory is the top row
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // A picture 5 pixels wide and 2 high has 15 colour bytes per row, a stride of 16 and so 32
    // bytes.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(height);
    return info;
}

}  // namespace

Cimage::~Cimage() { DisposeResource(); }

bool Cimage::CreateNewImage(int32_t width, int32_t height) {
    const std::optional<int32_t> stride = tessivane::RowStride(width, height);
    if (!stride) return false;

    DisposeResource();
    HDC screen = GetDC(nullptr);
    hdc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (hdc_ == nullptr) return false;

    stride_ = *stride;
    const BITMAPINFO info = TopDownHeader(width, height, stride_);
    void* bits = nullptr;
    handle_ = CreateDIBSection(hdc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The context stays in hdc_ with width and height still 0; the next DisposeResource releases
    // it.
    if (handle_ == nullptr) return false;
    pointer_ = static_cast<uint8_t*>(bits);
    // The context's original bitmap is kept, to be put back before the section is deleted.
    oldBitmap_ = SelectObject(hdc_, handle_);
    height_ = height;
    width_ = width;
    return true;
}

void Cimage::DisposeResource() {
    if (hdc_ == nullptr) return;
    // GDI does not delete a bitmap that is still selected into a context.
    if (oldBitmap_ != nullptr) SelectObject(hdc_, oldBitmap_);
    DeleteDC(hdc_);
    if (handle_ != nullptr) DeleteObject(handle_);
    width_ = 0;
    height_ = 0;
    handle_ = nullptr;
    oldBitmap_ = nullptr;
    pointer_ = nullptr;
    hdc_ = nullptr;
}

std::unique_ptr<Cimage> Cimage::Clone() const {
    auto copy = std::make_unique<Cimage>();
    // Equal sizes give equal strides, so one block copy fits. If the new section cannot be made,
    // the copy comes back without pixels.
    if (handle_ != nullptr && copy->CreateNewImage(width_, height_)) {
        std::memcpy(copy->pointer_, pointer_, static_cast<size_t>(stride_) * height_);
    }
    return copy;
}

bool Cimage::OutPut(HDC outDC, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY, DWORD rop) const {
    if (width == 0) width = width_;
    if (height == 0) height = height_;
    return BitBlt(outDC, x, y, width, height, hdc_, sourceX, sourceY, rop) != 0;
}

void Cimage::Render(HDC destDC, int32_t destX, int32_t destY, int32_t destWidth,
                    int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                    int32_t sourceHeight) const {
    const auto [destination, source] = tessivane::NormalisedRender(
        {{destX, destY, destWidth, destHeight}, {sourceX, sourceY, sourceWidth, sourceHeight}},
        width_, height_);
    // The stretch mode belongs to the destination context, so it is set for each drawing.
    SetStretchBltMode(destDC, COLORONCOLOR);
    StretchBlt(destDC, destination.left, destination.top, destination.width, destination.height,
               hdc_, source.left, source.top, source.width, source.height, SRCCOPY);
}

// Cimage: one picture of the window, held in a 24-bit top-down DIB section
// that is selected into a memory device context of its own. The library
// reads and writes the section's pixels in place and the window draws
// straight from its context, so neither processing nor display copies them.
//
// Pixels are 3 bytes each in the order blue, green, red; rows run top to
// bottom, each Stride bytes long: Width x 3 rounded up to a multiple of 4.
// The buffer is either empty (no device context, size 0 x 0) or holds pixels
// in a DIB section selected into its context. One failure leaves a third
// state: a device context without a bitmap, after the system refused the
// section for a new picture.
#pragma once

#include "window_shell.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Cimage : public tessivane::PictureBuffer {
public:
    Cimage() = default;
    ~Cimage() override;
    Cimage(const Cimage&) = delete;
    Cimage& operator=(const Cimage&) = delete;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t Stride() const override { return stride_; }
    // First byte of the top row; null when empty.
    uint8_t* Pointer() const override { return pointer_; }
    // The buffer's own memory device context; null when empty.
    HDC hdc() const { return hdc_; }
    // The DIB section that holds the pixels; null when there is none.
    HBITMAP handle() const { return handle_; }

    // Replaces the content by a black picture of the given size. False, with
    // the buffer untouched, for a size that is not positive or whose bytes do
    // not fit a 32-bit signed count; false, with the old picture released,
    // when the system refuses the DIB section.
    bool CreateNewImage(int32_t width, int32_t height);

    // Copies a rectangle unscaled to (x, y) of outDC with the raster
    // operation rop. A width or height of 0 stands for the buffer's own.
    bool OutPut(HDC outDC, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                int32_t sourceY, DWORD rop) const;

    // Draws the source rectangle scaled into the destination rectangle of
    // destDC, dropping or repeating pixels, with the sizes and origins
    // normalised by tessivane::NormalisedRender.
    void Render(HDC destDC, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight) const;

    // A new, independent buffer holding a copy of every byte, padding
    // included; the copy of an empty buffer is empty.
    std::unique_ptr<Cimage> Clone() const;
    std::unique_ptr<tessivane::PictureBuffer> CloneBuffer() const override { return Clone(); }

    // Releases the device context and the DIB section; the buffer is then
    // empty. Harmless on an empty buffer.
    void DisposeResource() override;

    // Decodes a picture file through GDI+ at its natural pixel size, turned
    // upright as its orientation tag says, transparency composed over black.
    // A file that is missing or does not decode leaves the buffer as it was.
    void LoadPictureFromFile(const std::wstring& fileName);

    // The same for an encoded picture held in memory, such as the program's
    // built-in sample.
    void LoadPictureFromMemory(const void* bytes, size_t size);

    // Writes the picture as a 24-bit PNG file through GDI+'s PNG encoder.
    // False when nothing was written: no pixels, no PNG encoder, or the file
    // could not be written.
    bool SavePictureToFile(const std::wstring& fileName) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    HDC hdc_ = nullptr;
    uint8_t* pointer_ = nullptr;
    HBITMAP handle_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
};

// Cimage: one picture of the program in the layout that both the library and
// the drawing operations use directly, so that neither processing nor display
// copies pixels.
//
// Pixels are 3 bytes each in the order blue, green, red; rows run top to
// bottom, each Stride bytes long: Width x 3 rounded up to a multiple of 4.
// The buffer is either empty (no device context, size 0 x 0) or holds pixels
// in a bitmap selected into its own device context. One failure leaves a
// third state: a device context without a bitmap, after the memory for a new
// picture was refused.
#pragma once

#include "forms/device_context.h"
#include "forms/std_picture.h"
#include "imaging/picture_file.h"
#include "window_shell.h"

#include <QString>

#include <cstdint>
#include <memory>

class Cimage final : public tessivane::PictureBuffer {
public:
    // Pictures that declare more pixels than this, or a side longer than
    // kMaxSide, are refused before any memory is taken for them.
    static constexpr int64_t kMaxPixels = imaging::kMaxPixels;
    static constexpr int32_t kMaxSide = imaging::kMaxSide;

    Cimage() = default;
    ~Cimage() override;
    Cimage(const Cimage&) = delete;
    Cimage& operator=(const Cimage&) = delete;

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t Stride() const override { return stride_; }
    // First byte of the top row; null when empty.
    uint8_t* Pointer() const override { return pointer_; }
    // The buffer's own device context; null when empty.
    forms::DeviceContext* hdc() const { return hdc_.get(); }
    // The bitmap that holds the pixels; null when there is none.
    const forms::Bitmap* handle() const { return handle_.get(); }

    // Replaces the content by a black picture of the given size. False, with
    // the buffer untouched, for a size that is not positive or whose bytes do
    // not fit a 32-bit signed count; false, with the old picture released,
    // when the memory is refused.
    bool CreateNewImage(int32_t width, int32_t height);

    // Copies a rectangle unscaled to (x, y) of outDC with the raster
    // operation rop. A width or height of 0 stands for the buffer's own.
    bool OutPut(forms::DeviceContext* outDC, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t sourceX, int32_t sourceY, uint32_t rop) const;

    // Draws the source rectangle scaled into the destination rectangle of
    // destDC, dropping or repeating pixels, with the sizes and origins
    // normalised by tessivane::NormalisedRender.
    void Render(forms::DeviceContext* destDC, int32_t destX, int32_t destY, int32_t destWidth,
                int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight) const;

    // A new, independent buffer holding a copy of every byte, padding
    // included; the copy of an empty buffer is empty.
    std::unique_ptr<Cimage> Clone() const;
    std::unique_ptr<tessivane::PictureBuffer> CloneBuffer() const override { return Clone(); }

    // Releases the device context and the bitmap; the buffer is then empty.
    void DisposeResource() override;

    // Decodes an image file at its natural pixel size, turned upright as its
    // orientation tag says, transparency over black. A file that is missing, does not decode or declares a picture
    // larger than the limits above leaves the buffer as it was.
    void LoadPictureFromFile(const QString& fileName);

    // Copies a design-time picture at its size in screen pixels. Null leaves
    // the buffer as it was.
    void LoadPictureFromStdPicture(const forms::StdPicture* picture);

    // Writes the picture as a 24-bit PNG file. The file is written under a
    // temporary name and renamed into place, so a failure never leaves a
    // partly written file, nor damages one that was there. False when nothing
    // was written: no pixels, no PNG writer, or the file could not be written.
    bool SavePictureToFile(const QString& fileName) const;

private:
    struct FreeMemory {
        void operator()(uint8_t* memory) const;
    };

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    std::unique_ptr<forms::DeviceContext> hdc_;
    uint8_t* pointer_ = nullptr;
    std::unique_ptr<forms::Bitmap> handle_;
    std::unique_ptr<uint8_t, FreeMemory> memory_;
};

// Finds the image writer for mimeType, compared ignoring case: returns its
// 1-based position among the writers and stores its format name in format,
// or returns -1 and leaves format alone.
int32_t FindEncoderByMime(const QString& mimeType, QByteArray& format);

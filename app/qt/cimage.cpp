/*
 * Keeps one 24-bit picture in memory that can be reached both as raw bytes and through a device
 * context. The loaders fetch a picture's size, let CreateNewImage set up memory, bitmap and
 * context together, and then fill the pixels. Drawing goes through the block transfers of forms,
 * while saving wraps the same memory in a QImage for the PNG writer. DisposeResource takes
 * everything down again and runs before each new picture and on destruction.
 */
#include "cimage.h"

#include "cimage_rules.h"
#include "forms/platform.h"
#include "imaging/picture_file.h"

#include <QImageWriter>

#include <cstdlib>
#include <cstring>
#include <optional>

// The pixels come from calloc, so they must go back through free, not delete.
void Cimage::FreeMemory::operator()(uint8_t* memory) const { std::free(memory); }

Cimage::~Cimage() { DisposeResource(); }

bool Cimage::CreateNewImage(int32_t width, int32_t height) {
    // Checked before anything is released, so a refused size leaves the old picture intact.
    const std::optional<int32_t> stride = tessivane::RowStride(width, height);
    if (!stride) return false;

    DisposeResource();
    hdc_ = std::make_unique<forms::DeviceContext>();
    const size_t bytes = static_cast<size_t>(*stride) * static_cast<size_t>(height);
    // Zeroed bytes make the picture black and the row padding defined. For 5 x 2 pixels the stride
    // is 16, so 32 bytes are taken.
    memory_.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (memory_ == nullptr) return false;

    stride_ = *stride;
    pointer_ = memory_.get();
    handle_ = std::make_unique<forms::Bitmap>(forms::Bitmap{pointer_, width, height, stride_});
    hdc_->SelectObject(handle_.get());
    height_ = height;
    width_ = width;
    return true;
}

void Cimage::DisposeResource() {
    // The context exists in every state that holds something, so its absence means there is
    // nothing to release and repeated calls do no harm.
    if (hdc_ == nullptr) return;
    // Users come down before what they use: the context lets go of the bitmap, then the bitmap
    // goes, then the memory it points into.
    hdc_->SelectObject(nullptr);
    hdc_.reset();
    handle_.reset();
    memory_.reset();
    pointer_ = nullptr;
    width_ = 0;
    height_ = 0;
}

std::unique_ptr<Cimage> Cimage::Clone() const {
    auto copy = std::make_unique<Cimage>();
    // An empty buffer asks for 0 x 0, which is refused, so memcpy never sees its null pointer. If
    // the memory is refused, the returned copy has no pixels either.
    if (copy->CreateNewImage(width_, height_)) {
        std::memcpy(copy->pointer_, pointer_, static_cast<size_t>(stride_) * height_);
    }
    return copy;
}

bool Cimage::OutPut(forms::DeviceContext* outDC, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t sourceX, int32_t sourceY, uint32_t rop) const {
    // Each size is replaced on its own, so a width of 0 can go with an explicit height.
    if (width == 0) width = width_;
    if (height == 0) height = height_;
    return forms::BitBlt(outDC, x, y, width, height, hdc_.get(), sourceX, sourceY, rop);
}

void Cimage::Render(forms::DeviceContext* destDC, int32_t destX, int32_t destY,
                    int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                    int32_t sourceWidth, int32_t sourceHeight) const {
    const auto [destination, source] = tessivane::NormalisedRender(
        {{destX, destY, destWidth, destHeight}, {sourceX, sourceY, sourceWidth, sourceHeight}},
        width_, height_);
    forms::StretchBlt(destDC, destination.left, destination.top, destination.width,
                      destination.height, hdc_.get(), source.left, source.top, source.width,
                      source.height);
}

void Cimage::LoadPictureFromFile(const QString& fileName) {
    const QImage pixels = imaging::ReadPicture(fileName).picture;
    if (pixels.isNull() || !CreateNewImage(pixels.width(), pixels.height())) return;
    // Copied row by row because the two strides may differ. Only pixel bytes are taken, so the
    // padding keeps the zeros from calloc.
    const size_t rowBytes = size_t{tessivane::kBytesPerPixel} * static_cast<size_t>(width_);
    for (int32_t y = 0; y < height_; ++y) {
        std::memcpy(pointer_ + int64_t{y} * stride_, pixels.constScanLine(y), rowBytes);
    }
}

void Cimage::LoadPictureFromStdPicture(const forms::StdPicture* picture) {
    if (picture == nullptr) return;
    const int32_t width = forms::HimetricToPixels(picture->Width(), forms::TwipsPerPixelX());
    const int32_t height = forms::HimetricToPixels(picture->Height(), forms::TwipsPerPixelY());
    if (CreateNewImage(width, height)) {
        // HIMETRIC positions rise from the bottom edge, so starting at Height() and spanning
        // -Height() takes the whole picture from the top down.
        picture->Render(hdc_.get(), 0, 0, width, height, 0, picture->Height(), picture->Width(),
                        -picture->Height());
    }
}

bool Cimage::SavePictureToFile(const QString& fileName) const {
    // Testing the bitmap rather than the context also covers the state where a context exists
    // without pixels.
    if (handle_ == nullptr) return false;
    QByteArray format;
    if (FindEncoderByMime(QStringLiteral("Image/png"), format) == -1) return false;

    // A read-only view of the buffer's own memory: nothing is copied.
    const QImage view(static_cast<const uchar*>(pointer_), width_, height_, stride_,
                      QImage::Format_BGR888);
    return imaging::WritePicture(view, fileName, format).isEmpty();
}

int32_t FindEncoderByMime(const QString& mimeType, QByteArray& format) {
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    for (qsizetype i = 0; i < mimeTypes.size(); ++i) {
        if (QString::fromLatin1(mimeTypes[i]).compare(mimeType, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeTypes[i]);
        // A type that names no format is passed over, and a later entry may still match.
        if (formats.isEmpty()) continue;
        format = formats.first();
        return static_cast<int32_t>(i + 1);
    }
    return -1;
}

// Loading and saving of Cimage through the flat interface of GDI+. GDI+ is
// started and shut down around every single load or save, and no GDI+ object
// outlives the operation that made it.
#include "cimage.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <cmath>
#include <limits>
#include <vector>

namespace gp = Gdiplus::DllExports;

namespace {

// GDI+ running for the lifetime of one object.
class GdiplusSession {
public:
    GdiplusSession() {
        const Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
    }
    ~GdiplusSession() {
        if (token_ != 0) Gdiplus::GdiplusShutdown(token_);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Started() const { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

// A decoded GDI+ image, disposed of with the object.
class DecodedImage {
public:
    DecodedImage() = default;
    ~DecodedImage() {
        if (image_ != nullptr) gp::GdipDisposeImage(image_);
    }
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    Gdiplus::GpImage** Out() { return &image_; }
    Gdiplus::GpImage* Get() const { return image_; }

private:
    Gdiplus::GpImage* image_ = nullptr;
};

// A bound of the picture in whole pixels, ties to even; 0 when it lies
// outside the range of a side.
int32_t WholePixels(float bound) {
    const double rounded = std::nearbyint(double(bound));
    if (!(rounded >= 0 && rounded <= std::numeric_limits<int32_t>::max())) return 0;
    return static_cast<int32_t>(rounded);
}

// The turn that puts a picture upright for its orientation tag (1 to 8).
Gdiplus::RotateFlipType UprightTurn(uint16_t orientation) {
    switch (orientation) {
    case 2: return Gdiplus::RotateNoneFlipX;
    case 3: return Gdiplus::Rotate180FlipNone;
    case 4: return Gdiplus::RotateNoneFlipY;
    case 5: return Gdiplus::Rotate90FlipX;
    case 6: return Gdiplus::Rotate90FlipNone;
    case 7: return Gdiplus::Rotate270FlipX;
    case 8: return Gdiplus::Rotate270FlipNone;
    default: return Gdiplus::RotateNoneFlipNone;
    }
}

// Turns the picture upright when it carries an orientation tag.
void TurnUpright(Gdiplus::GpImage* image) {
    constexpr PROPID kOrientationTag = 0x0112;
    UINT size = 0;
    if (gp::GdipGetPropertyItemSize(image, kOrientationTag, &size) != Gdiplus::Ok ||
        size < sizeof(Gdiplus::PropertyItem) + sizeof(uint16_t)) {
        return;
    }
    std::vector<uint8_t> block(size);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(block.data());
    if (gp::GdipGetPropertyItem(image, kOrientationTag, size, item) != Gdiplus::Ok ||
        item->type != PropertyTagTypeShort || item->length < sizeof(uint16_t)) {
        return;
    }
    const Gdiplus::RotateFlipType turn = UprightTurn(*static_cast<const uint16_t*>(item->value));
    if (turn != Gdiplus::RotateNoneFlipNone) gp::GdipImageRotateFlip(image, turn);
}

// The 16-byte identifier of the first encoder whose MIME type equals
// mimeType, ignoring case; false when there is none.
bool FindEncoderByMime(const wchar_t* mimeType, CLSID& clsid) {
    UINT count = 0;
    UINT size = 0;
    if (gp::GdipGetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
    // The records' text fields point into the rest of the same block.
    std::vector<uint8_t> block(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.data());
    if (gp::GdipGetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (encoders[i].MimeType != nullptr && lstrcmpiW(encoders[i].MimeType, mimeType) == 0) {
            clsid = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

// A name for the file being written, beside the final one.
std::wstring TemporaryNameFor(const std::wstring& fileName) {
    return fileName + L".tessivane-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

// Draws a decoded picture, upright, into image at its natural pixel size.
void CopyDecoded(Gdiplus::GpImage* decoded, Cimage& image) {
    TurnUpright(decoded);
    Gdiplus::RectF bounds{};
    Gdiplus::Unit unit = Gdiplus::UnitPixel;
    if (gp::GdipGetImageBounds(decoded, &bounds, &unit) != Gdiplus::Ok) return;
    const int32_t height = WholePixels(bounds.Height);
    const int32_t width = WholePixels(bounds.Width);
    if (!image.CreateNewImage(width, height)) return;
    // The new buffer is black, so transparent parts come out over black.
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gp::GdipCreateFromHDC(image.hdc(), &graphics) != Gdiplus::Ok) return;
    gp::GdipDrawImageRectRectI(graphics, decoded, 0, 0, width, height, 0, 0, width, height,
                               Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
    gp::GdipDeleteGraphics(graphics);
}

}  // namespace

void Cimage::LoadPictureFromFile(const std::wstring& fileName) {
    const GdiplusSession session;
    if (!session.Started()) return;
    DecodedImage decoded;
    if (gp::GdipLoadImageFromFile(fileName.c_str(), decoded.Out()) != Gdiplus::Ok) return;
    CopyDecoded(decoded.Get(), *this);
}

void Cimage::LoadPictureFromMemory(const void* bytes, size_t size) {
    if (size > std::numeric_limits<UINT>::max()) return;
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size));
    if (stream == nullptr) return;
    {
        const GdiplusSession session;
        DecodedImage decoded;
        if (session.Started() &&
            gp::GdipLoadImageFromStream(stream, decoded.Out()) == Gdiplus::Ok) {
            CopyDecoded(decoded.Get(), *this);
        }
    }
    stream->Release();
}

bool Cimage::SavePictureToFile(const std::wstring& fileName) const {
    if (handle_ == nullptr) return false;
    const GdiplusSession session;
    CLSID png{};
    if (!session.Started() || !FindEncoderByMime(L"Image/png", png)) return false;

    // GDI+ reads the buffer in place: the first memory row is the top row.
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromScan0(width_, height_, stride_, PixelFormat24bppRGB, pointer_,
                                      &bitmap) != Gdiplus::Ok) {
        return false;
    }
    // Written beside the final name and renamed into place, so a failure
    // leaves neither a partial file nor a damaged earlier one.
    const std::wstring temporary = TemporaryNameFor(fileName);
    const bool written =
        gp::GdipSaveImageToFile(bitmap, temporary.c_str(), &png, nullptr) == Gdiplus::Ok;
    gp::GdipDisposeImage(bitmap);
    if (written && MoveFileExW(temporary.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
}

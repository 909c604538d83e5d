// TIFF through libtiff, on memory: every layout that libtiff's RGBA reader
// knows comes in; results are 8-bit RGB, deflate-compressed with the
// horizontal predictor.
#include "imaging/codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

// What libtiff reads from or writes to: the file's bytes, a position, the
// first error it reported, and whether it asked for bytes beyond the end.
struct MemoryFile {
    std::span<const uint8_t> input;
    std::vector<uint8_t>* output = nullptr;
    toff_t at = 0;
    std::string reason;
    bool readPastTheEnd = false;
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

toff_t Size(thandle_t handle) {
    MemoryFile& file = FileOf(handle);
    return file.output != nullptr ? file.output->size() : file.input.size();
}

tmsize_t Read(thandle_t handle, void* data, tmsize_t length) {
    MemoryFile& file = FileOf(handle);
    if (file.output != nullptr) return 0;
    const toff_t left = file.at < file.input.size() ? file.input.size() - file.at : 0;
    const auto count = static_cast<tmsize_t>(std::min<toff_t>(length, left));
    if (count < length) file.readPastTheEnd = true;
    if (count > 0) std::memcpy(data, file.input.data() + file.at, static_cast<std::size_t>(count));
    file.at += static_cast<toff_t>(count);
    return count;
}

tmsize_t Write(thandle_t handle, void* data, tmsize_t length) {
    MemoryFile& file = FileOf(handle);
    if (file.output == nullptr) return 0;
    // Grows the output only when the write passes its end: 20 bytes at 100 in a 110-byte file make
    // it 120. A write that lies inside overwrites, which lets libtiff go back and fill in offsets
    // it learns later.
    if (file.at + length > file.output->size()) file.output->resize(file.at + length);
    std::memcpy(file.output->data() + file.at, data, static_cast<std::size_t>(length));
    file.at += static_cast<toff_t>(length);
    return length;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    const toff_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? Size(handle) : 0;
    // The offset is unsigned, so a step back arrives as a huge number and the sum wraps to the
    // right place. The result is not held to the file's end: Read then returns 0, and Write fills
    // the gap with zeros.
    file.at = base + offset;
    return file.at;
}

// Nothing to release: the MemoryFile and its bytes belong to the function that opened it.
int Close(thandle_t) { return 0; }
// Zero tells libtiff that no mapping is available, so it goes through Read; the m in both mode
// strings also turns mapping off.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// Keeps the first message, since later ones tend to be consequences of it. Returning non-zero
// marks the error as handled, so libtiff does not pass it on to its global handler.
int KeepError(TIFF*, void* handle, const char*, const char* format, va_list arguments) {
    MemoryFile& file = FileOf(handle);
    if (file.reason.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        // Running out of memory is told from damage only by the word in libtiff's message text.
        file.reason = std::strstr(text, "memory") != nullptr ? std::string(kNotEnoughMemory)
                                                             : std::string(kDamaged) + " (" + text + ")";
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    // TIFFClose can still call the callbacks, so the MemoryFile must outlive the handle. Both
    // users declare it first, and it is therefore destroyed last.
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Allocations of a hostile file stay below what the largest picture needs.
constexpr tmsize_t kMaxAllocation = kMaxPixels * 4 + (tmsize_t{1} << 20);

TiffHandle Open(MemoryFile& file, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The cap holds for each single allocation, not for their sum.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, &file);
    TIFF* tiff = TIFFClientOpenExt("memory", mode, &file, Read, Write, Seek, Close, Size, Map, Unmap, options);
    // libtiff has taken over the settings by now, so the options can go whether or not the open
    // succeeded. A failed open gives an empty handle, with any reported reason in file.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

void ReadTags(TIFF* tiff, Metadata& metadata) {
    uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) == 1 && profile != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(profile);
        // The profile's memory belongs to libtiff and goes with the handle, hence the copy.
        metadata.iccProfile.assign(bytes, bytes + length);
    }
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1) {
        // Dots per centimetre become dots per inch: 100 turns into 254.
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        metadata.resolution = PlausibleResolution(x * perInch, y * perInch);
    }
    uint16_t bits = 8;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    metadata.bitsPerSample = bits;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // Must be read before the tag is overwritten below, or the stored turn would be lost to the
    // caller.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    metadata.orientation = orientation;
    // The pixels are read as stored; turning them is done for every format alike.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
}

// Why decoding failed. libtiff tells of a cut file only by what it could
// not read, naming rows by internal numbers.
std::string DecodingFailure(const MemoryFile& file) {
    if (file.readPastTheEnd) return std::string(kIncomplete) + ": the file ends before its picture data does";
    return file.reason.empty() ? std::string(kDamaged) : file.reason;
}

}  // namespace

std::string DecodeTiff(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers) {
    MemoryFile memory{file, nullptr, 0, {}};
    const TiffHandle tiff = Open(memory, "rm");
    if (!tiff) return DecodingFailure(memory);
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (!WithinPictureLimits(width, height)) return kTooLarge;
    ReadTags(tiff.get(), picture.metadata);
    auto* abgr = reinterpret_cast<uint32_t*>(buffers.scratch.Reserve(std::size_t{4} * width * height));
    if (abgr == nullptr || !Allocate(picture, buffers.pixels, static_cast<int>(width), static_cast<int>(height))) {
        return kNotEnoughMemory;
    }
    // Stopping at the first damaged strip: going on would leave its rows as
    // whatever the buffer held.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, abgr, ORIENTATION_TOPLEFT, 1) != 1) {
        return DecodingFailure(memory);
    }
    // Each word holds red in its lowest byte; colour comes premultiplied.
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* in = abgr + std::size_t{width} * y;
        uint8_t* out = picture.Row(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(TIFFGetB(in[x]));
            out[1] = static_cast<uint8_t>(TIFFGetG(in[x]));
            out[2] = static_cast<uint8_t>(TIFFGetR(in[x]));
        }
    }
    return {};
}

std::string EncodeTiff(const Picture& picture, const EncodeSettings& settings,
                       PixelBuffer& scratch, std::vector<uint8_t>& out) {
    // Write places bytes by position and never shortens the vector, so leftovers of an earlier
    // picture would stay behind the new one.
    out.clear();
    MemoryFile memory{{}, &out, 0, {}};
    const TiffHandle tiff = Open(memory, "wm");
    uint8_t* rgb = scratch.Reserve(std::size_t{3} * picture.width);
    if (!tiff || rgb == nullptr) return kNotEnoughMemory;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (settings.compression > 0) {
        // The compression has to be set first: libtiff knows the quality and predictor tags only
        // once the deflate codec is chosen. At level 0 the rows are stored uncompressed.
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, settings.compression);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    // libtiff works out the default strip from the bytes in a row, so width, sample size and
    // channel count must be set before this.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const Metadata& metadata = picture.metadata;
    if (!metadata.iccProfile.empty()) {
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(metadata.iccProfile.size()),
                     metadata.iccProfile.data());
    }
    if (metadata.resolution) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(metadata.resolution->xDotsPerInch));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(metadata.resolution->yDotsPerInch));
    }
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* bgr = picture.Row(y);
        for (int x = 0; x < picture.width; ++x) {
            // The row is swapped into a buffer that is refilled for each line, so the picture
            // stays untouched even where libtiff's predictor takes differences in place.
            rgb[3 * x] = bgr[3 * x + 2];
            rgb[3 * x + 1] = bgr[3 * x + 1];
            rgb[3 * x + 2] = bgr[3 * x];
        }
        if (TIFFWriteScanline(t, rgb, static_cast<uint32_t>(y), 0) != 1) {
            return memory.reason.empty() ? std::string("the TIFF encoder failed") : memory.reason;
        }
    }
    // Written here rather than left to TIFFClose, which returns no result that could report a
    // failure.
    if (TIFFWriteDirectory(t) != 1) return "the TIFF encoder failed";
    return {};
}

}  // namespace imaging

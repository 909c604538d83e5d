// PNG: libpng reads every kind of PNG (palettes, grey, 16 bits, alpha,
// interlacing); results are written by a small writer of our own whose
// picture data libdeflate compresses, several times faster than zlib at the
// same level.
#include "imaging/codecs.h"
#include "imaging/png_filter.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

// Far above any real colour profile or text chunk.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{32} * 1024 * 1024;

struct ReadState {
    std::span<const uint8_t> file;
    std::size_t at = 0;
    std::string reason;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto& state = *static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state.file.size() - state.at) {
        state.reason = kIncomplete;
        png_longjmp(png, 1);
    }
    std::memcpy(out, state.file.data() + state.at, length);
    state.at += length;
}

void FailRead(png_structp png, png_const_charp message) {
    auto& state = *static_cast<ReadState*>(png_get_error_ptr(png));
    if (std::strstr(message, "memory") != nullptr) {
        state.reason = kNotEnoughMemory;
    } else {
        state.reason = std::string(kDamaged) + " (" + message + ")";
    }
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadAncillary(png_structp png, png_infop info, Metadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile != nullptr) {
        metadata.iccProfile.assign(profile, profile + length);
    }
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        metadata.resolution = PlausibleResolution(x * 0.0254, y * 0.0254);
    }
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma) != 0 && gamma > 0) metadata.gamma = gamma;
    metadata.bitsPerSample = png_get_bit_depth(png, info);
}

// Every PNG becomes 8-bit blue-green-red, with alpha when it has any.
bool SetTransforms(png_structp png, png_infop info) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_channels(png, info) == 4;
}

void PremultiplyRows(uint8_t* bgra, std::size_t stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* pixel = bgra + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((pixel[c] * alpha + 127) / 255);
        }
    }
}

// Errors jump back here: every object that needs destroying lives with the
// caller, row pointers among them.
bool ReadRows(png_structp png, png_infop info, ReadState& state, Picture& picture,
              DecodeBuffers buffers, std::vector<png_bytep>& pointers) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, &state, ReadFromMemory);
    // The size is judged below, with a message of our own.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Inflated text and profile chunks grow beyond their stored length.
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!WithinPictureLimits(width, height)) {
        state.reason = kTooLarge;
        return false;
    }
    ReadAncillary(png, info, picture.metadata);
    const bool alpha = SetTransforms(png, info);
    if (!Allocate(picture, buffers.pixels, static_cast<int>(width), static_cast<int>(height))) {
        state.reason = kNotEnoughMemory;
        return false;
    }
    const std::size_t rowBytes = alpha ? std::size_t{4} * width : picture.stride;
    uint8_t* rows = alpha ? buffers.scratch.Reserve(rowBytes * height) : picture.pixels;
    if (rows == nullptr) {
        state.reason = kNotEnoughMemory;
        return false;
    }
    pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows + rowBytes * y;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    if (alpha) {
        PremultiplyRows(rows, rowBytes, picture.width, picture.height);
        DropPremultipliedAlpha(rows, rowBytes, picture);
    }
    return true;
}

// The writer's chunks: length, type, data, checksum of type and data.
void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, std::size_t length) {
    AppendBigEndian(out, static_cast<uint32_t>(length));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0) out.insert(out.end(), data, data + length);
    AppendBigEndian(out, libdeflate_crc32(0, out.data() + typeAt, length + 4));
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// zlib data of `length` bytes appended to out; false when memory is short.
bool AppendZlib(libdeflate_compressor* compressor, const uint8_t* data, std::size_t length,
                std::vector<uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + libdeflate_zlib_compress_bound(compressor, length));
    const std::size_t written =
        libdeflate_zlib_compress(compressor, data, length, out.data() + start, out.size() - start);
    out.resize(start + written);
    return written > 0;
}

// Replaces out with the signature and the header chunk.
void StartFile(const Picture& picture, std::vector<uint8_t>& out) {
    static constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(kSignature.begin(), kSignature.end());
    // Width, height, then 8 bits, RGB, deflate, adaptive filters, no interlace.
    std::array<uint8_t, 13> header{0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(uint32_t(picture.width) >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(uint32_t(picture.height) >> (24 - 8 * i));
    }
    AppendChunk(out, "IHDR", header.data(), header.size());
}

void AppendAncillary(const Metadata& metadata, libdeflate_compressor* compressor,
                     std::vector<uint8_t>& out) {
    if (metadata.gamma) {
        std::vector<uint8_t> gamma;
        AppendBigEndian(gamma, static_cast<uint32_t>(std::lround(*metadata.gamma * 100000)));
        AppendChunk(out, "gAMA", gamma.data(), gamma.size());
    }
    if (!metadata.iccProfile.empty()) {
        std::vector<uint8_t> profile{'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
        AppendZlib(compressor, metadata.iccProfile.data(), metadata.iccProfile.size(), profile);
        AppendChunk(out, "iCCP", profile.data(), profile.size());
    }
    if (metadata.resolution) {
        std::vector<uint8_t> physical;
        AppendBigEndian(physical, static_cast<uint32_t>(std::lround(metadata.resolution->xDotsPerInch / 0.0254)));
        AppendBigEndian(physical, static_cast<uint32_t>(std::lround(metadata.resolution->yDotsPerInch / 0.0254)));
        physical.push_back(PNG_RESOLUTION_METER);
        AppendChunk(out, "pHYs", physical.data(), physical.size());
    }
}

void BgrToRgb(const uint8_t* bgr, int width, uint8_t* rgb) {
    for (int x = 0; x < width; ++x, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

// The filtered picture data: each row's filter type, then its filtered
// red-green-blue samples. rgb holds two rows of samples.
void FilterRows(const Picture& picture, uint8_t* filtered, uint8_t* rgb) {
    const std::size_t rowBytes = std::size_t{3} * picture.width;
    uint8_t* rows[2] = {rgb, rgb + rowBytes};
    std::fill(rows[1], rows[1] + rowBytes, uint8_t{0});  // above the first row
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* current = rows[y % 2];
        BgrToRgb(picture.Row(y), picture.width, current);
        uint8_t* out = filtered + (rowBytes + 1) * static_cast<std::size_t>(y);
        out[0] = 4;
        PaethRow(current, rows[(y + 1) % 2], rowBytes, out + 1);
    }
}

// libpng allocates a chunk at the length it claims before reading it, so a
// few bytes claiming a gigabyte would take one: every claimed length must
// fit in the bytes that follow. What else is wrong, libpng judges.
bool ChunksFitTheFile(std::span<const uint8_t> file) {
    constexpr std::size_t kSignature = 8, kFraming = 12;  // length, type, CRC
    std::size_t at = kSignature;
    while (at + kFraming <= file.size()) {
        const uint8_t* chunk = file.data() + at;
        const std::size_t length = std::size_t{chunk[0]} << 24 | std::size_t{chunk[1]} << 16 |
                                   std::size_t{chunk[2]} << 8 | chunk[3];
        if (length > file.size() - at - kFraming) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        at += kFraming + length;
    }
    return true;
}

}  // namespace

std::string DecodePng(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers) {
    if (!ChunksFitTheFile(file)) return kIncomplete;
    ReadState state{file, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, FailRead, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kNotEnoughMemory;
    }
    std::vector<png_bytep> pointers;
    const bool read = ReadRows(png, info, state, picture, buffers, pointers);
    png_destroy_read_struct(&png, &info, nullptr);
    return read ? std::string() : state.reason;
}

std::string EncodePng(const Picture& picture, const EncodeSettings& settings,
                      PixelBuffer& scratch, std::vector<uint8_t>& out) {
    const Compressor compressor(libdeflate_alloc_compressor(settings.compression));
    const std::size_t rowBytes = std::size_t{3} * picture.width;
    const std::size_t filteredBytes = (rowBytes + 1) * picture.height;
    uint8_t* filtered = scratch.Reserve(filteredBytes + 2 * rowBytes);
    if (!compressor || filtered == nullptr) return kNotEnoughMemory;
    FilterRows(picture, filtered, filtered + filteredBytes);
    StartFile(picture, out);
    AppendAncillary(picture.metadata, compressor.get(), out);
    // The picture data as one IDAT chunk, compressed in place after its header.
    const std::size_t lengthAt = out.size();
    AppendBigEndian(out, 0);
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    if (!AppendZlib(compressor.get(), filtered, filteredBytes, out)) return kNotEnoughMemory;
    const std::size_t dataLength = out.size() - lengthAt - 8;
    for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(dataLength >> (24 - 8 * i));
    AppendBigEndian(out, libdeflate_crc32(0, out.data() + lengthAt + 4, dataLength + 4));
    AppendChunk(out, "IEND", nullptr, 0);
    return {};
}

}  // namespace imaging

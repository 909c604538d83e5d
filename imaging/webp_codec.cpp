// WebP through libwebp: still pictures, lossy or lossless, with their
// colour profile kept in the container's ICCP chunk.
#include "imaging/codecs.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace imaging {

namespace {

void ReadProfile(std::span<const uint8_t> file, Metadata& metadata) {
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    // The profile is optional: a container that cannot be parsed, or that has no such chunk,
    // leaves the metadata as it was and decoding goes on.
    if (demuxer == nullptr) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk) != 0) {
        // The chunk points into the file's bytes and is copied before the iterator and demuxer are
        // released.
        metadata.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
}

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The bare picture inside a container that also holds the profile.
bool AddProfile(std::vector<uint8_t>& file, const std::vector<uint8_t>& profile) {
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
    const WebPData image{file.data(), file.size()};
    const WebPData icc{profile.data(), profile.size()};
    WebPData assembled{};
    // The 0 flags make the mux refer to the vectors instead of copying them, so file must keep its
    // contents until assembly is done. The assembled bytes are a separate allocation, which makes
    // it possible to replace file afterwards.
    if (!mux || WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK ||
        WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        return false;
    }
    file.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return true;
}

}  // namespace

std::string DecodeWebp(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers) {
    WebPBitstreamFeatures features;
    // Reads only the headers, so animation and size are judged before pixel memory is reserved.
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return kDamaged;
    if (features.has_animation) return "animated WebP pictures are not supported";
    if (!WithinPictureLimits(features.width, features.height)) return kTooLarge;
    if (!Allocate(picture, buffers.pixels, features.width, features.height)) return kNotEnoughMemory;
    ReadProfile(file, picture.metadata);
    if (!features.has_alpha) {
        const std::size_t bytes = picture.stride * static_cast<std::size_t>(picture.height);
        // Without alpha libwebp writes blue-green-red straight into the picture, with no scratch
        // buffer.
        if (WebPDecodeBGRInto(file.data(), file.size(), picture.pixels, bytes,
                              static_cast<int>(picture.stride)) == nullptr) {
            return kDamaged;
        }
        return {};
    }
    // Premultiplied alpha is the colour composed over black.
    const std::size_t stride = std::size_t{4} * picture.width;
    uint8_t* bgra = buffers.scratch.Reserve(stride * picture.height);
    if (bgra == nullptr) return kNotEnoughMemory;
    WebPDecoderConfig config;
    // Fills the whole configuration with defaults, so it has to run before the fields below are
    // set.
    WebPInitDecoderConfig(&config);
    // The capital A selects premultiplied output: a sample of 200 at alpha 128 arrives as about
    // 100.
    config.output.colorspace = MODE_bgrA;
    // libwebp decodes into the scratch buffer and allocates no output of its own, so there is
    // nothing to free afterwards.
    config.output.is_external_memory = 1;
    config.output.u.RGBA = {bgra, static_cast<int>(stride), stride * picture.height};
    if (WebPDecode(file.data(), file.size(), &config) != VP8_STATUS_OK) return kDamaged;
    DropPremultipliedAlpha(bgra, stride, picture);
    return {};
}

std::string EncodeWebp(const Picture& picture, const EncodeSettings& settings,
                       std::vector<uint8_t>& out) {
    // Checked first because the encoder reports each failure alike, as size 0, which could not
    // tell the user the reason.
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
        return "WebP pictures cannot be wider or taller than 16383 pixels";
    }
    uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeBGR(picture.pixels, picture.width, picture.height,
                                           static_cast<int>(picture.stride),
                                           static_cast<float>(settings.quality), &encoded);
    if (size == 0) return "the WebP encoder failed";
    out.assign(encoded, encoded + size);
    // The encoder's buffer is libwebp's own allocation and must go back through its own free
    // function, once the bytes are copied.
    WebPFree(encoded);
    // The simple encoder takes no profile, so the finished picture is wrapped again with one.
    // Without a profile, out keeps the encoder's bytes unchanged.
    if (!picture.metadata.iccProfile.empty() && !AddProfile(out, picture.metadata.iccProfile)) {
        return kNotEnoughMemory;
    }
    return {};
}

}  // namespace imaging

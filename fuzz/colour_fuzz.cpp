// The two colour conversions with fuzzed sizes and a stride of its own for
// every raster. They check nothing, so only layouts that keep the caller's
// promises are drawn: every plane sample must be the model's, the picture
// converted back must be the model's, and no tail or guard may change.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "operations.h"
#include "reference_model.h"

using namespace velumo;

namespace {

// Converts a picture into three planes and those planes into a second picture, all five rasters
// sharing one size, and recomputes both results sample by sample with the reference model. The
// second conversion reads the planes that the first one wrote, so the planes are checked before it
// runs and a wrong one is reported against the forward conversion. ToPlanes and ToPicture supply
// the expected samples; ChannelOf cuts a single plane out of the interleaved expectation.
constexpr int32_t kMaxSide = 64;

// The tail is drawn anew on each call, so rasters of equal width can still differ in stride. The
// depth keeps Layout's default.
Layout WithChannels(FuzzInput& input, int32_t width, int32_t height, int32_t channels) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.channels = channels;
    layout.tailBytes = input.DrawInRange(0, 7);
    return layout;
}

reference::Image ToPlanes(const reference::Image& picture) {
    reference::Image planes(picture.width, picture.height, 3);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const reference::Triple yCbCr = reference::BgrToYCbCr(
                {picture.at(x, y, 0), picture.at(x, y, 1), picture.at(x, y, 2)});
            // The planes are kept as channels of one image: 0 is luma, 1 blue, 2 red, the order in
            // which the target picks its rasters.
            for (int32_t k = 0; k < 3; ++k) planes.at(x, y, k) = yCbCr[k];
        }
    }
    return planes;
}

reference::Image ToPicture(const reference::Image& luma, const reference::Image& blue,
                           const reference::Image& red) {
    reference::Image picture(luma.width, luma.height, 3);
    for (int32_t y = 0; y < luma.height; ++y) {
        for (int32_t x = 0; x < luma.width; ++x) {
            const reference::Triple bgr =
                reference::YCbCrToBgr({luma.at(x, y), blue.at(x, y), red.at(x, y)});
            for (int32_t k = 0; k < 3; ++k) picture.at(x, y, k) = bgr[k];
        }
    }
    return picture;
}

reference::Image ChannelOf(const reference::Image& image, int32_t channel) {
    reference::Image plane(image.width, image.height, 1);
    for (std::size_t i = 0; i < plane.samples.size(); ++i) {
        // Samples are interleaved: for channel 2 of a three-channel image, plane sample 4 comes
        // from index 4 * 3 + 2 = 14.
        plane.samples[i] = image.samples[i * image.channels + channel];
    }
    return plane;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    // A side of 0 is drawn too, and both conversions must still return StatusOk for it.
    const int32_t width = input.DrawInRange(0, kMaxSide);
    const int32_t height = input.DrawInRange(0, kMaxSide);
    GuardedRaster picture(WithChannels(input, width, height, 3), input);
    GuardedRaster luma(WithChannels(input, width, height, 1), input);
    GuardedRaster blue(WithChannels(input, width, height, 1), input);
    GuardedRaster red(WithChannels(input, width, height, 1), input);
    GuardedRaster back(WithChannels(input, width, height, 3), input);
    const std::vector<uint8_t> pictureBefore = picture.Bytes();

    RequireStatus(BgrToYCbCr(picture.get(), luma.get(), blue.get(), red.get()), StatusOk,
                  "BgrToYCbCr");
    RequireUnchanged(picture, pictureBefore, "BgrToYCbCr: picture");
    const reference::Image planes = ToPlanes(picture.Samples());
    for (int32_t k = 0; k < 3; ++k) {
        const GuardedRaster& plane = k == 0 ? luma : (k == 1 ? blue : red);
        RequireIntact(plane, "BgrToYCbCr: plane");
        Require(plane.Samples() == ChannelOf(planes, k), "BgrToYCbCr: bytes differ from the model");
    }

    RequireStatus(YCbCrToBgr(luma.get(), blue.get(), red.get(), back.get()), StatusOk,
                  "YCbCrToBgr");
    RequireIntact(back, "YCbCrToBgr: picture");
    // The expectation starts from the planes, not from the first picture: rounding on the way to
    // YCbCr loses detail, so the round trip need not restore the original bytes.
    Require(back.Samples() == ToPicture(luma.Samples(), blue.Samples(), red.Samples()),
            "YCbCrToBgr: bytes differ from the model");
    return 0;
}

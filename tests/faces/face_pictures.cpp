#include "face_pictures.h"

#include "faces/region.h"
#include "imaging/picture_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

FacePicture::FacePicture(int32_t width, int32_t height, int32_t channels, int32_t padding) {
    const int32_t stride = (width * channels + 3) / 4 * 4 + padding;
    bytes.assign(std::max<std::size_t>(1, std::size_t(stride) * height), 0);
    raster = Raster{width, height, stride, channels, DepthU8, bytes.data(), 0};
}

FacePicture::FacePicture(const FacePicture& other) : bytes(other.bytes), raster(other.raster) {
    raster.data = bytes.data();
}

FacePicture RandomPicture(int32_t width, int32_t height, int32_t channels, uint32_t seed, int32_t padding) {
    FacePicture picture(width, height, channels, padding);
    std::mt19937 random(seed);
    for (uint8_t& byte : picture.bytes) byte = static_cast<uint8_t>(random());
    return picture;
}

FacePicture SamplePortrait(velumo::PixelLayout layout) {
    const QImage bgr = imaging::ReadPicture(QStringLiteral(VELUMO_SAMPLE_PORTRAIT)).picture.convertToFormat(QImage::Format_BGR888);
    EXPECT_FALSE(bgr.isNull());
    const bool rgb = layout == velumo::PixelLayout::Rgb || layout == velumo::PixelLayout::Rgbx;
    FacePicture picture(bgr.width(), bgr.height(), velumo::ChannelsOf(layout));
    for (int32_t y = 0; y < bgr.height(); ++y) {
        for (int32_t x = 0; x < bgr.width(); ++x) {
            const uint8_t* in = bgr.constScanLine(y) + 3 * x;
            uint8_t* out = picture.At(x, y);
            out[0] = in[rgb ? 2 : 0];
            out[1] = in[1];
            out[2] = in[rgb ? 0 : 2];
            if (picture.raster.channels == 4) out[3] = static_cast<uint8_t>(x ^ y);
        }
    }
    return picture;
}

uint8_t ReferenceWeight(std::span<const faces::FaceBox> boxes, int32_t x, int32_t y) {
    uint8_t weight = 0;
    for (const faces::FaceBox& box : boxes) weight = std::max(weight, faces::BoxWeightAt(box, x, y));
    return weight;
}

uint8_t ReferenceMix(uint8_t input, uint8_t retouched, uint8_t weight) {
    const double exact = (input * (255.0 - weight) + retouched * double(weight)) / 255.0;
    return static_cast<uint8_t>(exact + 0.5);
}


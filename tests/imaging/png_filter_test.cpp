// The PNG writer's filter: its vector form against the plain one on rows of
// every length around the vector width, and pictures of such widths through
// the writer and libpng's reader unchanged.
#include "imaging/picture_io.h"
#include "imaging/png_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Random samples, or samples from a few values near the ends and the middle,
// where distances tie and 16-bit sums would overflow 8 bits.
std::vector<uint8_t> Samples(std::size_t count, std::mt19937& random, bool fewValues) {
    static constexpr uint8_t kEdges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    std::vector<uint8_t> samples(count);
    for (uint8_t& sample : samples) {
        sample = fewValues ? kEdges[random() % std::size(kEdges)] : static_cast<uint8_t>(random());
    }
    return samples;
}

TEST(PngFilter, VectorFormGivesThePlainBytesOnEveryRowLength) {
    std::mt19937 random(7);
    for (std::size_t bytes = 0; bytes <= 3 * 40; ++bytes) {
        for (const bool fewValues : {false, true}) {
            const std::vector<uint8_t> row = Samples(bytes, random, fewValues);
            const std::vector<uint8_t> above = Samples(bytes, random, fewValues);
            std::vector<uint8_t> plain(bytes), vector(bytes);
            imaging::PaethRowPlain(row.data(), above.data(), bytes, plain.data());
            imaging::PaethRow(row.data(), above.data(), bytes, vector.data());
            ASSERT_EQ(plain, vector) << bytes << " bytes, few values " << fewValues;
        }
    }
}

TEST(PngFilter, WrittenPicturesReadBackUnchanged) {
    std::mt19937 random(11);
    for (const int width : {1, 5, 6, 16, 17, 33}) {
        const int height = 4;
        imaging::Workspace workspace;
        imaging::Picture picture;
        ASSERT_TRUE(imaging::Allocate(picture, workspace.result, width, height));
        for (int y = 0; y < height; ++y) {
            const std::vector<uint8_t> samples = Samples(std::size_t{3} * width, random, y % 2 == 1);
            std::copy(samples.begin(), samples.end(), picture.Row(y));
        }
        ASSERT_EQ(imaging::EncodePicture(picture, imaging::Format::Png, {}, workspace), "");
        imaging::Picture read;
        ASSERT_EQ(imaging::DecodePicture(workspace.encoded, workspace, read).failure, "");
        ASSERT_EQ(read.width, width);
        for (int y = 0; y < height; ++y) {
            ASSERT_TRUE(std::equal(picture.Row(y), picture.Row(y) + 3 * width, read.Row(y)))
                << "width " << width << ", row " << y;
        }
    }
}

}  // namespace

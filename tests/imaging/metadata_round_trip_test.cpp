// A camera picture tagged orientation 6, with a colour profile, EXIF, XMP
// and IPTC, retouched from every format into every format through the
// command line's own path: upright, its profile byte for byte, its fields
// kept, orientation 1, no stale thumbnail, and marked as velumo's result.
#include "camera_files.h"
#include "imaging/picture_io.h"
#include "batch/retouch_file.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using imaging::Format;
using namespace imaging_test;

const char* NameOf(Format format) { return imaging::ExtensionOf(format); }

class MetadataRoundTrip : public testing::TestWithParam<std::tuple<Format, Format>> {};

TEST_P(MetadataRoundTrip, KeepsEverythingTheResultCanCarry) {
    const auto [from, to] = GetParam();
    const TemporaryFolder folder;
    const std::string input = folder.Path(std::string("camera.") + NameOf(from));
    const std::string output = folder.Path(std::string("result.") + NameOf(to));
    WriteFile(input, CameraFile(from, 40, 24, {6, true}));

    batch::ResultSettings settings;
    settings.format = to;
    const batch::RetouchRecord record = batch::RetouchFile(input, output, settings);
    ASSERT_EQ(record.outcome, batch::Outcome::Retouched) << record.reason;

    imaging::Workspace workspace;
    imaging::Picture result;
    const std::vector<uint8_t> file = ReadFile(output);
    ASSERT_EQ(imaging::DecodePicture(file, workspace, result).failure, "");
    // Stored 24 x 40, turned a quarter clockwise by its tag.
    EXPECT_EQ(result.width, 40);
    EXPECT_EQ(result.height, 24);
    EXPECT_EQ(Corners(result), "red green blue white");
    EXPECT_EQ(result.metadata.iccProfile, ColourProfile());

    const ReadBack back = MetadataOf(file);
    EXPECT_EQ(back.make, "Testmaker");
    EXPECT_EQ(back.orientation, 1);
    EXPECT_FALSE(back.hasThumbnail);
    EXPECT_EQ(back.processingSoftware, batch::kResultMaker);
    EXPECT_NE(back.xmpTitle.find("Portrait"), std::string::npos) << back.xmpTitle;
    // WebP has no place for IPTC.
    if (from != Format::Webp && to != Format::Webp) {
        EXPECT_EQ(back.iptcCaption, "At the beach");
    }
}

const Format kFormats[] = {Format::Png, Format::Jpeg, Format::Tiff, Format::Webp};

INSTANTIATE_TEST_SUITE_P(EveryPair, MetadataRoundTrip,
                         testing::Combine(testing::ValuesIn(kFormats), testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                             return std::string(NameOf(std::get<0>(info.param))) + "_to_" +
                                    NameOf(std::get<1>(info.param));
                         });

}  // namespace

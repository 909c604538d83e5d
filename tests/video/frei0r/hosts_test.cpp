// The filter in its hosts, found through FREI0R_PATH: ffmpeg's frei0r
// filter and melt, on raw R,G,B,A frames that the hosts convert to B,G,R,A
// and back. Their frames must equal the core's result on the R,G,B,A frames.
#include "skin_frames.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using velumo::PixelLayout;

constexpr int kFrames = 3;
// The parameters as both hosts are given them, and the levels they stand for.
const std::string kSmoothing = "0.3", kWhitening = "0.8";
constexpr Retouch kLevels{4, WhitenColourBalance, 8};

struct Size {
    int32_t width, height;
    std::string Text() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// ffmpeg 5.1 hands frei0r filters rows padded to 64 bytes, which shears
// every width that is not a multiple of 16 unless it is cropped first; melt
// takes any width.
constexpr Size kSixteenWide{432, 240}, kOddWide{641, 359};

class Frei0rHosts : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velumo-frei0r-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // kFrames frames of skin-coloured noise in in.raw.
    void WriteFrames(Size size) {
        frames_.clear();
        std::ofstream raw(folder_ / "in.raw", std::ios::binary);
        for (uint32_t seed = 0; seed < kFrames; ++seed) {
            frames_.push_back(SkinFrame(size.width, size.height, PixelLayout::Rgbx, 10 + seed));
            raw.write(reinterpret_cast<const char*>(frames_.back().data()),
                      static_cast<std::streamsize>(frames_.back().size()));
        }
    }

    // Runs a shell command in the folder; its output is shown when it fails.
    void Run(const std::string& command) {
        const std::string log = (folder_ / "log").string();
        const int status = std::system(("cd '" + folder_.string() + "' && " + command + " >'" + log + "' 2>&1").c_str());
        std::ifstream text(log);
        ASSERT_EQ(status, 0) << command << "\n" << std::string(std::istreambuf_iterator<char>(text), {});
    }

    static std::string FfmpegRawInput(Size size) {
        return "ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s " + size.Text() + " -r 25 -i in.raw";
    }

    // The frames of out.raw, the first `minimum` to kFrames of the input,
    // each equal to the core's result.
    void ExpectRetouchedFrames(Size size, int minimum) {
        std::ifstream raw(folder_ / "out.raw", std::ios::binary);
        const Frame out{std::istreambuf_iterator<char>(raw), {}};
        const std::size_t frameBytes = frames_[0].size();
        ASSERT_EQ(out.size() % frameBytes, 0u);
        const std::size_t count = out.size() / frameBytes;
        ASSERT_GE(count, static_cast<std::size_t>(minimum));
        ASSERT_LE(count, frames_.size());
        for (std::size_t index = 0; index < count; ++index) {
            const Frame frame(out.begin() + index * frameBytes, out.begin() + (index + 1) * frameBytes);
            EXPECT_EQ(frame, CoreResult(frames_[index], size.width, size.height, PixelLayout::Rgbx, kLevels))
                << size.Text() << ", frame " << index;
        }
    }

    fs::path folder_;
    std::vector<Frame> frames_;
};

TEST_F(Frei0rHosts, FfmpegFramesEqualTheCore) {
    WriteFrames(kSixteenWide);
    Run(FfmpegRawInput(kSixteenWide) + " -vf 'frei0r=filter_name=velumo:filter_params=" + kSmoothing + "|" +
        kWhitening + "|y' -f rawvideo -pix_fmt rgba out.raw");
    ExpectRetouchedFrames(kSixteenWide, kFrames);
}

// The recipe that the documentation gives for other widths: cropped to a
// multiple of 16 before the filter, the frames that are kept are exact.
TEST_F(Frei0rHosts, FfmpegFramesCroppedToSixteenEqualTheCore) {
    WriteFrames(kOddWide);
    const Size cropped{kOddWide.width / 16 * 16, kOddWide.height};
    for (Frame& frame : frames_) {
        Frame kept;
        for (int32_t row = 0; row < cropped.height; ++row) {
            const auto start = frame.begin() + std::ptrdiff_t(row) * kOddWide.width * 4;
            kept.insert(kept.end(), start, start + cropped.width * 4);
        }
        frame = std::move(kept);
    }
    Run(FfmpegRawInput(kOddWide) + " -vf 'crop=trunc(iw/16)*16:ih,frei0r=filter_name=velumo:filter_params=" +
        kSmoothing + "|" + kWhitening + "|y' -f rawvideo -pix_fmt rgba out.raw");
    ExpectRetouchedFrames(cropped, kFrames);
}

// melt reads the raw frames from a container, with a profile of their own
// size so that nothing is scaled. It may end a frame early.
TEST_F(Frei0rHosts, MeltFramesEqualTheCore) {
    for (const Size size : {kSixteenWide, kOddWide}) {
        WriteFrames(size);
        std::ofstream(folder_ / "frames.profile")
            << "description=square pixels\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << size.width
            << "\nheight=" << size.height << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
            << "display_aspect_num=" << size.width << "\ndisplay_aspect_den=" << size.height
            << "\ncolorspace=709\n";
        Run(FfmpegRawInput(size) + " -y -c:v rawvideo -f nut in.nut");
        Run("melt -profile frames.profile in.nut -filter frei0r.velumo smoothing=" + kSmoothing +
            " whitening=" + kWhitening + " balance=1 -consumer avformat:out.raw f=rawvideo pix_fmt=rgba");
        ExpectRetouchedFrames(size, kFrames - 1);
    }
}

}  // namespace

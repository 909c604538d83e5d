// The decoders' judgement of damaged and hostile files, orientation, bit
// depth, transparency, resolution and colour profiles on the way from a
// file to a result.
#include "camera_files.h"
#include "imaging/picture_io.h"
#include "imaging/qt_pixels.h"
#include "batch/record_line.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <array>

namespace {

using imaging::Format;
using namespace imaging_test;

// The braces still choose the constructor that copies a range, because QByteArray's iterators do
// not convert to uint8_t samples.
std::vector<uint8_t> BytesOf(const QByteArray& bytes) { return {bytes.begin(), bytes.end()}; }

// Encodes with Qt's writer and not with imaging::EncodePicture, so the decoder is tried on files
// that the library did not write itself. The progressive flag matters for JPEG alone here.
std::vector<uint8_t> QtFile(const QImage& picture, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return BytesOf(bytes);
}

// Computes every pixel from its position, so each run encodes the same picture: pixel (40, 10)
// gets red 280 % 256 = 24, green 50 and blue 400 % 256 = 144.
QImage Pattern(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x * y) % 256));
    }
    return picture;
}

imaging::ReadNotes Decode(const std::vector<uint8_t>& file, imaging::Picture& picture, imaging::Workspace& workspace,
                          imaging::Decoder otherFormats = imaging::RefuseOtherFormats) {
    return imaging::DecodePicture(file, workspace, picture, otherFormats);
}

std::string FailureOf(const std::vector<uint8_t>& file, imaging::Decoder otherFormats = imaging::RefuseOtherFormats) {
    imaging::Workspace workspace;
    imaging::Picture picture;
    return Decode(file, picture, workspace, otherFormats).failure;
}

// Returns an offset from the start of the file, even when the search begins at `from`, and the
// file's size when the marker is absent. A marker given as a plain literal ends at its first zero
// byte, and `from` must not lie beyond the end of the file.
std::size_t Find(const std::vector<uint8_t>& file, std::string_view marker, std::size_t from = 0) {
    const std::vector<uint8_t> bytes(marker.begin(), marker.end());
    const auto found = std::search(file.begin() + static_cast<std::ptrdiff_t>(from), file.end(), bytes.begin(), bytes.end());
    return static_cast<std::size_t>(found - file.begin());
}

// The first `size` bytes; size must not exceed the file's own.
std::vector<uint8_t> Left(const std::vector<uint8_t>& file, std::size_t size) { return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)}; }

struct CutCase {
    const char* name;
    std::vector<uint8_t> file;
    bool reads;
};

// A JPEG is judged by whether its picture data is whole, not by its end
// marker: decoders read a whole one that lacks the marker.
TEST(Jpeg, CutFilesAreRefusedAndWholeOnesReadWithOrWithoutTheirEndMarker) {
    const std::vector<uint8_t> baseline = QtFile(Pattern(64, 48), "jpeg");
    const std::vector<uint8_t> progressive = QtFile(Pattern(64, 48), "jpeg", true);
    const std::size_t scan = Find(baseline, "\xff\xda");
    // The inner search finds the first scan, and the + 2 steps over its two marker bytes. Without
    // it the outer search would stop at the same marker again.
    const std::size_t secondScan = Find(progressive, "\xff\xda", Find(progressive, "\xff\xda") + 2);
    // Offsets are taken from the encoded files themselves. The end marker is two bytes, so
    // dropping one leaves half of it; 14 bytes from `scan` cover the scan marker and a header for
    // three components, leaving no picture data. The last case loses the end marker and the 38
    // bytes before it.
    const std::vector<CutCase> cases{
        {"whole", baseline, true},
        {"without its end marker", Left(baseline, baseline.size() - 2), true},
        {"cut inside its end marker", Left(baseline, baseline.size() - 1), true},
        {"cut in its picture data", Left(baseline, (scan + baseline.size()) / 2), false},
        {"cut right after its scan header", Left(baseline, scan + 14), false},
        {"progressive, whole", progressive, true},
        {"progressive, without its end marker", Left(progressive, progressive.size() - 2), true},
        {"progressive, cut after its first scan", Left(progressive, secondScan), false},
        {"progressive, cut in its last scan", Left(progressive, progressive.size() - 40), false},
    };
    for (const CutCase& cut : cases) {
        const std::string failure = FailureOf(cut.file);
        EXPECT_EQ(failure.empty(), cut.reads) << cut.name << ": " << failure;
        if (!cut.reads) {
            EXPECT_EQ(failure, imaging::kIncomplete) << cut.name;
        }
    }
}

// Each scan costs a pass over the picture; thousands of empty ones would
// keep the decoder busy for minutes.
TEST(Jpeg, ScansBeyondTheLimitAreRefused) {
    std::vector<uint8_t> file = QtFile(Pattern(512, 512), "jpeg", true);
    // The explicit length of 10 keeps the zero bytes; without it the string would end at the first
    // of them.
    const std::string emptyScan("\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00", 10);
    std::string scans;
    for (int i = 0; i < 5000; ++i) scans += emptyScan;
    // The scans go in front of the last two bytes, so the end marker still closes the file and the
    // decoder meets every added scan before it.
    file.insert(file.end() - 2, scans.begin(), scans.end());
    EXPECT_EQ(FailureOf(file), "the JPEG has more than " + std::to_string(imaging::kMaxJpegScans) + " scans");
}

// The stored picture turned against each orientation tag comes back upright.
TEST(Orientation, EveryTagTurnsThePictureUpright) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        imaging::Workspace workspace;
        imaging::Picture picture;
        const std::vector<uint8_t> file = CameraFile(Format::Png, 30, 20, {orientation, false});
        ASSERT_EQ(Decode(file, picture, workspace).failure, "") << orientation;
        EXPECT_EQ(Corners(picture), "red green blue white") << "orientation " << orientation;
        // The file is wider than it is high, so a missed quarter turn would show here as a width
        // of 20.
        EXPECT_EQ(picture.width, 30) << orientation;
        // Turning the pixels upright does not reset the tag: the metadata still reports the
        // orientation that the file carried.
        EXPECT_EQ(picture.metadata.orientation, orientation);
    }
}

TEST(Png, SixteenBitsAreReadAtFullDepthAndSaidSo) {
    QImage deep(4, 2, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgba64(0xFFFF, 0x8080, 0x0101, 0xFFFF));
    imaging::Workspace workspace;
    imaging::Picture picture;
    const imaging::ReadNotes read = Decode(QtFile(deep, "png"), picture, workspace);
    ASSERT_EQ(read.failure, "");
    // Asserted and not merely expected, since front() below needs a note to be there.
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes.front(), "read at 16 bits per sample, retouched at 8");
    // Scaled, not cut: 0x8080 / 257 = 128 and 0x0101 / 257 = 1.
    EXPECT_EQ(picture.Row(0)[0], 1);
    EXPECT_EQ(picture.Row(0)[1], 128);
    EXPECT_EQ(picture.Row(0)[2], 255);
}

TEST(Png, TransparencyIsComposedOverBlack) {
    QImage translucent(2, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(200, 100, 50, 0));
    translucent.setPixel(1, 0, qRgba(200, 100, 50, 128));
    imaging::Workspace workspace;
    imaging::Picture picture;
    ASSERT_EQ(Decode(QtFile(translucent, "png"), picture, workspace).failure, "");
    const uint8_t* row = picture.Row(0);
    // Two pixels of three samples, blue first. Alpha 0 gives black whatever the colour; alpha 128
    // scales each sample by 128 / 255, so 50, 100 and 200 become 25, 50 and 100.
    EXPECT_EQ(std::vector<int>(row, row + 6), (std::vector<int>{0, 0, 0, 25, 50, 100}));
}

// The sanitizers' leak check sees what an error in the middle of the
// picture data would leave behind.
TEST(Png, DamageInThePictureDataIsRefusedCleanly) {
    const std::vector<uint8_t> png = QtFile(Pattern(64, 48), "png");
    // The + 4 steps over the chunk's name to its first data byte.
    const std::size_t data = Find(png, "IDAT") + 4;
    std::vector<uint8_t> damaged = png;
    // XOR with a value other than zero changes every byte it touches, so these 30 bytes are sure
    // to differ. The ten before them stay as written.
    for (std::size_t i = data + 10; i < data + 40; ++i) damaged[i] ^= 0x5a;
    EXPECT_NE(FailureOf(Left(png, data + (png.size() - data) / 2)), "");
    EXPECT_NE(FailureOf(damaged), "");
}

// libtiff tells of a cut strip only by an internal row number, and without
// stopping would leave the rows it could not read as they were.
TEST(Tiff, CutFilesAreRefusedInWords) {
    const std::string cut = std::string(imaging::kIncomplete) + ": the file ends before its picture data does";
    imaging::Workspace workspace;
    const imaging::Picture picture = Quadrants(256, 192, workspace.result);
    for (const int compression : {0, 6}) {
        ASSERT_EQ(imaging::EncodePicture(picture, Format::Tiff, {92, compression}, workspace), "");
        const std::vector<uint8_t> whole = workspace.encoded;
        EXPECT_EQ(FailureOf(whole), "") << "compression " << compression;
        for (const std::size_t size : {whole.size() - 1, whole.size() * 3 / 4, whole.size() / 2}) {
            EXPECT_EQ(FailureOf(Left(whole, size)), cut) << "compression " << compression << ", cut to " << size;
        }
    }
}

TEST(Png, AnImplausibleResolutionIsNone) {
    QImage picture = Pattern(4, 4);
    // Two thousand million dots per metre is 50.8 million per inch, yet it still fits an int. The
    // picture itself must decode; its resolution alone is dropped.
    picture.setDotsPerMeterX(2'000'000'000);
    picture.setDotsPerMeterY(2'000'000'000);
    imaging::Workspace workspace;
    imaging::Picture decoded;
    ASSERT_EQ(Decode(QtFile(picture, "png"), decoded, workspace).failure, "");
    EXPECT_FALSE(decoded.metadata.resolution.has_value());
}

TEST(Limits, DeclaredSizesBeyondTheLimitsAreRefusedBeforeDecoding) {
    QImage wide(imaging::kMaxSide + 1, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    EXPECT_EQ(FailureOf(QtFile(wide, "png")), imaging::kTooLarge);
    EXPECT_EQ(FailureOf(QtFile(wide, "bmp"), imaging::DecodeWithQt), imaging::kTooLarge);
}

// The command line and the Python module read the four formats of the
// field's codecs; the Qt programs read the rarer ones through Qt's reader,
// into the same layout.
TEST(OtherFormats, AreReadOnlyThroughTheDecoderGivenForThem) {
    const QImage pattern = Pattern(5, 3);
    for (const char* format : {"bmp", "ppm"}) {
        const std::vector<uint8_t> file = QtFile(pattern, format);
        EXPECT_EQ(FailureOf(file), "not a JPEG, PNG, TIFF or WebP picture") << format;
        imaging::Workspace workspace;
        imaging::Picture picture;
        ASSERT_EQ(Decode(file, picture, workspace, imaging::DecodeWithQt).failure, "") << format;
        ASSERT_EQ((std::array{picture.width, picture.height}), (std::array{5, 3})) << format;
        EXPECT_EQ(picture.stride, 16u) << format;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const QRgb expected = pattern.pixel(x, y);
                const uint8_t* pixel = picture.Row(y) + 3 * x;
                EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}),
                          (std::array<int, 3>{qBlue(expected), qGreen(expected), qRed(expected)}))
                    << format << " at " << x << "," << y;
            }
        }
    }
}

class ResultOf : public testing::TestWithParam<Format> {
protected:
    // Retouches input into a result of the parameter's format; returns the
    // result decoded, and the record's reason.
    imaging::Picture Retouch(const std::vector<uint8_t>& input, std::string& reason) {
        WriteFile(folder_.Path("input"), input);
        batch::ResultSettings settings;
        settings.format = GetParam();
        settings.force = true;
        const batch::RetouchRecord record = batch::RetouchFile(folder_.Path("input"), folder_.Path("result"), settings);
        EXPECT_EQ(record.outcome, batch::Outcome::Retouched) << record.reason;
        reason = record.reason;
        imaging::Picture result;
        EXPECT_EQ(imaging::ReadPictureFile(folder_.Path("result"), workspace_, result).failure, "");
        return result;
    }

    TemporaryFolder folder_;
    imaging::Workspace workspace_;
};

TEST_P(ResultOf, ResolutionOnlyWhenTheInputHasOne) {
    QImage picture = Pattern(16, 16);
    std::string reason;
    picture.setDotsPerMeterX(11811);  // 300 dots per inch
    picture.setDotsPerMeterY(11811);
    const imaging::Picture withResolution = Retouch(QtFile(picture, "png"), reason);
    // WebP has no place for a resolution.
    if (GetParam() != Format::Webp) {
        ASSERT_TRUE(withResolution.metadata.resolution.has_value());
        // 11811 dots per metre are 299.9994 per inch; the tolerance leaves room for formats that
        // round what they store.
        EXPECT_NEAR(withResolution.metadata.resolution->xDotsPerInch, 300, 0.5);
    }

    imaging::Picture plain = Quadrants(16, 16, workspace_.result);
    ASSERT_EQ(imaging::EncodePicture(plain, Format::Png, {}, workspace_), "");
    const imaging::Picture without = Retouch(workspace_.encoded, reason);
    EXPECT_FALSE(without.metadata.resolution.has_value());
}

struct ProfileCase {
    std::vector<uint8_t> profile;
    bool kept;
    const char* note;
};

TEST_P(ResultOf, OnlyAColourProfileGoesOntoTheColourResult) {
    const std::vector<ProfileCase> cases{
        {ColourProfile(), true, ""},
        {ProfileFor("GRAY"), false, "its grey colour profile was left off the colour result"},
        {ProfileFor("CMYK"), false, "its CMYK colour profile was left off the colour result"},
    };
    for (const ProfileCase& profile : cases) {
        // Drawn anew for each case, because Retouch decodes its result into the same workspace.
        imaging::Picture picture = Quadrants(16, 16, workspace_.result);
        picture.metadata.iccProfile = profile.profile;
        ASSERT_EQ(imaging::EncodePicture(picture, Format::Jpeg, {}, workspace_), "");
        std::string reason;
        const imaging::Picture result = Retouch(workspace_.encoded, reason);
        // A profile that is left off must leave the result with none at all, and the record's
        // reason must say so; a kept one leaves the reason empty.
        EXPECT_EQ(result.metadata.iccProfile.empty(), !profile.kept) << profile.note;
        EXPECT_EQ(reason, profile.note);
    }
}

// The extension becomes the test's suffix, so it has to be unique per format and made of
// characters googletest accepts in names.
INSTANTIATE_TEST_SUITE_P(EveryFormat, ResultOf,
                         testing::Values(Format::Png, Format::Jpeg, Format::Tiff, Format::Webp),
                         [](const auto& info) { return std::string(imaging::ExtensionOf(info.param)); });

TEST(Report, OneJsonLinePerPictureWithPathBytesKept) {
    batch::RetouchRecord record;
    record.input = "shoot/caf\xe9 \"1\".jpg";
    record.result = "out/caf\xc3\xa9.png";
    record.outcome = batch::Outcome::Failed;
    record.reason = "not enough memory\tfor it";
    record.megapixels = 12.0;
    record.seconds = 0.4567;
    EXPECT_EQ(batch::ReportLine(record),
              "{\"input\":\"shoot/caf\\udce9 \\\"1\\\".jpg\",\"result\":\"out/caf\xc3\xa9.png\","
              "\"outcome\":\"failed\",\"reason\":\"not enough memory\\u0009for it\","
              "\"megapixels\":12.000000,\"seconds\":0.457}");
}

}  // namespace

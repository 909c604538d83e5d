#include "camera_files.h"

#include "imaging/orientation.h"
#include "imaging/picture_io.h"

#include <QColorSpace>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace imaging_test {

namespace {

// Members stand in the order in which Quadrants writes them to a pixel, blue first.
struct Bgr {
    uint8_t b, g, r;
};

constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kGreen{0, 255, 0};
constexpr Bgr kBlue{255, 0, 0};
constexpr Bgr kWhite{255, 255, 255};

// The stored picture of a camera held at this orientation: the inverse
// turn of the upright one.
int InverseOf(int orientation) {
    // Orientations 6 and 8 are quarter turns in opposite directions, so each undoes the other. The
    // upright one, the half turn and the mirrored ones are their own inverses.
    switch (orientation) {
        case 6: return 8;
        case 8: return 6;
        default: return orientation;
    }
}

}  // namespace

imaging::Picture Quadrants(int width, int height, imaging::PixelBuffer& buffer) {
    imaging::Picture picture;
    if (!imaging::Allocate(picture, buffer, width, height)) throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With an odd size the middle column and row go to the right and bottom: at width 5,
            // columns 0 and 1 are left and 2 to 4 are right.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const Bgr colour = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            uint8_t* pixel = picture.Row(y) + 3 * x;
            pixel[0] = colour.b;
            pixel[1] = colour.g;
            pixel[2] = colour.r;
        }
    }
    return picture;
}

std::string ColourAt(const imaging::Picture& picture, int x, int y) {
    const uint8_t* pixel = picture.Row(y) + 3 * x;
    // The wide margins absorb the shifts of lossy coding: blue 10, green 20, red 240 is still
    // "red". A channel from 95 to 160 is neither high nor low and gives "other".
    const auto high = [](uint8_t value) { return value > 160; };
    const auto low = [](uint8_t value) { return value < 95; };
    if (high(pixel[2]) && low(pixel[1]) && low(pixel[0])) return "red";
    if (low(pixel[2]) && high(pixel[1]) && low(pixel[0])) return "green";
    if (low(pixel[2]) && low(pixel[1]) && high(pixel[0])) return "blue";
    if (high(pixel[2]) && high(pixel[1]) && high(pixel[0])) return "white";
    return "other";
}

std::string Corners(const imaging::Picture& picture) {
    // Samples lie one pixel in from the edges, so the picture must be at least 2 by 2. Upright
    // quadrants read "red green blue white".
    const int right = picture.width - 2;
    const int bottom = picture.height - 2;
    return ColourAt(picture, 1, 1) + ' ' + ColourAt(picture, right, 1) + ' ' + ColourAt(picture, 1, bottom) + ' ' +
           ColourAt(picture, right, bottom);
}

std::vector<uint8_t> ColourProfile() {
    const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    return {profile.begin(), profile.end()};
}

std::vector<uint8_t> ProfileFor(const std::string& colourSpace) {
    std::vector<uint8_t> profile(128, 0);
    // An ICC header holds the device class at byte 12, the colour space at 16 and the connection
    // space at 20. The name must therefore have four characters, padded with spaces, as in "RGB ".
    const std::string header = "mntr" + colourSpace + "XYZ ";
    std::copy(header.begin(), header.end(), profile.begin() + 12);
    // The profile's size is a big-endian number in bytes 0 to 3, so 128 goes into the last of
    // them.
    profile[3] = 128;
    return profile;
}

std::vector<uint8_t> CameraFile(imaging::Format format, int width, int height, const CameraMetadata& metadata) {
    imaging::Workspace workspace;
    imaging::Picture upright = Quadrants(width, height, workspace.decoded);
    imaging::Picture stored;
    bool outOfMemory = false;
    // Width and height describe the upright picture. For orientation 6 it is stored turned as 8
    // asks, so that a reader who obeys the tag gets the quadrants upright again.
    if (!imaging::TurnUpright(upright, InverseOf(metadata.orientation), stored, workspace.turned, outOfMemory)) {
        stored = upright;
    }
    stored.metadata.iccProfile = ColourProfile();
    if (imaging::EncodePicture(stored, format, {95, 6}, workspace) != "") throw std::runtime_error("encoding failed");
    // Copied out now because the thumbnail below is encoded into the same workspace buffer.
    std::vector<uint8_t> file = workspace.encoded;

    Exiv2::XmpParser::initialize();
    const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Testmaker";
    // The cast selects Exiv2's unsigned short value, the type Exif defines for this tag.
    exif["Exif.Image.Orientation"] = uint16_t(metadata.orientation);
    // A thumbnail, as cameras store one: any small JPEG will do.
    imaging::Picture small = Quadrants(8, 8, workspace.scratch);
    imaging::EncodeJpeg(small, {80, 1}, workspace.encoded);
    // Writes into exif itself, so it has to come before setExifData hands that data to the image.
    Exiv2::ExifThumb(exif).setJpegThumbnail(workspace.encoded.data(), static_cast<long>(workspace.encoded.size()));
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Portrait";
    image->setXmpData(xmp);
    // The WebP container has chunks for Exif and XMP but none for IPTC.
    if (metadata.iptc && format != imaging::Format::Webp) {
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Caption"] = "At the beach";
        image->setIptcData(iptc);
    }
    image->writeMetadata();
    // Exiv2 writes to the image's own in-memory file, not to the vector it was opened from, so the
    // result is read back from there.
    Exiv2::BasicIo& io = image->io();
    io.open();
    std::vector<uint8_t> written(static_cast<std::size_t>(io.size()));
    io.read(written.data(), static_cast<long>(written.size()));
    io.close();
    return written;
}

ReadBack MetadataOf(const std::vector<uint8_t>& file) {
    const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    image->readMetadata();
    ReadBack back;
    Exiv2::ExifData& exif = image->exifData();
    // Looks the key up with findKey, which adds nothing to the data, and turns an absent one into
    // an empty string.
    const auto text = [](auto& data, const auto& key) {
        const auto found = data.findKey(key);
        return found == data.end() ? std::string() : found->toString();
    };
    back.make = text(exif, Exiv2::ExifKey("Exif.Image.Make"));
    back.processingSoftware = text(exif, Exiv2::ExifKey("Exif.Image.ProcessingSoftware"));
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // 0 stands for a missing tag, as Exif orientations run from 1 to 8.
    back.orientation = orientation == exif.end() ? 0 : orientation->toLong();
    back.hasThumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
    back.xmpTitle = text(image->xmpData(), Exiv2::XmpKey("Xmp.dc.title"));
    back.iptcCaption = text(image->iptcData(), Exiv2::IptcKey("Iptc.Application2.Caption"));
    return back;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since writing to a failed stream leaves it
    // failed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), {}};
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string,
    // which then holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "imaging-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace imaging_test

/*
 * Supplies the cases of a cross-check: which pictures and settings to run, the repeatable
 * synthetic pictures, and the text that stands for each result. A retouch case becomes a checksum
 * of the destination buffer, and a curve case becomes its whole table in hexadecimal. Both are
 * named by a key without spaces, which suits the reference file, where the first space on a line
 * separates key and value. A change to the noise, the colours or the key format therefore changes
 * what is compared.
 */
#include "reference_cases.h"

#include "operations.h"

#include <fstream>
#include <sstream>

namespace crosscheck {

namespace {

// Sizes around the radius and window boundaries, odd widths for row tails,
// and pictures thinner than the filters' windows.
struct Size {
    int32_t width;
    int32_t height;
};
constexpr Size kSyntheticSizes[] = {{1, 1}, {3, 2}, {7, 5}, {33, 17}, {64, 48}, {301, 199},
                                    {640, 480}};
constexpr Settings kSyntheticSettings[] = {{1, 0, 1}, {8, 0, 5}, {10, 1, 10}, {5, 1, 3}};

std::string CaseName(const std::string& picture, const Settings& settings) {
    std::ostringstream name;
    name << picture << "_s" << settings.smoothLevel << "_m" << settings.whitenMethod << "_w"
         << settings.whitenLevel;
    return name.str();
}

// Every smoothing level with each method, and every whitening level with
// each method at the demo's default smoothing.
std::vector<Settings> PortraitSettings() {
    std::vector<Settings> settings;
    for (int32_t method = 0; method <= 1; ++method) {
        for (int32_t level = 1; level <= 10; ++level) settings.push_back({level, method, 5});
        for (int32_t level = 1; level <= 10; ++level) {
            // Level 5 at smoothing 8 already came from the loop above, and adding it again would
            // repeat a key. That leaves 19 settings for each method, 38 in all.
            if (level != 5) settings.push_back({8, method, level});
        }
    }
    return settings;
}

// xorshift32: the same sequence on every platform.
class Noise {
public:
    // Xorshift never leaves a state of 0, so the lowest bit is forced on; seeds 2 and 3 thus give
    // the same sequence.
    explicit Noise(uint32_t seed) : state_(seed | 1u) {}
    int32_t Next(int32_t amplitude) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Gives -amplitude to amplitude: for 12, the remainder 0..24 less 12.
        return static_cast<int32_t>(state_ % (2u * amplitude + 1)) - amplitude;
    }

private:
    uint32_t state_;
};

uint8_t ToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Base colour at (x, y) before noise: background on the left fifth, skin
// elsewhere with a brightness gradient, two dark features and a bright edge.
void BaseColour(int32_t x, int32_t y, int32_t width, int32_t height, int32_t bgr[3]) {
    // Runs from 0 at the top to at most 39, since y stays below the height.
    const int32_t shade = 40 * y / height;
    if (5 * x < width) {
        bgr[0] = 30 + shade / 2;
        bgr[1] = 18;
        bgr[2] = 12;
        return;
    }
    bgr[0] = 120 + shade;
    bgr[1] = 150 + shade;
    bgr[2] = 205 + shade / 2;
    const int32_t dx = 4 * x / width;
    const int32_t dy = 4 * y / height;
    // Dark stripes in the right half of the second quarter from the top. At width 64, x % 9 < 5
    // darkens up to 5 columns in every 9.
    if (dy == 1 && (dx == 2 || dx == 3) && (x % (width / 8 + 1)) < width / 16 + 1) {
        bgr[0] = bgr[1] = bgr[2] = 45;
    }
    // Comes last so that the bright column also cuts through the dark stripes; at width 64 it is
    // column 57.
    if (x == width * 9 / 10) bgr[0] = bgr[1] = bgr[2] = 250;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    // The order matters: the byte is mixed in before the multiplication, which wraps modulo 2^64.
    for (const uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// Both go into the checksum: the destination's rows are longer than the pixels need and filled
// with the marker, so a stray write into the row tails changes the result.
constexpr int32_t kDestinationPadding = 8;
constexpr uint8_t kTailMarker = 0xA5;

}  // namespace

// 7 sizes with 4 settings give 28 synthetic cases, and the portrait adds 38. Portrait cases carry
// size 0 x 0, because their size comes from the picture itself.
std::vector<PictureCase> PictureCases() {
    std::vector<PictureCase> cases;
    for (const Size size : kSyntheticSizes) {
        const std::string picture =
            "Synthetic" + std::to_string(size.width) + "x" + std::to_string(size.height);
        for (const Settings settings : kSyntheticSettings) {
            cases.push_back({CaseName(picture, settings), size.width, size.height, settings});
        }
    }
    for (const Settings settings : PortraitSettings()) {
        cases.push_back({CaseName("Portrait", settings), 0, 0, settings});
    }
    return cases;
}

Picture SyntheticPicture(int32_t width, int32_t height) {
    Picture picture = Picture::Blank(width, height, 0, 0);
    // Seeded from the size alone, so a case can be rebuilt without storing its picture.
    Noise noise(static_cast<uint32_t>(width) * 7919u + static_cast<uint32_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t bgr[3];
            BaseColour(x, y, width, height, bgr);
            uint8_t* pixel = picture.Pixel(x, y);
            // One noise value for each channel, drawn row by row in the order blue, green, red;
            // any other order would give a different picture.
            for (int k = 0; k < 3; ++k) pixel[k] = ToByte(bgr[k] + noise.Next(12));
        }
    }
    return picture;
}

// Takes the source by value, so the record points into a private copy and the caller's picture
// stays the same for the next case.
std::string RetouchedChecksum(VelumoEntry velumo, Picture source, const Settings& settings) {
    Picture destination =
        Picture::Blank(source.width, source.height, kDestinationPadding, kTailMarker);
    const Raster sourceRecord = source.Record();
    Raster destinationRecord = destination.Record();
    const Status status = velumo(&sourceRecord, &destinationRecord, settings.smoothLevel,
                                 settings.whitenMethod, settings.whitenLevel);
    // This text can never equal a checksum of 16 hexadecimal digits, so a failed call shows up as
    // a mismatch that names its status.
    if (status != StatusOk) return "status " + std::to_string(status);
    const uint64_t hash = Fnv1a(destination.bytes);
    uint8_t bytes[8];
    // Highest byte first by shifting, so the text does not depend on the machine's byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(hash >> (56 - 8 * i));
    return Hex(bytes, sizeof bytes);
}

Picture SourcePicture(const PictureCase& pictureCase, const Picture& portrait) {
    return pictureCase.UsesPortrait() ? portrait
                                      : SyntheticPicture(pictureCase.width, pictureCase.height);
}

std::string CurveCase::Key() const {
    return "Curve_m" + std::to_string(whitenMethod) + "_w" + std::to_string(whitenLevel);
}

std::string CurveCase::Value() const {
    uint8_t curve[256];
    velumo::BuildToneCurve(whitenMethod, whitenLevel, curve);
    return Hex(curve, sizeof curve);
}

std::vector<CurveCase> CurveCases() {
    std::vector<CurveCase> cases;
    for (int32_t method = 0; method <= 1; ++method) {
        for (int32_t level = 1; level <= 10; ++level) cases.push_back({method, level});
    }
    return cases;
}

std::string Hex(const uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

bool ReadReference(const std::string& path, std::map<std::string, std::string>& items,
                   std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        // A blank line has no space either and is refused too.
        if (space == std::string::npos) {
            error = path + ": malformed line \"" + line + "\"";
            return false;
        }
        // Only the first space separates, so a value may contain more; a repeated key keeps its
        // last value.
        items[line.substr(0, space)] = line.substr(space + 1);
    }
    if (items.empty()) {
        error = path + " holds no items";
        return false;
    }
    return true;
}

}  // namespace crosscheck

// Small picture files made for the tests: a pattern whose four corners have
// four colours, in any format, with a colour profile, EXIF (orientation
// among it), XMP and IPTC, as a camera or an editor writes them.
#pragma once

#include "imaging/picture.h"
#include "imaging/picture_format.h"
#include "imaging/workspace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging_test {

// Red top left, green top right, blue bottom left, white bottom right.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A width x height pattern with those corners, in workspace's memory.
imaging::Picture Quadrants(int width, int height, imaging::PixelBuffer& buffer);

// The colour name ("red", "green", "blue", "white", "other") of a pixel,
// with room for lossy codecs.
std::string ColourAt(const imaging::Picture& picture, int x, int y);

// The colours of the four corners, "red green blue white" when upright.
std::string Corners(const imaging::Picture& picture);

// A valid ICC profile for colour pictures (Display P3), and made-up ones
// whose header names another data colour space ("GRAY", "CMYK").
std::vector<uint8_t> ColourProfile();
std::vector<uint8_t> ProfileFor(const std::string& colourSpace);

struct CameraMetadata {
    int orientation = 1;
    bool iptc = true;
};

// The pattern encoded in format with ColourProfile() and, when asked,
// EXIF (Make "Testmaker", the orientation, a thumbnail), XMP (dc:title
// "Portrait") and IPTC (caption "At the beach"). Stored as the camera would
// store it: turned against its orientation tag, so that turning it upright
// gives the upright pattern.
std::vector<uint8_t> CameraFile(imaging::Format format, int width, int height, const CameraMetadata& metadata);

// What the metadata library reads from a file.
struct ReadBack {
    std::string make;
    long orientation = 0;
    bool hasThumbnail = false;
    std::string processingSoftware;
    std::string xmpTitle;
    std::string iptcCaption;
};
ReadBack MetadataOf(const std::vector<uint8_t>& file);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// A fresh folder under the system's temporary folder, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    std::string Path(const std::string& name) const { return path_ + '/' + name; }
    const std::string& Root() const { return path_; }
    std::vector<std::string> Names() const { return NamesIn(path_); }

private:
    std::string path_;
};

}  // namespace imaging_test

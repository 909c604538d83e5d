// What the Windows build must compute exactly as the Linux build does: the
// retouched pixels of a set of pictures and settings, and the tone curves.
// The Linux build writes one line per item into a reference file; the
// Windows tests compute the same items and compare them line by line.
#pragma once

#include "picture.h"
#include "velumo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace crosscheck {

struct Settings {
    int32_t smoothLevel;
    int32_t whitenMethod;
    int32_t whitenLevel;
};

// One picture and one setting. A case without a size uses the sample
// portrait; the others use a synthetic picture of that size.
struct PictureCase {
    std::string name;  // the item's key: letters, digits and underscores only
    int32_t width;
    int32_t height;
    Settings settings;

    bool UsesPortrait() const { return width == 0; }
};

std::vector<PictureCase> PictureCases();

// The picture a case retouches.
Picture SourcePicture(const PictureCase& pictureCase, const Picture& portrait);

// Every whitening method and level: the curves are the one place where the
// library uses the platform's mathematical functions.
struct CurveCase {
    int32_t whitenMethod;
    int32_t whitenLevel;

    std::string Key() const;
    // The curve's 256 entries in hexadecimal.
    std::string Value() const;
};

std::vector<CurveCase> CurveCases();

// A photograph-like picture: a dark, non-skin background, a lit skin area
// with dark features, a hard edge, gradients and noise; the same size always
// gives the same picture.
Picture SyntheticPicture(int32_t width, int32_t height);

using VelumoEntry = Status(VELUMO_CALL*)(const Raster*, Raster*, int32_t, int32_t, int32_t);

// Retouches `source` into a destination whose rows are longer than the
// source's and whose row tails hold a marker, and returns a checksum of the
// whole destination buffer, or "status N" when the call does not succeed.
std::string RetouchedChecksum(VelumoEntry velumo, Picture source, const Settings& settings);

std::string Hex(const uint8_t* bytes, std::size_t count);

// Reads "key value" lines. On failure returns false and says why.
bool ReadReference(const std::string& path, std::map<std::string, std::string>& items,
                   std::string& error);

}  // namespace crosscheck

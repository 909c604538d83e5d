/*
 * Maps file extensions to result formats and back; several spellings lead to one format, and each
 * format gives back a single spelling.
 */
#include "imaging/picture_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace imaging {

std::optional<Format> FormatOfExtension(std::string_view extension) {
    std::string lower(extension);
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::pair<std::string_view, Format>, 6> kNames{{
        {"png", Format::Png},
        {"jpg", Format::Jpeg},
        {"jpeg", Format::Jpeg},
        {"tif", Format::Tiff},
        {"tiff", Format::Tiff},
        {"webp", Format::Webp},
    }};
    // Whole names are compared: "JPG" gives Jpeg, while ".jpg" and an empty extension give none.
    for (const auto& [name, format] : kNames) {
        if (lower == name) return format;
    }
    return std::nullopt;
}

const char* ExtensionOf(Format format) {
    switch (format) {
        case Format::Jpeg: return "jpg";
        case Format::Tiff: return "tif";
        case Format::Webp: return "webp";
        case Format::Png: break;
    }
    return "png";
}

}  // namespace imaging

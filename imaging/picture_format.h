// The file formats that results are written in, and their names.
#pragma once

#include <optional>
#include <string_view>

namespace imaging {

enum class Format { Png, Jpeg, Tiff, Webp };

// The format that a file name's extension (without the dot, any case)
// names: png, jpg or jpeg, tif or tiff, webp. None for any other.
std::optional<Format> FormatOfExtension(std::string_view extension);

// The extension that results in this format get: "png", "jpg", "tif", "webp".
const char* ExtensionOf(Format format);

}  // namespace imaging

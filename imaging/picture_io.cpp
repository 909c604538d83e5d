#include "imaging/picture_io.h"

#include "imaging/file_io.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

bool StartsWith(std::span<const uint8_t> file, std::string_view magic, std::size_t at = 0) {
    // The length test comes first, so a file shorter than the magic is never read past its end.
    return file.size() >= at + magic.size() && std::memcmp(file.data() + at, magic.data(), magic.size()) == 0;
}

Decoder DecoderFor(std::span<const uint8_t> file, Decoder otherFormats) {
    if (StartsWith(file, "\xff\xd8\xff")) return DecodeJpeg;
    if (StartsWith(file, "\x89PNG\r\n\x1a\n")) return DecodePng;
    if (StartsWith(file, "II*") || StartsWith(file, "MM\0*") || StartsWith(file, "II+") ||
        StartsWith(file, "MM\0+")) {
        return DecodeTiff;
    }
    if (StartsWith(file, "RIFF") && StartsWith(file, "WEBP", 8)) return DecodeWebp;
    return otherFormats;
}

}  // namespace

std::string RefuseOtherFormats(std::span<const uint8_t>, Picture&, DecodeBuffers) {
    return "not a JPEG, PNG, TIFF or WebP picture";
}

ReadNotes DecodePicture(std::span<const uint8_t> file, Workspace& workspace, Picture& picture,
                        Decoder otherFormats) {
    picture = Picture{};
    ReadNotes read;
    read.failure =
        DecoderFor(file, otherFormats)(file, picture, DecodeBuffers{workspace.decoded, workspace.scratch});
    if (!read.failure.empty()) return read;
    ReadEmbeddedMetadata(file, picture.metadata);
    if (picture.metadata.bitsPerSample > 8) {
        read.notes.push_back("read at " + std::to_string(picture.metadata.bitsPerSample) +
                             " bits per sample, retouched at 8");
    }
    Picture turned;
    bool outOfMemory = false;
    if (TurnUpright(picture, picture.metadata.orientation, turned, workspace.turned, outOfMemory)) {
        turned.metadata = std::move(picture.metadata);
        picture = std::move(turned);
    } else if (outOfMemory) {
        read.failure = kNotEnoughMemory;
    }
    return read;
}

ReadNotes ReadPictureFile(const std::string& path, Workspace& workspace, Picture& picture,
                          Decoder otherFormats) {
    const std::string failure = ReadRegularFile(path, workspace.fileBytes);
    if (!failure.empty()) return ReadNotes{failure, {}};
    return DecodePicture(workspace.fileBytes, workspace, picture, otherFormats);
}

std::string EncodePicture(const Picture& picture, Format format, const EncodeSettings& settings,
                          Workspace& workspace) {
    std::vector<uint8_t>& out = workspace.encoded;
    std::string failure;
    switch (format) {
        case Format::Png: failure = EncodePng(picture, settings, workspace.scratch, out); break;
        case Format::Jpeg: failure = EncodeJpeg(picture, settings, out); break;
        case Format::Tiff: failure = EncodeTiff(picture, settings, workspace.scratch, out); break;
        case Format::Webp: failure = EncodeWebp(picture, settings, out); break;
    }
    // After a failure workspace.encoded may hold part of a file, so callers must check the result
    // before using it.
    if (!failure.empty()) return failure;
    return WriteEmbeddedMetadata(picture.metadata, format, out);
}

}  // namespace imaging

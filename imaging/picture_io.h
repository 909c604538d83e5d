// Pictures from files and into files, in any supported format: the one
// decoder and the one encoder that every program shares.
#pragma once

#include "imaging/codecs.h"
#include "imaging/picture.h"
#include "imaging/picture_format.h"
#include "imaging/workspace.h"

#include <span>
#include <string>
#include <vector>

namespace imaging {

struct ReadNotes {
    // Why it failed; empty when the picture was read.
    std::string failure;
    // What the caller may want to tell about a picture that was read.
    std::vector<std::string> notes;
};

// Decodes a file's bytes, choosing the decoder by the content rather than
// the name, at its natural pixel size: turned upright as its orientation
// tag says, transparency composed over black, 16 bits reduced to 8, with
// its colour profile, resolution and EXIF, XMP and IPTC. JPEG, PNG, TIFF
// and WebP have decoders of their own; any other content goes to
// otherFormats, which by default refuses it. The pixels live in the
// workspace until its next use.
ReadNotes DecodePicture(std::span<const uint8_t> file, Workspace& workspace, Picture& picture,
                        Decoder otherFormats = RefuseOtherFormats);

// Reads the file at path (bytes, as the file system names it) and decodes
// it. Only a regular file is read: a pipe or a device could block forever.
ReadNotes ReadPictureFile(const std::string& path, Workspace& workspace, Picture& picture,
                          Decoder otherFormats = RefuseOtherFormats);

// Encodes picture in the format, with its metadata, into workspace.encoded.
// The encoders use workspace.scratch, so the picture must live elsewhere.
// Returns why it failed, or an empty string.
std::string EncodePicture(const Picture& picture, Format format, const EncodeSettings& settings,
                          Workspace& workspace);

}  // namespace imaging

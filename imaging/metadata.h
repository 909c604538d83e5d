// EXIF, XMP and IPTC, read from any picture file and written into results
// through Exiv2.
#pragma once

#include "imaging/picture.h"
#include "imaging/picture_format.h"

#include <span>
#include <string>
#include <vector>

namespace imaging {

// Prepares the metadata library for use from many threads at once; called
// before the first read or write.
void StartMetadata();

// Reads the file's EXIF, XMP and IPTC into metadata.embedded (null when it
// has none) and its EXIF orientation into metadata.orientation, unless the
// format already set one. Returns a note when they could not be read.
std::string ReadEmbeddedMetadata(std::span<const uint8_t> file, Metadata& metadata);

// The file of a result whose pixels no longer match the input's: the
// orientation becomes 1 and the EXIF thumbnail is dropped.
void MarkAsTurnedAndRetouched(Metadata& metadata);

// Names the program that made a result in its EXIF (ProcessingSoftware),
// so that a later run can tell its results from pictures to retouch.
void MarkProcessedBy(Metadata& metadata, const std::string& program);

// True when the file's EXIF names program as the one that made it.
bool WasProcessedBy(std::span<const uint8_t> file, const std::string& program);

// Writes metadata.embedded into the encoded file. WebP keeps EXIF and XMP;
// IPTC has no place there. Returns why it failed, or an empty string.
std::string WriteEmbeddedMetadata(const Metadata& metadata, Format format, std::vector<uint8_t>& file);

}  // namespace imaging

/*
 * Carries a picture's EXIF, XMP and IPTC from the file it was read from into the file it is
 * written to, using Exiv2 on bytes in memory. Reading stores the three sets behind
 * metadata.embedded and may take the orientation from EXIF; the marking functions then adjust
 * them, and writing puts them into an already encoded file. A stored set is not altered in place:
 * a change is made on a copy that then replaces the pointer, so other holders of the old set keep
 * it as it was.
 */
#include "imaging/metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace imaging {

struct EmbeddedMetadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

// Exiv2's XMP set-up is not thread-safe, so call_once makes concurrent first callers wait for a
// single run.
void StartMetadata() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Exiv2 would print its warnings about odd files on standard error.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

namespace {

// A missing, empty or out-of-range tag counts as 1, upright: a value of 9 gives 1, a value of 6
// stays 6.
int OrientationOf(const Exiv2::ExifData& exif) {
    const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end() || found->count() == 0) return 1;
    const long value = found->toLong();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

}  // namespace

std::string ReadEmbeddedMetadata(std::span<const uint8_t> file, Metadata& metadata) {
    StartMetadata();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        image->readMetadata();
        if (image->exifData().empty() && image->xmpData().empty() && image->iptcData().empty()) return {};
        auto embedded = std::make_shared<EmbeddedMetadata>();
        embedded->exif = image->exifData();
        embedded->xmp = image->xmpData();
        embedded->iptc = image->iptcData();
        // An orientation other than 1 that is already set wins over the EXIF tag.
        if (metadata.orientation == 1) metadata.orientation = OrientationOf(embedded->exif);
        metadata.embedded = std::move(embedded);
        return {};
    } catch (const Exiv2::AnyError&) {
        // Formats that the metadata library does not know (BMP, PPM) have none to lose.
        return {};
    }
}

void MarkAsTurnedAndRetouched(Metadata& metadata) {
    metadata.orientation = 1;
    if (!metadata.embedded) return;
    auto embedded = std::make_shared<EmbeddedMetadata>(*metadata.embedded);
    // The embedded thumbnail would still show the picture as it was before.
    Exiv2::ExifThumb(embedded->exif).erase();
    const auto orientation = embedded->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != embedded->exif.end()) orientation->setValue("1");
    const auto xmpOrientation = embedded->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (xmpOrientation != embedded->xmp.end()) xmpOrientation->setValue("1");
    metadata.embedded = std::move(embedded);
}

namespace {

const char* const kProcessingSoftware = "Exif.Image.ProcessingSoftware";

}  // namespace

void MarkProcessedBy(Metadata& metadata, const std::string& program) {
    auto embedded = metadata.embedded ? std::make_shared<EmbeddedMetadata>(*metadata.embedded)
                                      : std::make_shared<EmbeddedMetadata>();
    // Adds the tag or overwrites its value, so a picture without metadata gets a set holding just
    // this tag.
    embedded->exif[kProcessingSoftware] = program;
    metadata.embedded = std::move(embedded);
}

bool WasProcessedBy(std::span<const uint8_t> file, const std::string& program) {
    StartMetadata();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        image->readMetadata();
        const auto found = image->exifData().findKey(Exiv2::ExifKey(kProcessingSoftware));
        // The whole text must match: a program name with anything appended does not count.
        return found != image->exifData().end() && found->toString() == program;
    } catch (const Exiv2::AnyError&) {
        return false;
    }
}

std::string WriteEmbeddedMetadata(const Metadata& metadata, Format format, std::vector<uint8_t>& file) {
    if (!metadata.embedded) return {};
    StartMetadata();
    try {
        const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        // Reading first keeps what the encoder wrote, the colour profile among it.
        image->readMetadata();
        image->setExifData(metadata.embedded->exif);
        image->setXmpData(metadata.embedded->xmp);
        // WebP has no place for IPTC, so it is left out there.
        if (format != Format::Webp) image->setIptcData(metadata.embedded->iptc);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        const auto size = static_cast<std::size_t>(io.size());
        // With the metadata in it the file can differ in length from what the encoder wrote.
        file.resize(size);
        io.read(file.data(), static_cast<long>(size));
        io.close();
        return {};
    } catch (const Exiv2::AnyError& error) {
        return std::string("cannot write the metadata: ") + error.what();
    }
}

}  // namespace imaging

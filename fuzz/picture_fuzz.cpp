// Picture loading with fuzzed files: the decoder that the demo and the
// command line share, fed from memory. Whatever the bytes, it returns either
// a picture in the programs' layout, for a BMP, JPEG or PNG file at the size
// the file declares (sides swapped when an orientation tag turns it), or no
// picture and a reason; a file that declares a picture beyond the limits is
// refused. Memory stays bounded
// by those limits, which the allocation limit in picture.flags checks.
#include "fuzz_check.h"
#include "imaging/picture_file.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// What the file declares before anything is decoded: its format, and its
// size, invalid when its header tells nothing.
struct Declared {
    QByteArray format;
    QSize size;
};

Declared DeclaredBy(const QByteArray& bytes) {
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    return {reader.format(), reader.size()};
}

// The formats whose declared size is the picture's. Other formats reach the
// decoder too; an animation, for one, declares the size of its first frame,
// which may be smaller than the picture.
bool DeclaresThePictureSize(const QByteArray& format) {
    return format == "bmp" || format == "jpeg" || format == "png";
}

void RequirePictureLayout(const QImage& picture) {
    Require(picture.format() == QImage::Format_BGR888, "picture not in the 24-bit layout");
    Require(imaging::WithinPictureLimits(picture.size()), "picture beyond the limits");
    Require(
        picture.bytesPerLine() >= 3 * qsizetype{picture.width()} && picture.bytesPerLine() % 4 == 0,
        "rows shorter than the pixels or not padded to whole words");
}

uint32_t ChunkChecksum(const char* bytes, qsizetype length) {
    uint32_t crc = ~0u;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Mutations nearly always break a PNG chunk's checksum, which the decoder
// checks first; with the checksums made right again the mutations reach
// the chunks' content.
void RepairPngChecksums(QByteArray& png) {
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) return;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* field = reinterpret_cast<const uint8_t*>(png.constData() + at);
        const qsizetype length =
            qsizetype{field[0]} << 24 | field[1] << 16 | field[2] << 8 | field[3];
        const qsizetype end = at + 8 + length;
        if (length < 0 || end + 4 > png.size()) return;
        const uint32_t crc = ChunkChecksum(png.constData() + at + 4, length + 4);
        for (int i = 0; i < 4; ++i) png[end + i] = static_cast<char>(crc >> (24 - 8 * i));
        at = end + 4;
    }
}

// The decoders' warnings about damaged data would flood the log.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(&Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RepairPngChecksums(bytes);
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    const imaging::ReadResult read = imaging::ReadPicture(&device);

    if (read.picture.isNull()) {
        Require(!read.failure.isEmpty(), "no picture and no reason");
        return 0;
    }
    Require(read.failure.isEmpty(), "a picture and a reason");
    RequirePictureLayout(read.picture);
    const Declared declared = DeclaredBy(bytes);
    if (!declared.size.isValid()) return 0;
    Require(imaging::WithinPictureLimits(declared.size),
            "a picture from a file that declares one beyond the limits");
    const QSize decoded = read.picture.size();
    Require(!DeclaresThePictureSize(declared.format) || decoded == declared.size ||
                decoded == declared.size.transposed(),
            "picture not at the size the file declares");
    return 0;
}

// Writes the program's icon file for Windows from the drawing that the Qt
// window uses, with images of 48, 32 and 16 pixels square in 32-bit colour
// with transparency. The Windows build embeds the file that this writes.
// Usage: tessivane_write_icon FILE.ico
#include "program_icon.h"

#include <QFile>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One icon image: a bitmap header of twice the height (colour and mask),
// the BGRA rows bottom-up, then the 1-bit mask rows, set where transparent.
std::vector<uint8_t> IconImage(int size) {
    const QImage image = ProgramIconImage(size).convertToFormat(QImage::Format_ARGB32);
    const int maskStride = ((size + 31) / 32) * 4;
    std::vector<uint8_t> bytes;
    PutLittleEndian(bytes, 40, 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(size), 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(2 * size), 4);
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, 32, 2);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(size * size * 4 + maskStride * size), 4);
    for (int i = 0; i < 4; ++i) PutLittleEndian(bytes, 0, 4);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) PutLittleEndian(bytes, row[x], 4);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> mask(static_cast<size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) mask[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
        }
        bytes.insert(bytes.end(), mask.begin(), mask.end());
    }
    return bytes;
}

std::vector<uint8_t> IconFile() {
    const int sizes[] = {48, 32, 16};
    std::vector<std::vector<uint8_t>> images;
    for (const int size : sizes) images.push_back(IconImage(size));
    std::vector<uint8_t> file;
    PutLittleEndian(file, 0, 2);
    PutLittleEndian(file, 1, 2);  // an icon
    PutLittleEndian(file, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<uint8_t>(sizes[i]));
        file.push_back(static_cast<uint8_t>(sizes[i]));
        file.push_back(0);  // more than 256 colours
        file.push_back(0);
        PutLittleEndian(file, 1, 2);
        PutLittleEndian(file, 32, 2);
        PutLittleEndian(file, static_cast<uint32_t>(images[i].size()), 4);
        PutLittleEndian(file, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.ico\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = IconFile();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

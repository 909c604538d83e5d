#include "imaging/jpeg_completeness.h"

#include <QByteArray>

namespace imaging {

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr qint64 kChunkBytes = 64 * 1024;

// Where the coded data of the first scan begins: after the start-of-image
// marker, each segment is skipped by its length up to and including the
// scan's header. -1 when the markers do not lead to a scan.
qint64 FirstScanData(QIODevice* device) {
    qint64 at = 2;
    while (device->seek(at)) {
        const QByteArray marker = device->read(4);
        if (marker.size() < 4 || uint8_t(marker[0]) != kMarkerPrefix) return -1;
        // Markers may be preceded by any number of fill bytes 0xFF.
        if (uint8_t(marker[1]) == kMarkerPrefix) {
            ++at;
            continue;
        }
        at += 2 + (uint8_t(marker[2]) << 8 | uint8_t(marker[3]));
        if (uint8_t(marker[1]) == kStartOfScan) return at;
    }
    return -1;
}

// Whether the end-of-image marker occurs from at to the end. Inside coded
// data every 0xFF byte is followed by 0x00 or a restart number, so the
// marker is never found there by mistake.
bool EndMarkerFollows(QIODevice* device, qint64 at) {
    if (!device->seek(at)) return false;
    const QByteArray endOfImage("\xff\xd9");
    QByteArray window;
    while (!device->atEnd()) {
        const QByteArray chunk = device->read(kChunkBytes);
        if (chunk.isEmpty()) return false;
        // The last byte of the previous chunk may start the marker.
        window = window.right(1) + chunk;
        if (window.contains(endOfImage)) return true;
    }
    return false;
}

}  // namespace

bool JpegIsCutShort(QIODevice* device) {
    if (device == nullptr || device->isSequential()) return false;
    const qint64 start = device->pos();
    const qint64 scan = FirstScanData(device);
    const bool cut = scan >= 0 && !EndMarkerFollows(device, scan);
    device->seek(start);
    return cut;
}

}  // namespace imaging

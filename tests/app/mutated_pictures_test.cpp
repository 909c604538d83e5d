// Loading damaged picture files into a buffer: BMP, JPEG and PNG files cut
// short, with wrong sizes in their headers, declaring huge pictures, or
// made of zero bytes. Each either loads at the size its header declares or
// leaves the buffer exactly as it was; nothing crashes or hangs, and a file
// that declares more pixels than the limits is refused before its memory is
// taken.
#include "app_test_main.h"
#include "cimage.h"
#include "test_support.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <functional>

#include <sys/resource.h>

namespace {

// The undamaged pictures, all of this size.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

QByteArray Bmp() { return app_test::PatternBmp(kWidth, kHeight, false); }
QByteArray Jpeg() { return app_test::Encoded(app_test::Pattern(kWidth, kHeight), "JPEG"); }
QByteArray Png() { return app_test::Encoded(app_test::Pattern(kWidth, kHeight), "PNG"); }

// Where the size fields of each format's header lie.
constexpr int kBmpWidthAt = 18;
constexpr int kBmpHeightAt = 22;
constexpr int kBmpHeaderEnd = 54;     // file header and information header
constexpr int kPngHeaderEnd = 33;     // signature and the whole header chunk
constexpr int kJpegFrameLength = 19;  // frame header of three components

int JpegFrameAt(const QByteArray& jpeg) {
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0) qFatal("the JPEG fixture has no baseline frame header");
    return int(frame);
}

QByteArray WithLittleEndian32(QByteArray bytes, int at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((uint32_t(value) >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray BmpSized(int32_t width, int32_t height) {
    return WithLittleEndian32(WithLittleEndian32(Bmp(), kBmpWidthAt, width), kBmpHeightAt, height);
}

// The frame header holds the height, then the width, as 16-bit big-endian
// numbers after its marker, length and sample precision.
QByteArray JpegSized(uint16_t width, uint16_t height) {
    QByteArray jpeg = Jpeg();
    const int frame = JpegFrameAt(jpeg);
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// A header chunk with a correct checksum that declares another size, then
// the picture data of the undamaged file.
QByteArray PngSized(uint32_t width, uint32_t height) {
    return app_test::PngHeader(width, height) + Png().mid(kPngHeaderEnd);
}

QByteArray ZeroedFrom(QByteArray bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); ++i) bytes[i] = '\0';
    return bytes;
}

// Three files that declare 9000 x 8000 pixels, 72 million: more than the
// limit, yet less than the reader's own allocation limit, so only the
// program's check keeps their memory from being taken. The JPEG and the BMP
// decode in full from a few hundred bytes (the decoders make up the missing
// data); the PNG is a complete black picture.
QByteArray OverLimitJpeg() { return JpegSized(9000, 8000); }
QByteArray OverLimitBmp() { return BmpSized(9000, 8000); }
QByteArray OverLimitPng() {
    QImage black(9000, 8000, QImage::Format_Grayscale8);
    black.fill(0);
    return app_test::Encoded(black, "PNG");
}

int64_t PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A buffer holding a small picture with a byte of its own, to tell it from
// any loaded one.
std::unique_ptr<Cimage> HoldingBuffer() {
    auto image = std::make_unique<Cimage>();
    image->CreateNewImage(5, 3);
    image->Pointer()[7] = 0x5A;
    return image;
}

bool IsTheHeldPicture(const Cimage& image, const uint8_t* heldPixels) {
    return image.Pointer() == heldPixels && image.Width() == 5 && image.Height() == 3 &&
           image.Pointer()[7] == 0x5A;
}

bool HoldsPictureOfSize(const Cimage& image, QSize size) {
    return image.handle() != nullptr && image.Width() == size.width() &&
           image.Height() == size.height() && image.Stride() == ((size.width() * 3 + 3) & ~3);
}

}  // namespace

class MutatedPicturesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;

    // Adds a case: content, and the only size it may load at; an invalid
    // size when it must be refused.
    static void AddCase(const QString& name, const QByteArray& content, QSize natural) {
        QTest::newRow(qPrintable(name)) << content << natural;
    }

private slots:
    // Decoded in full, each of these pictures would take hundreds of
    // megabytes; refused from its header, the peak memory of the process
    // stays where it was. It runs first, while that peak is still low.
    void overLimitPictureIsRefusedBeforeItsMemoryIsTaken() {
        const QList<QByteArray> files{OverLimitJpeg(), OverLimitBmp(), OverLimitPng()};
        QStringList paths;
        for (qsizetype i = 0; i < files.size(); ++i) {
            paths << folder_.filePath(QStringLiteral("over-limit-%1").arg(i));
            app_test::WriteFile(paths.last(), files[i]);
        }
        const int64_t peakBefore = PeakResidentKilobytes();
        for (const QString& path : paths) {
            Cimage image;
            image.LoadPictureFromFile(path);
            QCOMPARE(image.handle(), nullptr);
        }
        const int64_t growthKilobytes = PeakResidentKilobytes() - peakBefore;
        QVERIFY2(growthKilobytes < 32 * 1024,
                 qPrintable(QStringLiteral("peak memory grew by %1 kB").arg(growthKilobytes)));
    }

    void loadsAtItsDeclaredSizeOrNotAtAll_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("natural");
        const QSize whole(kWidth, kHeight);
        const QSize refused;

        struct Format {
            QString name;
            QByteArray file;
            qsizetype headerEnd;
            std::function<QByteArray(int32_t width, int32_t height)> sized;
        };
        const QByteArray jpeg = Jpeg();
        const QList<Format> formats{
            {QStringLiteral("BMP"), Bmp(), kBmpHeaderEnd, &BmpSized},
            {QStringLiteral("JPEG"), jpeg, JpegFrameAt(jpeg) + kJpegFrameLength,
             [](int32_t width, int32_t height) {
                 return JpegSized(uint16_t(width), uint16_t(height));
             }},
            {QStringLiteral("PNG"), Png(), kPngHeaderEnd,
             [](int32_t width, int32_t height) {
                 return PngSized(uint32_t(width), uint32_t(height));
             }},
        };
        for (const Format& format : formats) {
            const QByteArray& file = format.file;
            // Cut inside the signature, inside and just after the header,
            // half way and one byte before the end.
            for (const qsizetype length :
                 {qsizetype{1}, qsizetype{2}, qsizetype{12}, format.headerEnd - 1, format.headerEnd,
                  format.headerEnd + 1, file.size() / 2, file.size() - 1}) {
                AddCase(QStringLiteral("%1 cut at %2 of %3 bytes")
                            .arg(format.name)
                            .arg(length)
                            .arg(file.size()),
                        file.left(length), length > format.headerEnd ? whole : refused);
            }
            AddCase(format.name + QStringLiteral(" zeroed after its header"),
                    ZeroedFrom(file, format.headerEnd), whole);
            AddCase(format.name + QStringLiteral(" wider than its data"),
                    format.sized(1000, kHeight), QSize(1000, kHeight));
            AddCase(format.name + QStringLiteral(" taller than its data"),
                    format.sized(kWidth, 1000), QSize(kWidth, 1000));
            AddCase(format.name + QStringLiteral(" of width 0"), format.sized(0, kHeight), refused);
            AddCase(format.name + QStringLiteral(" of height 0"), format.sized(kWidth, 0), refused);
        }

        AddCase(QStringLiteral("BMP of negative width"), BmpSized(-kWidth, kHeight), refused);
        AddCase(QStringLiteral("BMP whose pixels start beyond its end"),
                WithLittleEndian32(Bmp(), 10, 1 << 30), whole);
        AddCase(QStringLiteral("BMP whose header claims 1000 bytes"),
                WithLittleEndian32(Bmp(), 14, 1000), whole);
        AddCase(QStringLiteral("BMP whose header claims none"), WithLittleEndian32(Bmp(), 14, 0),
                whole);
        AddCase(QStringLiteral("PNG of width 2^31"), PngSized(0x80000000u, kHeight), refused);
        QByteArray badChecksum = Png();
        badChecksum[kPngHeaderEnd - 1] = char(badChecksum[kPngHeaderEnd - 1] ^ 0xFF);
        AddCase(QStringLiteral("PNG whose header checksum is wrong"), badChecksum, whole);

        AddCase(QStringLiteral("BMP of 40000 x 40000"), BmpSized(40000, -40000), refused);
        AddCase(QStringLiteral("JPEG of 60000 x 60000"), JpegSized(60000, 60000), refused);
        AddCase(QStringLiteral("JPEG of 65535 x 65535"), JpegSized(65535, 65535), refused);
        AddCase(QStringLiteral("PNG header alone of 100000 x 100000"),
                app_test::PngHeader(100000, 100000), refused);
        AddCase(QStringLiteral("PNG of 100000 x 100000 with data"), PngSized(100000, 100000),
                refused);

        for (const int length : {1, 54, 4096}) {
            AddCase(QStringLiteral("%1 zero bytes").arg(length), QByteArray(length, '\0'), refused);
        }
    }
    void loadsAtItsDeclaredSizeOrNotAtAll() {
        QFETCH(QByteArray, content);
        QFETCH(QSize, natural);
        const QString path = folder_.filePath(QStringLiteral("mutated"));
        app_test::WriteFile(path, content);
        std::unique_ptr<Cimage> image = HoldingBuffer();
        const uint8_t* held = image->Pointer();
        image->LoadPictureFromFile(path);
        if (natural.isValid()) {
            QVERIFY2(
                IsTheHeldPicture(*image, held) || HoldsPictureOfSize(*image, natural),
                qPrintable(
                    QStringLiteral("loaded at %1 x %2").arg(image->Width()).arg(image->Height())));
        } else {
            QVERIFY2(
                IsTheHeldPicture(*image, held),
                qPrintable(
                    QStringLiteral("loaded at %1 x %2").arg(image->Width()).arg(image->Height())));
        }
    }

    // A JPEG cut short would decode with its missing part in grey; it is
    // told from a whole one by the decoder running out of picture data, which
    // no header before the picture data (such as a thumbnail's), no bytes
    // after it and no missing end marker confuse.
    void jpegCutShortIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        const QByteArray whole = Jpeg();
        const int scan = int(whole.indexOf("\xff\xda"));
        const auto withSegmentBeforeScan = [&](const QByteArray& segment) {
            return QByteArray(whole).insert(scan, segment);
        };
        const QByteArray thumbnail(
            "\xff\xe1\x00\x0a"
            "Ex\xff\xd8\xff\xd9\x00\x00",
            12);
        QTest::newRow("whole") << whole << true;
        QTest::newRow("whole, then other bytes") << whole + QByteArray(300, '\x55') << true;
        QTest::newRow("whole, with fill bytes before a marker")
            << withSegmentBeforeScan(QByteArray("\xff\xff\xff\xfe\x00\x04ok", 8)) << true;
        QTest::newRow("whole progressive") << [] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "JPEG");
            writer.setProgressiveScanWrite(true);
            writer.write(app_test::Pattern(kWidth, kHeight));
            return bytes;
        }() << true;
        QTest::newRow("cut in the middle of its picture data")
            << whole.left((scan + whole.size()) / 2) << false;
        // Decoders read a file whose picture data is whole without its end marker.
        QTest::newRow("whole, cut inside its end marker") << whole.chopped(1) << true;
        QTest::newRow("whole, without its end marker") << whole.chopped(2) << true;
        QTest::newRow("cut, with an end marker in a segment before the picture data")
            << withSegmentBeforeScan(thumbnail).chopped(20) << false;
    }
    void jpegCutShortIsRefused() {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        const QString path = folder_.filePath(QStringLiteral("cut-short.jpg"));
        app_test::WriteFile(path, content);
        Cimage image;
        image.LoadPictureFromFile(path);
        QCOMPARE(image.handle() != nullptr, loads);
        if (loads) QCOMPARE(QSize(image.Width(), image.Height()), QSize(kWidth, kHeight));
    }
};

TESSIVANE_TEST_MAIN(MutatedPicturesTest)
#include "mutated_pictures_test.moc"

// The picture buffer: its layout and states, copying and drawing, and the
// loading and saving of picture files.
#include "app_test_main.h"
#include "cimage.h"
#include "forms/platform.h"
#include "test_support.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstring>

using app_test::Bgr;
using app_test::PatternPixel;

namespace {

// A surface to draw into: a 24-bit bitmap of its own, cleared to white.
class Canvas {
public:
    // BGR888 stores blue, green, red in that order, the same order PatternImage writes into a
    // Cimage buffer.
    Canvas(int width, int height) : image_(width, height, QImage::Format_BGR888) {
        image_.fill(Qt::white);
        // The bitmap borrows the image's memory, so what is drawn through the context shows up in
        // Pixel(). The context in turn points at bitmap_, so a copied Canvas would still draw into
        // the first one.
        bitmap_ = forms::Bitmap{image_.bits(), width, height, int32_t(image_.bytesPerLine())};
        context_.SelectObject(&bitmap_);
    }
    forms::DeviceContext* Context() { return &context_; }
    Bgr Pixel(int x, int y) const { return app_test::PixelOf(image_, x, y); }
    bool IsWhite(int x, int y) const { return Pixel(x, y) == Bgr{255, 255, 255}; }

private:
    QImage image_;
    forms::Bitmap bitmap_;
    forms::DeviceContext context_;
};

// A buffer holding Pattern.
std::unique_ptr<Cimage> PatternImage(int width, int height) {
    auto image = std::make_unique<Cimage>();
    image->CreateNewImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgr pixel = PatternPixel(x, y);
            // Rows are a stride apart, not width * 3: at width 5 a row has 15 pixel bytes but
            // starts 16 after the previous one. The padding is not written here.
            uint8_t* at = image->Pointer() + y * image->Stride() + x * 3;
            at[0] = pixel.blue;
            at[1] = pixel.green;
            at[2] = pixel.red;
        }
    }
    return image;
}

bool HoldsPattern(const Cimage& image, int width, int height) {
    // The size is compared first, so that the loops read only pixels the buffer has.
    if (image.Width() != width || image.Height() != height) return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!(app_test::PixelOf(image, x, y) == PatternPixel(x, y))) return false;
        }
    }
    return true;
}

// Empty means that all five are cleared together; a leftover handle or size would count as a
// half-disposed picture.
bool IsEmpty(const Cimage& image) {
    return image.hdc() == nullptr && image.handle() == nullptr && image.Pointer() == nullptr &&
           image.Width() == 0 && image.Height() == 0;
}

}  // namespace

// Most tests fill a buffer with PatternImage, apply one operation and check with HoldsPattern,
// IsEmpty or single pixels. Since every pattern pixel is known from its position, misplaced rows,
// swapped channels and lost pixels all show. File tests write their input into folder_ first.
class CimageTest : public QObject {
    Q_OBJECT

private:
    // One folder serves all tests of the run and is removed with the test object, so tests keep
    // apart by using different file names.
    QTemporaryDir folder_;
    QString PathOf(const QString& name) const { return folder_.filePath(name); }

private slots:
    // A row is width * 3 bytes rounded up to a multiple of 4: width 1 gives 3 and then 4, width 5
    // gives 15 and then 16, while width 4 gives 12 and needs no padding.
    void strideRoundsRowsToWholeWords_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("stride");
        QTest::newRow("1") << 1 << 4;
        QTest::newRow("4") << 4 << 12;
        QTest::newRow("5") << 5 << 16;
        QTest::newRow("200") << 200 << 600;
        QTest::newRow("800") << 800 << 2400;
    }
    void strideRoundsRowsToWholeWords() {
        QFETCH(int, width);
        QFETCH(int, stride);
        Cimage image;
        QVERIFY(image.CreateNewImage(width, 3));
        QCOMPARE(image.Stride(), stride);
        QCOMPARE(image.Width(), width);
        QCOMPARE(image.Height(), 3);
        QVERIFY(image.hdc() != nullptr && image.handle() != nullptr);
        // The bitmap must already be selected into the context, and its bits must be the same
        // memory as Pointer(), or drawing and direct access would see different pictures.
        QCOMPARE(image.hdc()->SelectedBitmap(), image.handle());
        QCOMPARE(image.handle()->bits, image.Pointer());
    }

    void newPictureIsBlackAndReplacesTheOldOne() {
        // Starting from a filled buffer of another size shows that the zeros below belong to the
        // new picture.
        std::unique_ptr<Cimage> image = PatternImage(6, 4);
        QVERIFY(image->CreateNewImage(3, 5));
        QCOMPARE(image->Width(), 3);
        QCOMPARE(image->Height(), 5);
        const std::vector<uint8_t> bytes = app_test::BytesOf(*image);
        // Width 3 needs 9 bytes, rounded up to 12, for each of the 5 rows; the padding is checked
        // for zero too.
        QCOMPARE(bytes.size(), size_t(12 * 5));
        QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
    }

    void refusedSizeKeepsThePicture_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("zero width") << 0 << 10;
        QTest::newRow("negative height") << 10 << -1;
        // 40000 pixels make a row of 120000 bytes, and 40000 rows make 4800000000 bytes, more than
        // the 4294967295 an unsigned 32-bit count can hold.
        QTest::newRow("bytes beyond 32 bits") << 40000 << 40000;
    }
    void refusedSizeKeepsThePicture() {
        QFETCH(int, width);
        QFETCH(int, height);
        std::unique_ptr<Cimage> image = PatternImage(5, 3);
        uint8_t* before = image->Pointer();
        QVERIFY(!image->CreateNewImage(width, height));
        // The same address shows that the old memory was kept, not freed and rebuilt.
        QCOMPARE(image->Pointer(), before);
        QVERIFY(HoldsPattern(*image, 5, 3));
    }

    void disposeEmptiesAndMayRepeat() {
        std::unique_ptr<Cimage> image = PatternImage(5, 3);
        image->DisposeResource();
        QVERIFY(IsEmpty(*image));
        // A second call, or a call on a buffer that never held a picture, must find nothing left
        // to release.
        image->DisposeResource();
        QVERIFY(IsEmpty(*image));
        Cimage never;
        never.DisposeResource();
        QVERIFY(IsEmpty(never));
    }

    void cloneCopiesEveryByteIntoItsOwnMemory() {
        std::unique_ptr<Cimage> image = PatternImage(5, 3);
        // Byte 15 is the single padding byte of a 16-byte row. Marking it A0, A1 and A2 makes a
        // clone that copies only the pixels fail the comparison below.
        for (int y = 0; y < 3; ++y) image->Pointer()[y * 16 + 15] = uint8_t(0xA0 + y);
        std::unique_ptr<Cimage> copy = image->Clone();
        QCOMPARE(copy->Stride(), 16);
        QCOMPARE(app_test::BytesOf(*copy).size(), size_t(48));
        QCOMPARE(app_test::BytesOf(*copy), app_test::BytesOf(*image));
        QVERIFY(copy->Pointer() != image->Pointer());
        // Wiping the copy and finding the original intact shows that the two share no memory.
        std::memset(copy->Pointer(), 0, 48);
        QVERIFY(HoldsPattern(*image, 5, 3));
    }

    void cloneOfEmptyIsEmpty() {
        Cimage empty;
        std::unique_ptr<Cimage> copy = empty.Clone();
        // The clone of an empty buffer is an empty object, not a null pointer, so callers can use
        // the result directly.
        QVERIFY(copy != nullptr);
        QVERIFY(IsEmpty(*copy));
    }

    // Each case draws the 4 x 3 pattern into a 10 x 5 white canvas and
    // checks which pattern pixel (or white, "-") lands at a few places.
    void renderArgumentRules_data() {
        QTest::addColumn<QList<int>>("arguments");  // destX .. sourceHeight
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<QList<QPoint>>("origins");  // (-1, -1): stays white
        const QPoint white(-1, -1);
        // The picture covers x 1 to 4 and y 1 to 3, so (4, 3) holds its last pixel while (5, 1)
        // and (1, 4) lie just outside.
        QTest::newRow("all sizes 0: whole picture at natural size")
            << QList<int>{1, 1, 0, 0, 0, 0, 0, 0} << QList<QPoint>{{1, 1}, {4, 3}, {5, 1}, {1, 4}}
            << QList<QPoint>{{0, 0}, {3, 2}, white, white};
        // The origin is moved to 0 and the picture is not shifted or cut: -10 still puts source
        // pixel (0, 0) at (0, 0).
        QTest::newRow("negative source origin starts at 0")
            << QList<int>{0, 0, 4, 3, -10, -10, 4, 3} << QList<QPoint>{{0, 0}, {3, 2}}
            << QList<QPoint>{{0, 0}, {3, 2}};
        // The mirrored picture extends to the left of destX. With destX 4 it fills x 0 to 3,
        // source column 3 landing at 0, and column 4 stays white.
        QTest::newRow("negative source width mirrors left to right")
            << QList<int>{4, 0, 4, 3, 0, 0, -4, 3} << QList<QPoint>{{0, 0}, {3, 1}, {4, 0}}
            << QList<QPoint>{{3, 0}, {0, 1}, white};
        // The vertical twin: with destY 3 the rows land on y 0 to 2, the last source row on top,
        // and y 3 stays white.
        QTest::newRow("negative source height turns it upside down")
            << QList<int>{0, 3, 4, 3, 0, 0, 4, -3} << QList<QPoint>{{0, 0}, {2, 2}, {0, 3}}
            << QList<QPoint>{{0, 2}, {2, 0}, white};
        // The zero width becomes -4, so the drawing runs left from x 4, mirrored. The height is
        // zero in both places and becomes the natural 3, upright.
        QTest::newRow("zero destination with negative source: negated picture size")
            << QList<int>{4, 0, 0, 0, 0, 0, -4, 0} << QList<QPoint>{{0, 0}, {3, 2}}
            << QList<QPoint>{{3, 0}, {0, 2}};
        // Each source column is repeated: 8 columns from 4 put column 0 at x 0 and 1, and column 3
        // at x 7.
        QTest::newRow("scaled up by dropping nothing and blending nothing")
            << QList<int>{0, 0, 8, 3, 0, 0, 4, 3} << QList<QPoint>{{0, 0}, {1, 0}, {7, 2}}
            << QList<QPoint>{{0, 0}, {0, 0}, {3, 2}};
        // The 2 x 2 block starting at source (2, 1) lands at the origin, so (1, 1) holds source
        // (3, 2) and x 2 is already outside.
        QTest::newRow("part of the source")
            << QList<int>{0, 0, 2, 2, 2, 1, 2, 2} << QList<QPoint>{{0, 0}, {1, 1}, {2, 0}}
            << QList<QPoint>{{2, 1}, {3, 2}, white};
    }
    void renderArgumentRules() {
        QFETCH(QList<int>, arguments);
        QFETCH(QList<QPoint>, places);
        QFETCH(QList<QPoint>, origins);
        std::unique_ptr<Cimage> image = PatternImage(4, 3);
        Canvas canvas(10, 5);
        image->Render(canvas.Context(), arguments[0], arguments[1], arguments[2], arguments[3],
                      arguments[4], arguments[5], arguments[6], arguments[7]);
        // The two lists run in parallel, and the index in the failure message tells which place
        // was wrong.
        for (qsizetype i = 0; i < places.size(); ++i) {
            const QPoint at = places[i];
            const QPoint from = origins[i];
            if (from.x() < 0) {
                QVERIFY2(canvas.IsWhite(at.x(), at.y()), qPrintable(QString::number(i)));
            } else {
                QVERIFY2(canvas.Pixel(at.x(), at.y()) == PatternPixel(from.x(), from.y()),
                         qPrintable(QString::number(i)));
            }
        }
    }

    void renderOfEmptyDrawsNothing() {
        Cimage empty;
        Canvas canvas(3, 3);
        empty.Render(canvas.Context(), 0, 0, 0, 0, 0, 0, 0, 0);
        // Render returns nothing, so an untouched canvas is the only sign that the call drew
        // nothing.
        QVERIFY(canvas.IsWhite(0, 0));
    }

    void outPutWithZeroSizeCopiesTheWholePicture() {
        std::unique_ptr<Cimage> image = PatternImage(4, 3);
        Canvas canvas(6, 4);
        // Zero sizes stand for the whole 4 x 3 picture, which from (1, 1) reaches (4, 3); the
        // pixels at (5, 1) and (0, 0) lie beside it.
        QVERIFY(image->OutPut(canvas.Context(), 1, 1, 0, 0, 0, 0, forms::SRCCOPY));
        QVERIFY(canvas.Pixel(1, 1) == PatternPixel(0, 0));
        QVERIFY(canvas.Pixel(4, 3) == PatternPixel(3, 2));
        QVERIFY(canvas.IsWhite(5, 1));
        QVERIFY(canvas.IsWhite(0, 0));
        Cimage empty;
        // With no picture to copy, OutPut reports failure through its result.
        QVERIFY(!empty.OutPut(canvas.Context(), 0, 0, 0, 0, 0, 0, forms::SRCCOPY));
    }

    void bmpLoadsTopRowFirstWithPaddedRows_data() {
        QTest::addColumn<bool>("topDown");
        QTest::newRow("bottom-up") << false;
        QTest::newRow("top-down") << true;
    }
    void bmpLoadsTopRowFirstWithPaddedRows() {
        QFETCH(bool, topDown);
        const QString path = PathOf(QStringLiteral("pattern-%1.bmp").arg(topDown));
        // The same pattern is stored in either row order, so one expectation checks that the
        // loader turns only the bottom-up file.
        app_test::WriteFile(path, app_test::PatternBmp(5, 3, topDown));
        Cimage image;
        image.LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(image, 5, 3));
        QCOMPARE(image.Stride(), 16);
        // The padding byte must come out as zero, not as whatever the decoder left there.
        for (int y = 0; y < 3; ++y) QCOMPARE(image.Pointer()[y * 16 + 15], uint8_t(0));
    }

    void transparencyComesOutOverBlack() {
        // Each channel is expected as value * alpha / 255: red 255 at alpha 128 gives 128, and
        // white at alpha 0 gives black. The expected values are in blue, green, red order, so
        // qRgba(10, 20, 30, 255) reads as 30, 20, 10.
        QImage picture(4, 1, QImage::Format_ARGB32);
        picture.setPixel(0, 0, qRgba(10, 20, 30, 255));
        picture.setPixel(1, 0, qRgba(200, 100, 50, 0));
        picture.setPixel(2, 0, qRgba(255, 0, 0, 128));
        picture.setPixel(3, 0, qRgba(255, 255, 255, 0));
        const QString path = PathOf(QStringLiteral("transparent.png"));
        QVERIFY(picture.save(path, "PNG"));
        Cimage image;
        image.LoadPictureFromFile(path);
        QCOMPARE(image.Width(), 4);
        QVERIFY(app_test::PixelOf(image, 0, 0) == (Bgr{30, 20, 10}));
        QVERIFY(app_test::PixelOf(image, 1, 0) == (Bgr{0, 0, 0}));
        QVERIFY(app_test::PixelOf(image, 2, 0) == (Bgr{0, 0, 128}));
        QVERIFY(app_test::PixelOf(image, 3, 0) == (Bgr{0, 0, 0}));
    }

    void jpegLoadsAtPixelSizeWhateverItsResolution() {
        QImage picture = app_test::Pattern(48, 32);
        // A loader that honoured the resolution would shrink the picture: 48 pixels at 300 dots
        // per inch are about 15 at 96.
        picture.setDotsPerMeterX(11811);  // 300 dots per inch
        picture.setDotsPerMeterY(11811);
        const QString path = PathOf(QStringLiteral("dense.jpg"));
        QVERIFY(picture.save(path, "JPEG", 95));
        Cimage image;
        image.LoadPictureFromFile(path);
        // Only the size is compared, because JPEG does not keep exact pixel values.
        QCOMPARE(image.Width(), 48);
        QCOMPARE(image.Height(), 32);
    }

    // A stored 48 x 32 picture of quadrants, tagged with each orientation:
    // the buffer holds it upright, with the sides swapped for the turns.
    void jpegIsTurnedUprightByItsOrientationTag_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("topCorners");
        // The stored picture has red and green on top, blue and yellow below. For orientation 6 it
        // is turned clockwise, so the bottom left blue comes to the top left and red to the top
        // right, and 48 x 32 becomes 32 x 48.
        QTest::newRow("1 upright") << 1 << QSize(48, 32) << "red green";
        QTest::newRow("2 mirrored") << 2 << QSize(48, 32) << "green red";
        QTest::newRow("3 upside down") << 3 << QSize(48, 32) << "yellow blue";
        QTest::newRow("4 mirrored upside down") << 4 << QSize(48, 32) << "blue yellow";
        QTest::newRow("5 transposed") << 5 << QSize(32, 48) << "red blue";
        QTest::newRow("6 turned right") << 6 << QSize(32, 48) << "blue red";
        QTest::newRow("7 transversed") << 7 << QSize(32, 48) << "yellow green";
        QTest::newRow("8 turned left") << 8 << QSize(32, 48) << "green yellow";
    }
    void jpegIsTurnedUprightByItsOrientationTag() {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QString, topCorners);
        const QString path = PathOf(QStringLiteral("oriented.jpg"));
        app_test::WriteFile(path, app_test::JpegWithOrientation(app_test::Quadrants(48, 32),
                                                                orientation));
        Cimage image;
        image.LoadPictureFromFile(path);
        QCOMPARE(QSize(image.Width(), image.Height()), size);
        // The view borrows the buffer without copying it, so image must outlive it. The stride is
        // passed on so that the view steps over the same padding.
        const QImage view(image.Pointer(), image.Width(), image.Height(), image.Stride(),
                          QImage::Format_BGR888);
        QCOMPARE(app_test::TopCorners(view), topCorners);
    }

    void formatIsTakenFromTheContentNotTheName() {
        const QString path = PathOf(QStringLiteral("really-a-bitmap.jpg"));
        // Bitmap bytes under a .jpg name: a loader that chose its decoder by the extension would
        // fail here.
        app_test::WriteFile(path, app_test::PatternBmp(5, 3, false));
        Cimage image;
        image.LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(image, 5, 3));
    }

    void undecodableFileLeavesTheBufferAsItWas_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text named .jpg") << QByteArray("this is not a picture\n");
        // This content looks like a PNG by its first bytes and fails only in decoding, later than
        // the plain text does.
        QTest::newRow("PNG signature, then nonsense")
            << QByteArray("\x89PNG\r\n\x1a\n").append(QByteArray(200, '\x5a'));
        QTest::newRow("empty file") << QByteArray();
    }
    void undecodableFileLeavesTheBufferAsItWas() {
        QFETCH(QByteArray, content);
        const QString path = PathOf(QStringLiteral("broken.jpg"));
        app_test::WriteFile(path, content);
        // Both starting states are tried, since a failed load must neither half-create a picture
        // nor drop the one already held.
        Cimage empty;
        empty.LoadPictureFromFile(path);
        QVERIFY(IsEmpty(empty));
        std::unique_ptr<Cimage> holding = PatternImage(5, 3);
        holding->LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(*holding, 5, 3));
    }

    void missingFileLeavesTheBufferAsItWas() {
        std::unique_ptr<Cimage> holding = PatternImage(5, 3);
        holding->LoadPictureFromFile(PathOf(QStringLiteral("no-such-file.bmp")));
        QVERIFY(HoldsPattern(*holding, 5, 3));
    }

    // Headers that declare a huge picture are refused before its memory is
    // taken: 30000 x 30000 pixels (900 million), as a PNG header that the
    // reader measures before decoding and as a BMP header that it does not.
    void hugeDeclaredPictureIsRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("PNG") << app_test::PngHeader(30000, 30000);
        QByteArray bmp = app_test::PatternBmp(2, 2, false);
        // In a BMP header the width is at byte 18 and the height at byte 22, each four bytes with
        // the lowest first: 30000 is 0x7530 and is stored as 30 75 00 00. The file keeps the few
        // pixel bytes of a 2 x 2 picture.
        for (const int offset : {18, 22}) {
            for (int i = 0; i < 4; ++i) bmp[offset + i] = char((30000 >> (8 * i)) & 0xFF);
        }
        QTest::newRow("BMP") << bmp;
    }
    void hugeDeclaredPictureIsRefused() {
        QFETCH(QByteArray, content);
        const QString path = PathOf(QStringLiteral("huge"));
        app_test::WriteFile(path, content);
        std::unique_ptr<Cimage> holding = PatternImage(5, 3);
        holding->LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(*holding, 5, 3));
    }

    void pictureWiderThanTheSideLimitIsRefused() {
        // The limit itself must load and one pixel more must not. A height of 1 keeps the pixel
        // count equal to the width, so the files stay small.
        for (const int width : {Cimage::kMaxSide, Cimage::kMaxSide + 1}) {
            const QString path = PathOf(QStringLiteral("wide-%1.png").arg(width));
            QImage line(width, 1, QImage::Format_RGB32);
            line.fill(Qt::gray);
            QVERIFY(line.save(path, "PNG"));
            Cimage image;
            image.LoadPictureFromFile(path);
            // The buffer starts empty, so a refused picture leaves the width at 0.
            QCOMPARE(image.Width(), width <= Cimage::kMaxSide ? width : 0);
        }
    }

    void savedPngHoldsThePixelsWithoutPadding() {
        std::unique_ptr<Cimage> image = PatternImage(5, 3);
        // The padding is filled with a visible value, so a writer that took it for pixels would
        // shift the rows and fail the reload check.
        for (int y = 0; y < 3; ++y) image->Pointer()[y * 16 + 15] = 0xEE;
        const QString path = PathOf(QStringLiteral("saved.png"));
        QVERIFY(image->SavePictureToFile(path));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 26 bytes reach just past the fields needed: the signature takes 8, the first chunk's
        // length and type 8, width and height 8, then come the sample depth and the colour type.
        const QByteArray header = file.read(26);
        QVERIFY(header.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(int(uint8_t(header[24])), 8);  // bits per sample
        QCOMPARE(int(uint8_t(header[25])), 2);  // colour type: RGB, no alpha

        Cimage reloaded;
        reloaded.LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(reloaded, 5, 3));
    }

    void saveReplacesAnExistingFileWhole() {
        const QString path = PathOf(QStringLiteral("replaced.png"));
        // The old file is made far longer than the new one. If the save only overwrote its
        // beginning, the size check below would still find 100000 bytes.
        app_test::WriteFile(path, QByteArray(100000, 'x'));
        std::unique_ptr<Cimage> image = PatternImage(7, 2);
        QVERIFY(image->SavePictureToFile(path));
        Cimage reloaded;
        reloaded.LoadPictureFromFile(path);
        QVERIFY(HoldsPattern(reloaded, 7, 2));
        QVERIFY(QFileInfo(path).size() < 100000);
    }

    void failedSaveWritesNothing() {
        std::unique_ptr<Cimage> image = PatternImage(5, 3);
        // The parent folder does not exist, and the save must report that instead of creating it.
        const QString path = PathOf(QStringLiteral("missing-folder/result.png"));
        QVERIFY(!image->SavePictureToFile(path));
        QVERIFY(!QFileInfo::exists(path));

        Cimage empty;
        const QString emptyPath = PathOf(QStringLiteral("from-empty.png"));
        // An empty buffer has nothing to encode and must fail before a file appears, even though
        // this folder is writable.
        QVERIFY(!empty.SavePictureToFile(emptyPath));
        QVERIFY(!QFileInfo::exists(emptyPath));
    }

    void pngWriterIsFoundByMimeTypeIgnoringCase_data() {
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("as the program asks") << "Image/png";
        QTest::newRow("lower case") << "image/png";
        QTest::newRow("capitals") << "IMAGE/PNG";
    }
    void pngWriterIsFoundByMimeTypeIgnoringCase() {
        QFETCH(QString, mimeType);
        QByteArray format;
        const int32_t position = FindEncoderByMime(mimeType, format);
        // Positions count from 1, which is why the lookup below subtracts 1; -1 is left to mean
        // not found.
        QVERIFY(position >= 1);
        QCOMPARE(format, QByteArray("png"));
        QCOMPARE(QImageWriter::supportedMimeTypes().at(position - 1), QByteArray("image/png"));
    }

    void unknownMimeTypeFindsNoWriter() {
        // A recognisable starting value shows that a failed search does not touch the output
        // argument.
        QByteArray format("unchanged");
        QCOMPARE(FindEncoderByMime(QStringLiteral("image/x-no-such-format"), format), -1);
        QCOMPARE(format, QByteArray("unchanged"));
    }

    void himetricToPixels_data() {
        // HIMETRIC has 2540 units to the inch and twips 1440, so pixels = himetric * 1440 / 2540 /
        // twipsPerPixel. 127 units are 72 twips: at 15 twips per pixel 4.8 rounds to 5, and at 16
        // the exact half 4.5 goes to the even 4. 381 units give 13.5 and so 14.
        QTest::addColumn<int>("himetric");
        QTest::addColumn<float>("twipsPerPixel");
        QTest::addColumn<int>("pixels");
        QTest::newRow("zero") << 0 << 15.0F << 0;
        QTest::newRow("one inch at 96 dpi") << 2540 << 15.0F << 96;
        QTest::newRow("4.8 pixels rounds up") << 127 << 15.0F << 5;
        QTest::newRow("4.498 pixels rounds down") << 119 << 15.0F << 4;
        QTest::newRow("4.5 pixels at 90 dpi ties to even") << 127 << 16.0F << 4;
        QTest::newRow("13.5 pixels at 90 dpi ties to even") << 381 << 16.0F << 14;
        QTest::newRow("the sample's width") << 21167 << 15.0F << 800;
        QTest::newRow("one inch at 120 dpi") << 2540 << 12.0F << 120;
        QTest::newRow("negative") << -2540 << 15.0F << -96;
    }
    void himetricToPixels() {
        QFETCH(int, himetric);
        QFETCH(float, twipsPerPixel);
        QFETCH(int, pixels);
        QCOMPARE(forms::HimetricToPixels(himetric, twipsPerPixel), pixels);
    }

    void himetricBeyond32BitTwipsOverflows() {
        // The product 2000000 * 1440 is 2880000000, beyond the signed 32-bit limit of 2147483647,
        // although the twips after dividing by 2540 would be only about 1133858.
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, forms::HimetricToPixels(2000000, 15.0F));
    }

    void designTimePictureLoadsAtItsPixelSize() {
        const QImage picture = app_test::Pattern(40, 25);
        const auto stdPicture = std::make_shared<const forms::StdPicture>(picture);
        Cimage image;
        // Only a plain pointer is passed, so the shared pointer must stay alive during the call.
        image.LoadPictureFromStdPicture(stdPicture.get());
        QVERIFY(HoldsPattern(image, 40, 25));

        std::unique_ptr<Cimage> holding = PatternImage(5, 3);
        // A null picture is accepted and changes nothing, as with a file that cannot be read.
        holding->LoadPictureFromStdPicture(nullptr);
        QVERIFY(HoldsPattern(*holding, 5, 3));
    }

    void embeddedSampleIsTheLicensedPortrait() {
        // The leading colon marks a Qt resource path, so the picture is read from the program
        // itself, not from disk.
        const auto sample = forms::StdPicture::Load(QStringLiteral(":/tessivane/sample-portrait.jpg"));
        QVERIFY(sample != nullptr);
        Cimage image;
        image.LoadPictureFromStdPicture(sample.get());
        QCOMPARE(image.Width(), 800);
        QCOMPARE(image.Height(), 533);
    }
};

TESSIVANE_TEST_MAIN(CimageTest)
#include "cimage_test.moc"

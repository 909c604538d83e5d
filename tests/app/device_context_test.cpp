// Block transfers between 24-bit surfaces: unscaled copies, nearest-pixel
// scaling, mirroring by opposite signs, and clipping at both bitmaps.
#include "app_test_main.h"
#include "forms/device_context.h"

#include <vector>

using forms::Bitmap;
using forms::DeviceContext;

namespace {

// A surface whose pixel (x, y) holds blue = x, green = y, red = 7 until drawn
// over; blank surfaces hold zeros.
class Surface {
public:
    // The stride rounds the row up to a multiple of 4: width 5 gives 15 + 3 = 18, and clearing the
    // two low bits leaves 16. bytes_ must stay declared before bitmap_, whose initializer takes
    // its address.
    Surface(int width, int height, bool numbered)
        : bytes_(size_t((width * 3 + 3) & ~3) * height),
          bitmap_{bytes_.data(), width, height, (width * 3 + 3) & ~3} {
        // With numbered false the loop never starts and the zeros stay. Their red of 0 is what
        // Origin() takes for not drawn.
        for (int y = 0; numbered && y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = At(x, y);
                pixel[0] = uint8_t(x);
                pixel[1] = uint8_t(y);
                pixel[2] = 7;
            }
        }
        // The context keeps a pointer to this object's own bitmap, so a Surface must stay where it
        // was built.
        context_.SelectObject(&bitmap_);
    }
    DeviceContext* Context() { return &context_; }
    uint8_t* At(int x, int y) { return bytes_.data() + y * bitmap_.stride + x * 3; }
    // Which source pixel landed at (x, y), as "x,y", or "-" when none did.
    QString Origin(int x, int y) {
        const uint8_t* pixel = At(x, y);
        // Red is the marker here, since blue 0 and green 0 are also the coordinates of a real
        // pixel, (0, 0).
        if (pixel[2] != 7) return QStringLiteral("-");
        return QStringLiteral("%1,%2").arg(pixel[0]).arg(pixel[1]);
    }
    // The origins of row y, space separated.
    QString Row(int y) {
        QStringList origins;
        for (int x = 0; x < bitmap_.width; ++x) origins << Origin(x, y);
        return origins.join(QLatin1Char(' '));
    }
    // Bytes after the last pixel of every row.
    std::vector<uint8_t> Padding() {
        std::vector<uint8_t> padding;
        for (int y = 0; y < bitmap_.height; ++y) {
            // At(0, y)[i] counts bytes from the start of the row, so i runs from the first byte
            // after the pixels to the stride.
            for (int i = bitmap_.width * 3; i < bitmap_.stride; ++i) padding.push_back(At(0, y)[i]);
        }
        return padding;
    }

private:
    std::vector<uint8_t> bytes_;
    Bitmap bitmap_;
    DeviceContext context_;
};

}  // namespace

// The tests draw from a numbered Surface onto a blank one and read back which source pixel reached
// each place, so scaling, mirroring and clipping can be checked as short strings. Return values
// are checked apart from the pixels.
class DeviceContextTest : public QObject {
    Q_OBJECT

private slots:
    void stretchRow_data() {
        QTest::addColumn<int>("destX");
        QTest::addColumn<int>("destWidth");
        QTest::addColumn<int>("sourceX");
        QTest::addColumn<int>("sourceWidth");
        QTest::addColumn<QString>("row");
        QTest::newRow("unscaled") << 0 << 4 << 0 << 4 << "0,0 1,0 2,0 3,0 - -";
        QTest::newRow("offset source") << 1 << 3 << 1 << 3 << "- 1,0 2,0 3,0 - -";
        // Destination column x takes source column x * 3 / 6 rounded down, so 0 and 1 both take 0,
        // and 5 takes 2.
        QTest::newRow("doubled") << 0 << 6 << 0 << 3 << "0,0 0,0 1,0 1,0 2,0 2,0";
        QTest::newRow("halved keeps every other") << 0 << 2 << 0 << 4 << "0,0 2,0 - - - -";
        // A negative width runs left from destX: 4 with -4 covers x 0 to 3, and the last source
        // column lands at 0. Two negative widths cancel out.
        QTest::newRow("mirrored by destination") << 4 << -4 << 0 << 4 << "3,0 2,0 1,0 0,0 - -";
        QTest::newRow("mirrored by source") << 0 << 4 << 4 << -4 << "3,0 2,0 1,0 0,0 - -";
        QTest::newRow("both negative is upright") << 4 << -4 << 4 << -4 << "0,0 1,0 2,0 3,0 - -";
        // Clipping must not shift the source: columns 0 and 1 fall at x -2 and -1, so x 0 shows
        // column 2.
        QTest::newRow("clipped left") << -2 << 4 << 0 << 4 << "2,0 3,0 - - - -";
        QTest::newRow("clipped right") << 4 << 4 << 0 << 4 << "- - - - 0,0 1,0";
        // Only column 3 exists in the 4-pixel source. Places that would read past it are left
        // undrawn, not filled.
        QTest::newRow("source beyond its bitmap") << 0 << 4 << 3 << 4 << "3,0 - - - - -";
        QTest::newRow("zero width draws nothing") << 0 << 0 << 0 << 4 << "- - - - - -";
    }
    void stretchRow() {
        QFETCH(int, destX);
        QFETCH(int, destWidth);
        QFETCH(int, sourceX);
        QFETCH(int, sourceWidth);
        QFETCH(QString, row);
        Surface source(4, 1, true);
        Surface dest(6, 1, false);
        // Success is expected for every row of the table, including the zero width that draws
        // nothing.
        QVERIFY(forms::StretchBlt(dest.Context(), destX, 0, destWidth, 1, source.Context(),
                                  sourceX, 0, sourceWidth, 1));
        QCOMPARE(dest.Row(0), row);
    }

    void stretchMirrorsRowsUpsideDown() {
        Surface source(2, 3, true);
        Surface dest(2, 3, false);
        // From y 3 with height -3 the rows cover y 0 to 2 in reverse, so source row 2 lands on
        // top.
        QVERIFY(forms::StretchBlt(dest.Context(), 0, 3, 2, -3, source.Context(), 0, 0, 2, 3));
        QCOMPARE(dest.Row(0), QStringLiteral("0,2 1,2"));
        QCOMPARE(dest.Row(2), QStringLiteral("0,0 1,0"));
    }

    void stretchLeavesRowPaddingAlone() {
        Surface source(5, 2, true);
        Surface dest(5, 2, false);
        // At(5, y) is one pixel past the end of the row: byte 15, the only padding byte of a
        // 16-byte row.
        for (int y = 0; y < 2; ++y) dest.At(5, y)[0] = 0xAB;
        // The target reaches beyond the bitmap on all four sides, from -3 to 16, so a careless
        // right edge would write into the marked bytes.
        QVERIFY(forms::StretchBlt(dest.Context(), -3, -3, 20, 20, source.Context(), 0, 0, 5, 2));
        QCOMPARE(dest.Padding(), (std::vector<uint8_t>{0xAB, 0xAB}));
    }

    void contextWithoutBitmapFails() {
        Surface surface(2, 2, true);
        DeviceContext empty;
        // The missing bitmap is tried on the destination side, then on the source side, and last
        // with no source context at all.
        QVERIFY(!forms::StretchBlt(&empty, 0, 0, 2, 2, surface.Context(), 0, 0, 2, 2));
        QVERIFY(!forms::StretchBlt(surface.Context(), 0, 0, 2, 2, &empty, 0, 0, 2, 2));
        QVERIFY(!forms::BitBlt(surface.Context(), 0, 0, 2, 2, nullptr, 0, 0, forms::SRCCOPY));
    }

    void bitBltCopiesUnscaledWithSrcCopyOnly() {
        Surface source(4, 2, true);
        Surface dest(4, 2, false);
        // Any operation other than SRCCOPY is refused, and the row check shows that nothing was
        // drawn before the refusal.
        QVERIFY(!forms::BitBlt(dest.Context(), 0, 0, 4, 2, source.Context(), 0, 0, 0x00EE0086));
        QCOMPARE(dest.Row(0), QStringLiteral("- - - -"));
        // Two columns from source x 2 land at x 1 and 2, and the columns at either side stay
        // blank.
        QVERIFY(forms::BitBlt(dest.Context(), 1, 0, 2, 2, source.Context(), 2, 0, forms::SRCCOPY));
        QCOMPARE(dest.Row(1), QStringLiteral("- 2,1 3,1 -"));
    }

    void selectObjectReturnsTheDisplacedBitmap() {
        DeviceContext context;
        Bitmap first;
        Bitmap second;
        // The first selection displaces nothing and returns null; later ones return the previous
        // bitmap, which lets a caller put it back.
        QCOMPARE(context.SelectObject(&first), nullptr);
        QCOMPARE(context.SelectObject(&second), &first);
        QCOMPARE(context.SelectedBitmap(), &second);
    }
};

TESSIVANE_TEST_MAIN(DeviceContextTest)
#include "device_context_test.moc"

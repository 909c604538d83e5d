// The Win32 picture buffer: its DIB section layout, copies, drawing, and
// loading and saving through GDI+, with file names outside any code page.
#include "cimage.h"

#include <gtest/gtest.h>

#include <gdiplus.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class CimageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process id separates runs that overlap and the counter separates tests within one
        // run, so no test sees another's files.
        folder_ = fs::path(base) / (L"tessivane-cimage-" + std::to_wstring(GetCurrentProcessId()) +
                                    L"-" + std::to_wstring(counter_++));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The overload with an error code does not throw when a file is still held open, so a
        // failed cleanup does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path File(const std::wstring& name) const { return folder_ / name; }

private:
    // Static because the framework builds a new fixture object for each test; a plain member would
    // start at 0 every time.
    static inline int counter_ = 0;
    fs::path folder_;
};

uint8_t* PixelOf(const Cimage& image, int x, int y) {
    // Steps by the stride, not by 3 * width, so it lands correctly in padded rows. Nothing is
    // range-checked: the picture must exist and (x, y) must lie inside it.
    return image.Pointer() + static_cast<size_t>(y) * image.Stride() + 3 * static_cast<size_t>(x);
}

// Every pixel a colour of its own: B = 10 x, G = 10 y, R = 200.
void FillWithPattern(Cimage& image) {
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            uint8_t* pixel = PixelOf(image, x, y);
            // Distinct only while 10 * x and 10 * y fit in a byte, that is up to 25; at 26 the
            // value wraps to 4. The 5 x 3 pictures used here stay well below that.
            pixel[0] = static_cast<uint8_t>(10 * x);
            pixel[1] = static_cast<uint8_t>(10 * y);
            pixel[2] = 200;
        }
    }
}

// Compares 3 * width bytes of each row and ignores the padding, which tests that care about it
// check on their own. Two empty pictures count as equal, so a load is also checked through its
// handle or against a picture of known size.
bool SamePixels(const Cimage& a, const Cimage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(PixelOf(a, 0, y), PixelOf(b, 0, y), 3 * static_cast<size_t>(a.Width())) != 0) {
            return false;
        }
    }
    return true;
}

// Appends the low `size` bytes, lowest first: 24 in 2 bytes becomes 18 00 in hexadecimal. The size
// may be at most 4, since a shift by 32 is undefined.
void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 24-bit BMP of the pattern above, rows stored top-down or bottom-up.
std::vector<uint8_t> PatternBmp(int width, int height, bool topDown) {
    // Rounds the row up to a multiple of 4, as BMP requires: width 5 gives 15 bytes, stored as 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bytes{'B', 'M'};
    // The file size counts both headers and the padded rows: 54 + 16 * 3 = 102 for a 5 x 3
    // picture.
    PutLittleEndian(bytes, static_cast<uint32_t>(54 + stride * height), 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 54, 4);
    PutLittleEndian(bytes, 40, 4);
    PutLittleEndian(bytes, static_cast<uint32_t>(width), 4);
    // A negative height is how a BMP says that its first stored row is the top one.
    PutLittleEndian(bytes, static_cast<uint32_t>(topDown ? -height : height), 4);
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, 24, 2);
    // The rest of the info header, where zero compression means plain pixels and the other fields
    // may be left at zero.
    for (int i = 0; i < 6; ++i) PutLittleEndian(bytes, 0, 4);
    for (int row = 0; row < height; ++row) {
        // The colour follows the row's place in the picture, not in the file, so both layouts
        // describe the same picture. Bottom-up with height 3, the first stored row is y = 2.
        const int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            bytes.insert(bytes.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 200});
        }
        bytes.resize(bytes.size() + static_cast<size_t>(stride - 3 * width), 0);
    }
    return bytes;
}

void WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 4 x 2 PNG written by GDI+ whose left half is fully transparent white and
// whose right half is opaque blue.
void WriteHalfTransparentPng(const fs::path& file) {
    namespace gp = Gdiplus::DllExports;
    // The flat GDI+ functions below work only between startup and shutdown, so this helper opens a
    // session of its own.
    ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    uint32_t argb[8];
    // The transparent half is white underneath, so a loader that merely dropped the alpha would
    // show 255 there instead of black.
    for (int i = 0; i < 8; ++i) argb[i] = i % 4 < 2 ? 0x00FFFFFFu : 0xFF0000FFu;
    Gdiplus::GpBitmap* bitmap = nullptr;
    // The stride is 4 pixels of 4 bytes. GDI+ uses the array in place without copying it, so the
    // array has to outlive the bitmap.
    gp::GdipCreateBitmapFromScan0(4, 2, 16, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(argb), &bitmap);
    // The PNG encoder's identifier, as GDI+ lists it.
    UINT count = 0, size = 0;
    gp::GdipGetImageEncodersSize(&count, &size);
    // The size is in bytes and exceeds count * sizeof(ImageCodecInfo), because the strings the
    // entries point to are stored in the same block. The block must therefore live as long as the
    // entries are read.
    std::vector<uint8_t> block(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.data());
    gp::GdipGetImageEncoders(count, size, encoders);
    for (UINT i = 0; i < count; ++i) {
        if (lstrcmpiW(encoders[i].MimeType, L"image/png") == 0) {
            gp::GdipSaveImageToFile(bitmap, file.c_str(), &encoders[i].Clsid, nullptr);
        }
    }
    // The bitmap has to go before the shutdown, after which no GDI+ object may be touched.
    gp::GdipDisposeImage(bitmap);
    Gdiplus::GdiplusShutdown(token);
}

TEST(CimageLayout, StrideIsThreeBytesAPixelRoundedUpToWholeWordsAndNewPixelsAreBlack) {
    const struct {
        int32_t width;
        int32_t stride;
    } cases[] = {{1, 4}, {4, 12}, {5, 16}, {200, 600}};
    for (const auto& c : cases) {
        Cimage image;
        ASSERT_TRUE(image.CreateNewImage(c.width, 3)) << c.width;
        EXPECT_EQ(image.Stride(), c.stride) << c.width;
        EXPECT_NE(image.hdc(), nullptr);
        EXPECT_NE(image.handle(), nullptr);
        // Covers all three rows with their padding, so bytes that belong to no pixel have to be
        // zero too.
        const std::vector<uint8_t> black(static_cast<size_t>(c.stride) * 3, 0);
        EXPECT_EQ(std::memcmp(image.Pointer(), black.data(), black.size()), 0) << c.width;
    }
}

TEST(CimageLayout, RefusedSizesKeepThePictureThatWasThere) {
    const struct {
        int32_t width;
        int32_t height;
    } refused[] = {{0, 10}, {10, -1}, {-5, -5}, {40000, 40000}};
    // The last size would need 120000 * 40000 = 4,800,000,000 bytes, more than 32 bits can count;
    // the others have a side that is zero or negative.
    for (const auto& size : refused) {
        Cimage image;
        ASSERT_TRUE(image.CreateNewImage(5, 3));
        FillWithPattern(image);
        uint8_t* const pixels = image.Pointer();
        EXPECT_FALSE(image.CreateNewImage(size.width, size.height)) << size.width << " x " << size.height;
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.Height(), 3);
        // The same address shows that the old buffer was kept, not replaced by an equal one; the
        // pixel below shows that it was not cleared either.
        EXPECT_EQ(image.Pointer(), pixels);
        EXPECT_EQ(PixelOf(image, 4, 2)[1], 20);
    }
}

TEST(CimageLayout, NewPictureReplacesTheOldOneWithBlackAndDisposingEmpties) {
    Cimage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    FillWithPattern(image);
    ASSERT_TRUE(image.CreateNewImage(6, 2));
    EXPECT_EQ(image.Width(), 6);
    // Red is 200 everywhere in the pattern, so a 0 here shows that nothing of the old picture came
    // through.
    EXPECT_EQ(PixelOf(image, 1, 1)[2], 0);
    image.DisposeResource();
    // Disposing twice must be harmless and leave the same empty state.
    image.DisposeResource();
    EXPECT_EQ(image.hdc(), nullptr);
    EXPECT_EQ(image.handle(), nullptr);
    EXPECT_EQ(image.Pointer(), nullptr);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
}

TEST(CimageLayout, CloneCopiesEveryByteIncludingPaddingAndStaysIndependent) {
    Cimage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    // 3 rows of 16 bytes, numbered 1 to 48. No byte is 0, so one that the copy missed would stand
    // out against a black buffer, padding included.
    for (int i = 0; i < 48; ++i) image.Pointer()[i] = static_cast<uint8_t>(i + 1);
    const std::unique_ptr<Cimage> copy = image.Clone();
    ASSERT_NE(copy->Pointer(), nullptr);
    ASSERT_NE(copy->Pointer(), image.Pointer());
    EXPECT_EQ(std::memcmp(copy->Pointer(), image.Pointer(), 48), 0);
    copy->Pointer()[0] = 0;
    EXPECT_EQ(image.Pointer()[0], 1);
    // Cloning an empty picture still gives an object, only without a bitmap.
    EXPECT_EQ(Cimage().Clone()->handle(), nullptr);
}

// A 5 x 3 pattern and a black picture of the same size to draw it into.
class CimageDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(source_.CreateNewImage(5, 3));
        FillWithPattern(source_);
        ClearTarget();
    }
    // Makes a new black picture instead of painting over the old one, so the tests ask for
    // target_.hdc() again after each call.
    void ClearTarget() { ASSERT_TRUE(target_.CreateNewImage(5, 3)); }

    Cimage source_;
    Cimage target_;
};

TEST_F(CimageDrawing, RenderDefaultsClampsAndMirrors) {
    source_.Render(target_.hdc(), 0, 0, 0, 0, 0, 0, 0, 0);
    // GDI may queue drawing calls, so the queue has to be flushed before the bitmap's bytes are
    // read directly.
    GdiFlush();
    EXPECT_TRUE(SamePixels(source_, target_)) << "every size 0: the whole picture at its size";

    ClearTarget();
    source_.Render(target_.hdc(), 0, 0, 5, 3, -10, 0, 5, 3);
    GdiFlush();
    EXPECT_TRUE(SamePixels(source_, target_)) << "a negative origin draws from column 0";

    // The negated width runs leftwards from the destination's x, that
    // column included.
    ClearTarget();
    source_.Render(target_.hdc(), 4, 0, 5, 3, 0, 0, -5, 3);
    GdiFlush();
    for (int x = 0; x < 5; ++x) {
        // Blue alone tells the columns apart: target column 0 must hold 40, from source column 4,
        // and column 4 must hold 0.
        EXPECT_EQ(PixelOf(target_, x, 1)[0], PixelOf(source_, 4 - x, 1)[0]) << "mirrored, column " << x;
    }
}

TEST_F(CimageDrawing, OutPutWithZeroSizeCopiesTheWholePicture) {
    EXPECT_TRUE(source_.OutPut(target_.hdc(), 0, 0, 0, 0, 0, 0, SRCCOPY));
    GdiFlush();
    EXPECT_TRUE(SamePixels(source_, target_));
}

TEST_F(CimageFiles, BottomUpAndTopDownBmpLoadIntoTheSameTopDownRowsFromFileOrMemory) {
    Cimage expected;
    ASSERT_TRUE(expected.CreateNewImage(5, 3));
    FillWithPattern(expected);
    for (const bool topDown : {false, true}) {
        const fs::path file = File(topDown ? L"top-down.bmp" : L"bottom-up.bmp");
        const std::vector<uint8_t> bytes = PatternBmp(5, 3, topDown);
        WriteFile(file, bytes);
        Cimage fromMemory;
        // The load reports nothing to the caller here, so success is judged by the pixels; a
        // buffer left empty would fail on its width.
        fromMemory.LoadPictureFromMemory(bytes.data(), bytes.size());
        EXPECT_TRUE(SamePixels(fromMemory, expected)) << file << " from memory";
        Cimage image;
        image.LoadPictureFromFile(file.wstring());
        ASSERT_NE(image.handle(), nullptr) << file;
        EXPECT_EQ(image.Stride(), 16);
        EXPECT_TRUE(SamePixels(image, expected)) << file;
        // A row has 15 bytes of pixels, which leaves byte 15 as its only padding.
        for (int y = 0; y < 3; ++y) EXPECT_EQ(image.Pointer()[y * 16 + 15], 0) << "padding of row " << y;
    }
}

TEST_F(CimageFiles, TransparentPartsComeOutBlack) {
    const fs::path file = File(L"half-transparent.png");
    WriteHalfTransparentPng(file);
    Cimage image;
    image.LoadPictureFromFile(file.wstring());
    ASSERT_NE(image.handle(), nullptr);
    ASSERT_EQ(image.Width(), 4);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* pixel = PixelOf(image, x, y);
            // Blending over black turns transparent white into 0 and leaves opaque blue at 255.
            const uint8_t blue = x < 2 ? 0 : 255;
            EXPECT_EQ(pixel[0], blue) << x << "," << y;
            EXPECT_EQ(pixel[1], 0) << x << "," << y;
            EXPECT_EQ(pixel[2], 0) << x << "," << y;
        }
    }
}

TEST_F(CimageFiles, FilesThatDoNotDecodeLeaveTheBufferAsItWas) {
    WriteFile(File(L"text.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    WriteFile(File(L"empty.png"), {});
    // Three ways to fail: content that is no picture, a file of no bytes, and no file at all. Each
    // is tried on an empty buffer, which must stay empty, and on a filled one, which must keep its
    // pixels.
    for (const wchar_t* name : {L"text.jpg", L"empty.png", L"missing.bmp"}) {
        Cimage empty;
        empty.LoadPictureFromFile(File(name).wstring());
        EXPECT_EQ(empty.handle(), nullptr) << name;
        Cimage held;
        ASSERT_TRUE(held.CreateNewImage(5, 3));
        FillWithPattern(held);
        held.LoadPictureFromFile(File(name).wstring());
        EXPECT_EQ(held.Width(), 5) << name;
        EXPECT_EQ(PixelOf(held, 4, 2)[0], 40) << name;
    }
}

// Names that no ANSI code page holds whole: the W entry points keep them.
TEST_F(CimageFiles, SavedPngReloadsPixelForPixelUnderAnyName) {
    Cimage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    FillWithPattern(image);
    // U+1F600 takes two UTF-16 units, so the last name also checks that surrogate pairs reach the
    // file system intact.
    for (const std::wstring name : {L"plain.png", L"美白 照片.png", L"\u00e9t\u00e9 \U0001F600 \u0915.png"}) {
        const fs::path file = File(name);
        ASSERT_TRUE(image.SavePictureToFile(file.wstring())) << file;
        Cimage reloaded;
        reloaded.LoadPictureFromFile(file.wstring());
        ASSERT_NE(reloaded.handle(), nullptr) << file;
        EXPECT_TRUE(SamePixels(image, reloaded)) << file;
    }
}

TEST_F(CimageFiles, SavingReplacesAnEarlierFileWholeAndLeavesNoTemporaryFile) {
    const fs::path file = File(L"result.png");
    // The old file is no picture and far longer than a 5 x 3 PNG, so the reload works only if the
    // new data took its place.
    WriteFile(file, std::vector<uint8_t>(100000, 'x'));
    Cimage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    FillWithPattern(image);
    ASSERT_TRUE(image.SavePictureToFile(file.wstring()));
    Cimage reloaded;
    reloaded.LoadPictureFromFile(file.wstring());
    EXPECT_TRUE(SamePixels(image, reloaded));
    // The folder is new for this test, so a single entry means that only the result itself is
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CimageFiles, FailedSavesSayFalseAndWriteNothing) {
    Cimage empty;
    EXPECT_FALSE(empty.SavePictureToFile(File(L"empty.png").wstring()));
    Cimage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    EXPECT_FALSE(image.SavePictureToFile(File(L"missing folder\\result.png").wstring()));
    // Neither failed save may leave a partial or temporary file, nor create the folder that was
    // missing.
    EXPECT_EQ(std::distance(fs::directory_iterator(File(L"")), fs::directory_iterator()), 0);
}

}  // namespace

/*
 * Turns control and mouse events into library passes, box placements and drawing, which the shell
 * carries out. A handler first stores its new state; a new picture, level or method then goes
 * through ProcessImage, which has the library write into the result buffer. RedrawPictures lays
 * out both boxes again, while ShowResult repaints the result where it stands. Drawing has two
 * steps: DrawPicture fills a box's backing image and ShowBox puts it on screen.
 */
#include "window_core.h"

#include "window_layout.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

namespace tessivane {

namespace {

bool EndsWithPngIgnoringCase(const std::string& name) {
    constexpr std::string_view kPng = ".png";
    if (name.size() < kPng.size()) return false;
    // Folds just A to Z by hand, so the locale has no say and the bytes of multi-byte UTF-8
    // characters compare unchanged. The size check above keeps the start of the range inside the
    // name.
    return std::equal(kPng.begin(), kPng.end(), name.end() - kPng.size(), [](char wanted, char got) {
        return wanted == (got >= 'A' && got <= 'Z' ? char(got - 'A' + 'a') : got);
    });
}

// Goes through u8string so that the path reads the bytes as UTF-8; a plain std::string would be
// taken in the platform's native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Hands over the buffer's own pixel pointer, so the description must not be used after the buffer
// is disposed of or replaced.
Raster RasterOf(const PictureBuffer& picture) {
    return Raster{picture.Width(), picture.Height(), picture.Stride(), 3, DepthU8,
                  picture.Pointer(), 0};
}

}  // namespace

std::string PngFileName(const std::string& name) {
    return EndsWithPngIgnoringCase(name) ? name : name + ".png";
}

std::string ReplaceQuestion(const std::string& file) {
    return file + " 已存在。\n要替换它吗？";
}

std::string SaveFailedMessage(const std::string& file) {
    return "无法保存文件“" + file + "”。";
}

std::string FolderOf(const std::string& fileName) {
    return Utf8Of(PathOf(fileName).parent_path());
}

// The starting levels, method and view come from the layout table that shells build their controls
// from, so the controls and the core agree before the first event.
WindowCore::WindowCore(WindowShell& shell)
    : shell_(shell),
      sourceImage_(shell.NewPicture()),
      resultImage_(shell.NewPicture()),
      smoothLevel_(Control(ControlId::DeNoise).value),
      whitenLevel_(Control(ControlId::Whiten).value),
      whitenMethod_(Control(ControlId::WhitenMethod0).value != 0 ? WhitenLogCurve
                                                                 : WhitenColourBalance),
      preview_(Control(ControlId::ChkPreview).value != 0) {}

void WindowCore::Load() {
    sourceImage_ = shell_.TakeSamplePicture(Side::Source);
    resultImage_ = shell_.TakeSamplePicture(Side::Result);
    ProcessImage();
    RedrawPictures();
}

void WindowCore::Unload() {
    sourceImage_->DisposeResource();
    resultImage_->DisposeResource();
}

void WindowCore::ProcessImage() {
    if (sourceImage_->IsEmpty()) return;
    // The two clock readings enclose just the library call. The first such call also binds the
    // library, so the first time shown includes that.
    const FixedMilliseconds start = shell_.PreciseMilliseconds();
    const Raster source = RasterOf(*sourceImage_);
    // Both buffers always have the same size.
    Raster destination = source;
    // Size and stride stay those of the source and just the pointer changes. With a smaller result
    // buffer the library would be told of rows that are not there, so keep both buffers the same
    // size.
    destination.data = resultImage_->Pointer();
    shell_.RunVelumo(source, destination, smoothLevel_, whitenMethod_, whitenLevel_);
    const FixedMilliseconds end = shell_.PreciseMilliseconds();
    shell_.SetCaption(TimingCaption(end - start, shell_.DecimalSeparator()));
}

// In the fitted view this relies on previewRect_, which RedrawPictures computes from the source's
// size; it suits the result too because the sizes match.
void WindowCore::DrawPicture(Side side, const PictureBuffer& picture) {
    const Rect destination =
        preview_ ? previewRect_ : Rect{0, 0, picture.Width(), picture.Height()};
    shell_.DrawPicture(side, picture, destination);
}

// Leaves the box's place alone, so a picture that has been dragged stays where it is when a level
// or the method changes.
void WindowCore::ShowResult() {
    DrawPicture(Side::Result, *resultImage_);
    shell_.ShowBox(Side::Result);
}

void WindowCore::RedrawPictures() {
    if (sourceImage_->IsEmpty()) return;
    shell_.ClearBox(Side::Source);
    shell_.ClearBox(Side::Result);
    if (preview_) {
        // The box becomes the whole preview square at the frame's corner, and previewRect_ centres
        // the picture inside it. At 1:1 the box itself is centred instead: 800 x 533 in a 750 x
        // 650 frame gives left -25 and top 58.5.
        sourcePlace_ = resultPlace_ = BoxPlace{0, 0, kPreviewSide, kPreviewSide};
        previewRect_ = FitRectangle(sourceImage_->Width(), sourceImage_->Height(), kPreviewSide,
                                    kPreviewSide);
    } else {
        sourcePlace_ = CentredPlace(sourceImage_->Width(), sourceImage_->Height(), kFrameWidth,
                                    kFrameHeight);
        resultPlace_ = CentredPlace(resultImage_->Width(), resultImage_->Height(), kFrameWidth,
                                    kFrameHeight);
    }
    shell_.PlaceBox(Side::Source, sourcePlace_);
    shell_.PlaceBox(Side::Result, resultPlace_);
    shell_.ShowDragPointer(!preview_);
    DrawPicture(Side::Source, *sourceImage_);
    DrawPicture(Side::Result, *resultImage_);
    shell_.ShowBox(Side::Source);
    shell_.ShowBox(Side::Result);
    // Comes last because a queued event may call back into the core, and by now the places, the
    // rectangle and both drawings are complete.
    shell_.RunQueuedEvents();
}

void WindowCore::OpenCommand() {
    OpenPicture([this] {
        return shell_.AskOpenFileName(
            FileRequest{std::string(kOpenFilter), std::string(kOpenTitle), lastFolder_});
    });
}

void WindowCore::OpenFile(const std::string& fileName) {
    OpenPicture([&fileName] { return fileName; });
}

// The file is chosen inside the try, so an exception from the dialog is reported like one from the
// decoder.
void WindowCore::OpenPicture(const std::function<std::string()>& chooseFile) {
    try {
        const std::string fileName = chooseFile();
        if (fileName.empty()) return;
        // The pictures on screen stay until the new one has decoded and
        // its copy for the result exists.
        std::unique_ptr<PictureBuffer> picture = shell_.LoadPicture(fileName);
        std::unique_ptr<PictureBuffer> result;
        if (picture && !picture->IsEmpty()) result = picture->CloneBuffer();
        if (!result || result->IsEmpty()) {
            shell_.ShowCriticalMessage(std::string(kUnsupportedFormat));
            return;
        }
        // Done before the buffers are swapped: if working out the folder throws, the old pictures
        // are still in place. The two moves that follow cannot throw.
        lastFolder_ = FolderOf(fileName);
        sourceImage_ = std::move(picture);
        resultImage_ = std::move(result);
        ProcessImage();
        RedrawPictures();
    } catch (const std::exception&) {
        shell_.ShowCriticalMessage(std::string(kUnsupportedFormat));
    }
}

// Tests the name that will really be written: "portrait" asks about "portrait.png". When no such
// file exists, the name is accepted without a question.
bool WindowCore::ConfirmSaveName(const std::string& name) {
    const std::string file = PngFileName(name);
    return !shell_.FileExists(file) || shell_.AskYesNo(ReplaceQuestion(file));
}

void WindowCore::SaveCommand() {
    const std::string name = shell_.AskSaveFileName(
        FileRequest{std::string(kSaveFilter), std::string(kSaveTitle), std::string()},
        [this](const std::string& chosen) { return ConfirmSaveName(chosen); });
    if (name.empty()) return;
    // The dialog returns the name without the extension added, so it is completed here again by
    // the same function, which gives the very file that was confirmed.
    const std::string file = PngFileName(name);
    if (!shell_.SavePicture(*resultImage_, file)) {
        shell_.ShowCriticalMessage(SaveFailedMessage(file));
    }
}

// level refers to the member itself, smoothLevel_ or whitenLevel_, and must be stored before
// ProcessImage, which reads the member.
void WindowCore::LevelChanged(int32_t& level, int label, int32_t value) {
    level = value;
    shell_.SetLabelText(label, std::to_string(value));
    ProcessImage();
    ShowResult();
}

void WindowCore::SmoothLevelChanged(int32_t level) {
    LevelChanged(smoothLevel_, kSmoothLevelLabel, level);
}

void WindowCore::WhitenLevelChanged(int32_t level) {
    LevelChanged(whitenLevel_, kWhitenLevelLabel, level);
}

void WindowCore::MethodChosen(int index) {
    whitenMethod_ = index == 0 ? WhitenLogCurve : WhitenColourBalance;
    ProcessImage();
    ShowResult();
}

// Needs no library pass, since the result's pixels do not depend on the view.
void WindowCore::PreviewClicked(bool checked) {
    preview_ = checked;
    RedrawPictures();
}

// Keeps the grabbed point in the box's own pixels. MouseMove need not update it, because the box
// follows the pointer: grabbed at 100 with left -25, a move to 110 gives left -15, which puts the
// pointer back over pixel 100.
void WindowCore::MouseDown(int button, int /*shift*/, float x, float y) {
    if (button != LeftButton) return;
    dragStartX_ = RoundHalfEven(x);
    dragStartY_ = RoundHalfEven(y);
}

void WindowCore::MouseMove(int button, int /*shift*/, float x, float y) {
    if (button != LeftButton || preview_) return;
    // Only the source box and its frame are measured; the result box
    // always takes the same place, so both pictures move as one.
    const int32_t panLeft = RoundHalfEven(static_cast<long double>(sourcePlace_.left) + x - dragStartX_);
    const int32_t panTop = RoundHalfEven(static_cast<long double>(sourcePlace_.top) + y - dragStartY_);
    const std::optional<double> left =
        PannedPosition(sourcePlace_.left, panLeft, kFrameWidth - sourcePlace_.width);
    // The axes are decided separately. An 800 x 533 picture has top 58.5, which is positive, so it
    // gets no vertical move and can still be dragged sideways between -50 and 0.
    const std::optional<double> top =
        PannedPosition(sourcePlace_.top, panTop, kFrameHeight - sourcePlace_.height);
    if (!left && !top) return;
    if (left) sourcePlace_.left = resultPlace_.left = *left;
    if (top) sourcePlace_.top = resultPlace_.top = *top;
    // Placing the boxes is enough here, as the drawing is relative to the box and its contents
    // have not changed.
    shell_.PlaceBox(Side::Source, sourcePlace_);
    shell_.PlaceBox(Side::Result, resultPlace_);
}

}  // namespace tessivane

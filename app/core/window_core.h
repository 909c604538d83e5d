// The window's behaviour, whatever toolkit shows it: the two picture
// buffers, the levels and the method, the view (1:1 with drag-panning, or
// fitted), the processing pass, and the open and save commands. A shell
// creates its controls from window_layout.h, forwards their events to the
// handlers below and carries out what the core asks through WindowShell.
//
// Failures: a picture that does not open keeps the window exactly as it was
// and says so; a result that cannot be saved says so. A failure to bind the
// library during start-up propagates out of Load.
#pragma once

#include "mouse_bits.h"
#include "view_geometry.h"
#include "window_shell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessivane {

// The open dialog's filter, title and the message for a file that does not
// open as a picture.
inline constexpr std::string_view kOpenFilter =
    "All Supported Images|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.webp|BMP Images|*.bmp|"
    "JPG Images|*.jpg;*.jpeg|PNG Images|*.png|TIFF Images|*.tif;*.tiff|WebP Images|*.webp";
inline constexpr std::string_view kOpenTitle = "选择图像";
inline constexpr std::string_view kUnsupportedFormat = "不支持的图像格式。";
inline constexpr std::string_view kSaveFilter = "Png Images|*.Png";
inline constexpr std::string_view kSaveTitle = "保存图像";

// The file that saving under name writes: name with ".png" appended unless
// it already ends in ".png" in any case.
std::string PngFileName(const std::string& name);
// The question before file is replaced, and the message when it could not
// be written.
std::string ReplaceQuestion(const std::string& file);
std::string SaveFailedMessage(const std::string& file);
// The folder part of a file name; empty when it has none.
std::string FolderOf(const std::string& fileName);

class WindowCore {
public:
    // shell must outlive the core. Both buffers start empty.
    explicit WindowCore(WindowShell& shell);

    // Start-up: fills both buffers with the sample, processes it (binding
    // the library, which may throw) and lays out and draws both pictures.
    void Load();
    // The window closes: both buffers are emptied.
    void Unload();

    // Control events.
    void OpenCommand();
    // Opens a file chosen without the dialog, such as one dropped on the
    // window.
    void OpenFile(const std::string& fileName);
    void SaveCommand();
    // A scroll bar's Change or Scroll, with its new value.
    void SmoothLevelChanged(int32_t level);
    void WhitenLevelChanged(int32_t level);
    // A click on option button index (0 log curve, 1 colour balance).
    void MethodChosen(int index);
    // A click on the preview check box, with its state after the click.
    void PreviewClicked(bool checked);
    // Mouse events of either picture box: button bits, shift bits and the
    // position in the box's pixels. Both boxes move together.
    void MouseDown(int button, int shift, float x, float y);
    void MouseMove(int button, int shift, float x, float y);

    // State, for shells and tests.
    const PictureBuffer& SourceImage() const { return *sourceImage_; }
    const PictureBuffer& ResultImage() const { return *resultImage_; }
    int32_t SmoothLevel() const { return smoothLevel_; }
    int32_t WhitenLevel() const { return whitenLevel_; }
    // WhitenLogCurve or WhitenColourBalance.
    int32_t WhitenMethod() const { return whitenMethod_; }
    bool Preview() const { return preview_; }
    // The rectangle of the last fitted redraw.
    Rect PreviewRect() const { return previewRect_; }
    BoxPlace Place(Side side) const { return side == Side::Source ? sourcePlace_ : resultPlace_; }

private:
    // Runs the library on the source into the result and shows the time
    // taken in the caption; nothing while the source is empty.
    void ProcessImage();
    // Draws the result into its box for the current view, in place.
    void ShowResult();
    // Lays both boxes out for the current view and draws both pictures;
    // a 1:1 redraw centres them again. Runs queued events at its end.
    void RedrawPictures();
    void DrawPicture(Side side, const PictureBuffer& picture);
    void LevelChanged(int32_t& level, int label, int32_t value);
    // The open command once its file is known: chooseFile gives the file,
    // or an empty name when there is none to open. Any error on the way is
    // reported as an unsupported picture.
    void OpenPicture(const std::function<std::string()>& chooseFile);
    bool ConfirmSaveName(const std::string& name);

    WindowShell& shell_;
    std::unique_ptr<PictureBuffer> sourceImage_;
    std::unique_ptr<PictureBuffer> resultImage_;
    int32_t smoothLevel_;
    int32_t whitenLevel_;
    int32_t whitenMethod_;
    bool preview_;
    Rect previewRect_;
    BoxPlace sourcePlace_;
    BoxPlace resultPlace_;
    int32_t dragStartX_ = 0;
    int32_t dragStartY_ = 0;
    // Where the open dialog starts: the folder of the last picture opened
    // during this run, none at first.
    std::string lastFolder_;
};

}  // namespace tessivane

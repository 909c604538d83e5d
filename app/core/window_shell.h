// What the window's core asks of the toolkit it runs on. A shell (the Qt
// window, the Win32 window, a test's fake) implements these; the core
// decides when and with what.
//
// Every text and file name crossing this interface is UTF-8 in a
// std::string; a shell converts to its toolkit's form (QString, UTF-16 for
// the W entry points of Win32) at its edge.
#pragma once

#include "timing.h"
#include "view_geometry.h"
#include "velumo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessivane {

// One of the window's picture buffers, in the library's three-channel
// layout: B, G, R bytes, rows top to bottom, Stride bytes apart. A shell's
// picture type (its Cimage) implements it.
class PictureBuffer {
public:
    virtual ~PictureBuffer() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual int32_t Stride() const = 0;
    // The first byte of the top row; null when the buffer is empty.
    virtual uint8_t* Pointer() const = 0;
    // An independent copy of every byte; null, or an empty buffer, when the
    // memory for it is refused.
    virtual std::unique_ptr<PictureBuffer> CloneBuffer() const = 0;
    // Releases the pixels; the buffer is empty afterwards.
    virtual void DisposeResource() = 0;

    bool IsEmpty() const { return Pointer() == nullptr; }
};

// The two picture boxes, each inside its own frame.
enum class Side { Source, Result };

// What the file dialogs are asked for. filter lists display names and
// patterns as "name|pattern|name|pattern", patterns of one name separated by
// ';'; initialDir empty means the dialog's own default folder.
struct FileRequest {
    std::string filter;
    std::string title;
    std::string initialDir;
};

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Pictures.
    // A new empty buffer.
    virtual std::unique_ptr<PictureBuffer> NewPicture() = 0;
    // The built-in sample portrait as the side's box shows it at start-up,
    // taken out of the box: from then on the box shows only what is drawn
    // into it.
    virtual std::unique_ptr<PictureBuffer> TakeSamplePicture(Side side) = 0;
    // The picture in a file at its natural size; null or empty when it does
    // not decode. May throw: the core reports any std::exception as an
    // unsupported picture.
    virtual std::unique_ptr<PictureBuffer> LoadPicture(const std::string& fileName) = 0;
    // Writes picture as a PNG file; false when nothing was written.
    virtual bool SavePicture(const PictureBuffer& picture, const std::string& fileName) = 0;
    virtual bool FileExists(const std::string& fileName) = 0;

    // The picture boxes.
    // Moves and sizes the side's box within its frame.
    virtual void PlaceBox(Side side, const BoxPlace& place) = 0;
    // Clears the box's backing image to its background colour.
    virtual void ClearBox(Side side) = 0;
    // Draws the whole of picture, scaled, into destination of the box's
    // backing image. picture is one of the buffers that this shell made.
    virtual void DrawPicture(Side side, const PictureBuffer& picture, const Rect& destination) = 0;
    // Puts the box's backing image on screen.
    virtual void ShowBox(Side side) = 0;
    // The pointer over both boxes: one that shows they can be dragged, or
    // the ordinary arrow.
    virtual void ShowDragPointer(bool draggable) = 0;

    // The window.
    virtual void SetCaption(const std::string& caption) = 0;
    // The text of label index (0 to 4) of the label group.
    virtual void SetLabelText(int index, const std::string& text) = 0;
    // Runs the events already queued, then returns.
    virtual void RunQueuedEvents() = 0;

    // Asking the user; every dialog is modal to the window.
    // The full path of the file chosen to open, or empty when cancelled.
    virtual std::string AskOpenFileName(const FileRequest& request) = 0;
    // The save dialog, with no extension added. When the user confirms a
    // name, confirmName(name) decides: true ends the dialog with that name,
    // false returns to the dialog with the name kept. Empty when cancelled.
    virtual std::string AskSaveFileName(
        const FileRequest& request,
        const std::function<bool(const std::string& name)>& confirmName) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
    // A message box with the critical-stop icon and one OK button.
    virtual void ShowCriticalMessage(const std::string& text) = 0;

    // The library and the clock.
    // Runs the bound library function; the first call binds it and throws
    // when the library or its function cannot be found.
    virtual Status RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                             int32_t whitenMethod, int32_t whitenLevel) = 0;
    virtual FixedMilliseconds PreciseMilliseconds() = 0;
    // The decimal separator of the user's locale, for the timing caption.
    virtual std::string DecimalSeparator() = 0;
};

}  // namespace tessivane

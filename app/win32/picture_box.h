// A picture box: a child window with a persistent backing image (a DIB
// section) that the program clears, draws into through its device context
// and puts on screen on request, and whose place is kept in its container's
// units, fractions included; the window itself sits at the nearest pixels.
// The containers of this program measure in pixels.
#pragma once

#include "cimage.h"
#include "view_geometry.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace win32 {

// Mouse button bits as the mouse events report them.
enum MouseButtonBits { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
// Shift state bits as the mouse events report them.
enum ShiftBits { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

class PictureBox {
public:
    // button: the button that went down, or the buttons held while moving,
    // as bits; x, y in the box's pixels.
    using MouseHandler = std::function<void(int button, int shift, float x, float y)>;

    // backColour: the system colour index that fills the box when cleared.
    PictureBox(HWND parent, int backColour);
    ~PictureBox();
    PictureBox(const PictureBox&) = delete;
    PictureBox& operator=(const PictureBox&) = delete;

    HWND Window() const { return window_; }
    double Left() const { return place_.left; }
    double Top() const { return place_.top; }
    void SetLeft(double left) { Move(left); }
    void SetTop(double top) { Move(place_.left, top); }
    // Moves and sizes the box; what is not given keeps its value.
    void Move(double left, std::optional<double> top = std::nullopt,
              std::optional<double> width = std::nullopt,
              std::optional<double> height = std::nullopt);
    // Inner size in the box's own units (pixels); the box has no border.
    double ScaleWidth() const { return place_.width; }
    double ScaleHeight() const { return place_.height; }

    // Clears the backing image to the background colour.
    void Cls();
    // The surface of the backing image; valid until the box is resized.
    HDC hDC() const { return backing_->hdc(); }
    // Puts the backing image on screen now.
    void Refresh();
    // The pointer shown over the box.
    void SetCursor(HCURSOR cursor) { cursor_ = cursor; }

    void OnMouseDown(MouseHandler handler) { mouseDown_ = std::move(handler); }
    void OnMouseMove(MouseHandler handler) { mouseMove_ = std::move(handler); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void ResizeBackingImage(int width, int height);
    void Paint();

    HWND window_ = nullptr;
    int backColour_;
    tessivane::BoxPlace place_;
    std::unique_ptr<Cimage> backing_ = std::make_unique<Cimage>();
    HCURSOR cursor_ = nullptr;
    MouseHandler mouseDown_;
    MouseHandler mouseMove_;
};

}  // namespace win32

/*
 * Keeps a child window and an off-screen image in step, so that drawing and showing are separate
 * acts. Move works out the new place in fractions, sets the window to the nearest pixels and
 * replaces the image when the pixel size changes. Cls and callers using hDC change only the image;
 * Refresh forces a paint message, and Paint copies the image to the window. Mouse messages reach
 * the same procedure, which turns them into calls of the two handlers.
 */
#include "picture_box.h"

#include <windowsx.h>

#include <algorithm>
#include <memory>

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"TessivanePictureBox";

// The bits add up: left and right held together give 1 | 2 = 3.
int ButtonBits(WPARAM keys) {
    return ((keys & MK_LBUTTON) != 0 ? LeftButton : 0) |
           ((keys & MK_RBUTTON) != 0 ? RightButton : 0) |
           ((keys & MK_MBUTTON) != 0 ? MiddleButton : 0);
}

int ShiftState(WPARAM keys) {
    // Mouse messages carry no flag for Alt, so its state is asked of the keyboard; a negative
    // value means the key is down. Shift with Alt gives 1 | 4 = 5.
    return ((keys & MK_SHIFT) != 0 ? ShiftMask : 0) |
           ((keys & MK_CONTROL) != 0 ? CtrlMask : 0) |
           (GetKeyState(VK_MENU) < 0 ? AltMask : 0);
}

void RegisterClassOnce() {
    // The initialiser of a static local runs once, so later boxes reuse the registered class.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

void Fill(HDC dc, int width, int height, int colourIndex) {
    const RECT area{0, 0, width, height};
    // The brush belongs to the system and must not be deleted here.
    FillRect(dc, &area, GetSysColorBrush(colourIndex));
}

}  // namespace

PictureBox::PictureBox(HWND parent, int backColour) : backColour_(backColour) {
    RegisterClassOnce();
    window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              1, 1, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Until this point messages go to DefWindowProcW, the class's procedure. The object is stored
    // before the procedure is switched, so Procedure finds it from its first message on.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureBox::Procedure));
    ResizeBackingImage(1, 1);
}

PictureBox::~PictureBox() {
    // Destroying a parent destroys its child windows too, so the handle may already be dead. The
    // object pointer is cleared first, so that messages sent during destruction get default
    // handling instead of reaching a half-destroyed box.
    if (window_ != nullptr && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void PictureBox::Move(double left, std::optional<double> top, std::optional<double> width,
                      std::optional<double> height) {
    place_ = tessivane::MovedPlace(place_, left, top, width, height);
    const tessivane::Rect pixels = tessivane::PixelRect(place_);
    MoveWindow(window_, pixels.left, pixels.top, pixels.width, pixels.height, TRUE);
    // A box may shrink to nothing, but its image keeps at least one pixel each way: 0 by 40 gives
    // an image of 1 by 40.
    const int backingWidth = std::max(pixels.width, 1);
    const int backingHeight = std::max(pixels.height, 1);
    // A move without a change of pixel size keeps the image, and with it the device context
    // callers draw into.
    if (backing_->Width() != backingWidth || backing_->Height() != backingHeight) {
        ResizeBackingImage(backingWidth, backingHeight);
    }
}

void PictureBox::ResizeBackingImage(int width, int height) {
    // What was drawn survives a resize; new area shows the background.
    auto resized = std::make_unique<Cimage>();
    // On failure the old image stays in use, at its old size.
    if (!resized->CreateNewImage(width, height)) return;
    Fill(resized->hdc(), width, height, backColour_);
    if (backing_->hdc() != nullptr) backing_->OutPut(resized->hdc(), 0, 0, 0, 0, 0, 0, SRCCOPY);
    backing_ = std::move(resized);
}

void PictureBox::Cls() { Fill(backing_->hdc(), backing_->Width(), backing_->Height(), backColour_); }

void PictureBox::Refresh() {
    InvalidateRect(window_, nullptr, FALSE);
    // Sends the paint message at once instead of leaving it for the message loop, so the picture
    // is visible before the caller goes on.
    UpdateWindow(window_);
}

void PictureBox::Paint() {
    PAINTSTRUCT paint;
    // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window_, &paint);
    backing_->OutPut(dc, 0, 0, 0, 0, 0, 0, SRCCOPY);
    EndPaint(window_, &paint);
}

LRESULT CALLBACK PictureBox::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* box = reinterpret_cast<PictureBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (box == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return box->Handle(message, wParam, lParam);
}

LRESULT PictureBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The coordinates are signed: during a captured drag, 5 pixels left of the box is -5. They
    // mean something only for the mouse messages below.
    const auto x = static_cast<float>(GET_X_LPARAM(lParam));
    const auto y = static_cast<float>(GET_Y_LPARAM(lParam));
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the backing image covers the whole box
    case WM_SETCURSOR:
        // Without a pointer of its own, or outside the client area, the box leaves the choice to
        // the default handling.
        if (cursor_ == nullptr || LOWORD(lParam) != HTCLIENT) break;
        ::SetCursor(cursor_);
        return TRUE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        // A drag goes on while the pointer leaves the box.
        SetCapture(window_);
        const int button = message == WM_LBUTTONDOWN   ? LeftButton
                           : message == WM_RBUTTONDOWN ? RightButton
                                                       : MiddleButton;
        if (mouseDown_) mouseDown_(button, ShiftState(wParam), x, y);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // wParam holds the buttons still down. If left is released while right is held, the
        // capture stays until right goes up too.
        if (ButtonBits(wParam) == 0) ReleaseCapture();
        return 0;
    case WM_MOUSEMOVE:
        if (mouseMove_) mouseMove_(ButtonBits(wParam), ShiftState(wParam), x, y);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace win32

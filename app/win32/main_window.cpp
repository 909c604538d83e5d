#include "main_window.h"

#include "api.h"
#include "resource.h"
#include "utf16.h"
#include "velumo_binding.h"

#include <commctrl.h>

#include <algorithm>

using tessivane::ControlId;
using tessivane::ControlKind;
using tessivane::ControlLayout;
using tessivane::Side;

namespace {

constexpr wchar_t kClassName[] = L"TessivaneMainWindow";
constexpr wchar_t kProgramName[] = L"Tessivane";
// There is no sizing border and no minimise or maximise box, so the user cannot drag the window
// away from its fixed layout. WS_CLIPCHILDREN keeps the window's background painting off the
// controls.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

// Command identifiers: the controls' by their place in the layout, the
// shortcuts' by the command they stand for.
constexpr int kFirstControlCommand = 1000;
// Command subtracts the same base to get the id back: an id of value 3 travels as 1003.
int CommandOf(ControlId id) { return kFirstControlCommand + static_cast<int>(id); }

// The font for the window's Chinese texts at the layout's height: the
// system's choice among its fonts with Chinese characters.
HFONT MakeWindowFont() {
    LOGFONTW description{};
    // A negative height asks for the height of the characters themselves; a positive one would
    // include the internal leading.
    description.lfHeight = -tessivane::kFontPixels;
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = GB2312_CHARSET;
    HFONT font = CreateFontIndirectW(&description);
    // The stock font may end up in font_ too. The destructor's DeleteObject does no harm to a
    // stock object.
    return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Asks for the size the system uses for this kind of icon, so that the best fitting image in the
// resource is taken.
HICON ProgramIcon(HINSTANCE instance, int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                         GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                         LR_DEFAULTCOLOR));
}

void RegisterClassOnce(HINSTANCE instance) {
    // The initialiser of the static runs at the first call only, so a further FrmTest does not
    // register the class again.
    static const bool registered = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // Windows of this class start on the default procedure. The constructor swaps in
        // FrmTest::Procedure afterwards, so messages sent during creation do not reach an object
        // that is still being built.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.hIcon = ProgramIcon(instance, SM_CXICON, SM_CYICON);
        windowClass.hIconSm = ProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

// The window class and styles of a control of the given kind.
std::pair<const wchar_t*, DWORD> ClassAndStyle(const ControlLayout& layout) {
    switch (layout.kind) {
    case ControlKind::CommandButton: return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::CheckBox: return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP};
    case ControlKind::OptionButton:
        // The first button of the group starts it.
        return {WC_BUTTONW, BS_AUTORADIOBUTTON |
                                (layout.id == ControlId::WhitenMethod0 ? WS_GROUP | WS_TABSTOP : 0)};
    case ControlKind::ScrollBar: return {WC_SCROLLBARW, SBS_HORZ | WS_TABSTOP};
    // Labels end up here. SS_NOPREFIX shows an "&" in the text as it is, where a static control
    // would otherwise underline the next letter.
    default: return {WC_STATICW, SS_LEFT | SS_NOPREFIX};
    }
}

// Sizes a label to its text in its font.
void FitLabelToText(HWND label, HFONT font) {
    const int length = GetWindowTextLengthW(label);
    // One character more than the length, because the limit given to GetWindowTextW counts the
    // closing NUL.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(label, text.data(), length + 1);
    HDC dc = GetDC(label);
    // The context does not take over the font set with WM_SETFONT, so without this the text would
    // be measured in another font. The old font goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, extent.cx, extent.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The encoded sample portrait built into the program.
std::pair<const void*, size_t> SamplePicture() {
    // Resource memory belongs to the program's module and stays valid while it is loaded, so
    // nothing is freed. A missing resource gives a null pointer and size 0, which
    // TakeSamplePicture checks for.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_SAMPLE), RT_RCDATA);
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    if (loaded == nullptr) return {nullptr, 0};
    return {LockResource(loaded), SizeofResource(nullptr, resource)};
}

}  // namespace

FrmTest::FrmTest() : clock_(API::PerformanceCounterSource()), core_(*this) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClassOnce(instance);
    // The layout fixes the client area. The call grows the rectangle by caption and borders, which
    // makes left and top negative, so the window's size has to be taken as differences.
    RECT frame{0, 0, tessivane::kClientWidth, tessivane::kClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, WS_EX_ACCEPTFILES);
    const std::wstring caption = win32::Utf16(std::string(tessivane::kDesignCaption));
    window_ = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, caption.c_str(), kWindowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    // The pointer is stored before the procedure is exchanged, because Procedure looks it up for
    // each message. It is this object's address, so the object must not move while the window
    // exists.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrmTest::Procedure));
    font_ = MakeWindowFont();
    // The shortcuts carry the same command numbers as the two buttons, so Ctrl+O and Ctrl+S arrive
    // in Command just as clicks do.
    ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(CommandOf(ControlId::CmdOpen))},
                    {FVIRTKEY | FCONTROL, 'S', static_cast<WORD>(CommandOf(ControlId::CmdSave))}};
    shortcuts_ = CreateAcceleratorTableW(keys, 2);
    CreateControls();
    CentreOnScreen();
}

FrmTest::~FrmTest() {
    // The boxes go while their parent windows are still there, the pictures before the frames that
    // hold them.
    picSrc_.reset();
    picDst_.reset();
    picSrcFrame_.reset();
    picDstFrame_.reset();
    // After Close the window is already gone, and only an object that ends without it still has
    // one to destroy.
    if (IsWindow(window_)) {
        // With the pointer cleared, Procedure hands the messages of the destruction to the default
        // procedure. Handle is not entered during the teardown, and no quit message is posted on
        // this path.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    DestroyAcceleratorTable(shortcuts_);
    DeleteObject(font_);
}

HWND FrmTest::MakeControl(const ControlLayout& layout) {
    const auto [className, style] = ClassAndStyle(layout);
    const std::wstring text = win32::Utf16(std::string(layout.text));
    // For a child window the menu argument holds the control's identifier, which comes back in the
    // low word of wParam with WM_COMMAND.
    HWND control = CreateWindowExW(
        0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, layout.left, layout.top,
        layout.width, layout.height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandOf(layout.id))),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Setting the start values this way sends neither WM_HSCROLL nor WM_COMMAND, so the core is
    // not called for them.
    switch (layout.kind) {
    case ControlKind::ScrollBar:
        SetScrollRange(control, SB_CTL, layout.minimum, layout.maximum, FALSE);
        SetScrollPos(control, SB_CTL, layout.value, TRUE);
        break;
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
        SendMessageW(control, BM_SETCHECK, layout.value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ControlKind::Label: FitLabelToText(control, font_); break;
    default: break;
    }
    return control;
}

void FrmTest::CreateControls() {
    const auto makeBox = [](HWND parent, const ControlLayout& layout, int backColour) {
        auto box = std::make_unique<win32::PictureBox>(parent, backColour);
        box->Move(layout.left, layout.top, layout.width, layout.height);
        return box;
    };
    // A frame has to exist before its picture box, which takes the frame's window as its parent.
    picSrcFrame_ = makeBox(window_, tessivane::Control(ControlId::PicSrcFrame), COLOR_HIGHLIGHTTEXT);
    picSrc_ = makeBox(picSrcFrame_->Window(), tessivane::Control(ControlId::PicSrc), COLOR_WINDOW);
    picDstFrame_ = makeBox(window_, tessivane::Control(ControlId::PicDstFrame), COLOR_HIGHLIGHTTEXT);
    picDst_ = makeBox(picDstFrame_->Window(), tessivane::Control(ControlId::PicDst), COLOR_WINDOW);
    // A drag over either picture moves both.
    for (win32::PictureBox* box : {picSrc_.get(), picDst_.get()}) {
        box->OnMouseDown([this](int b, int s, float x, float y) { core_.MouseDown(b, s, x, y); });
        box->OnMouseMove([this](int b, int s, float x, float y) { core_.MouseMove(b, s, x, y); });
    }
    for (const ControlLayout& layout : tessivane::kControls) {
        if (layout.kind == ControlKind::PictureFrame || layout.kind == ControlKind::PictureBox) continue;
        // The table is indexed by id, so look-ups do not depend on the order of the layout. The
        // slots of the frames and picture boxes are not filled here.
        controls_[static_cast<size_t>(layout.id)] = MakeControl(layout);
    }
}

void FrmTest::CentreOnScreen() {
    RECT available{};
    // The work area leaves out the task bar, so the window is centred in the space that is really
    // free.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &available, 0);
    RECT frame{};
    GetWindowRect(window_, &frame);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    // A screen smaller than the window still shows its caption.
    const LONG left = std::max(available.left, (available.left + available.right - width) / 2);
    // In a work area from 0 to 1000, a window 600 high gets (0 + 1000 - 600) / 2 = 200. One 1100
    // high would get -50, which is raised to 0.
    const LONG top = std::max(available.top, (available.top + available.bottom - height) / 2);
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FrmTest::Show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

// A matching key has already been sent to the window as WM_COMMAND when this returns true, so the
// caller must not translate or dispatch the message again.
bool FrmTest::TranslateShortcut(MSG& message) {
    return TranslateAcceleratorW(window_, shortcuts_, &message) != 0;
}

win32::PictureBox& FrmTest::Box(Side side) const {
    return side == Side::Source ? *picSrc_ : *picDst_;
}

LRESULT CALLBACK FrmTest::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FrmTest*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // There is no object while the constructor has not stored it, or once the destructor has
    // cleared it.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT FrmTest::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        Scroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return 0;
    case WM_DROPFILES:
        Dropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    // Taken over from the default procedure, which would destroy the window at once, without the
    // core's Unload.
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// Reverses CommandOf for clicks and shortcuts alike. Numbers that match no case are ignored.
void FrmTest::Command(int command) {
    const auto id = static_cast<ControlId>(command - kFirstControlCommand);
    switch (id) {
    case ControlId::CmdOpen: core_.OpenCommand(); break;
    case ControlId::CmdSave: core_.SaveCommand(); break;
    case ControlId::ChkPreview:
        // An automatic check box has switched its mark before it reports the click, so this reads
        // the new state.
        core_.PreviewClicked(SendMessageW(controls_[static_cast<size_t>(id)], BM_GETCHECK, 0, 0) ==
                             BST_CHECKED);
        break;
    case ControlId::WhitenMethod0: core_.MethodChosen(0); break;
    case ControlId::WhitenMethod1: core_.MethodChosen(1); break;
    default: break;
    }
}

// A scroll bar control only reports what the user did; its thumb stays where it was until
// SetScrollPos moves it. A click on the arrow and one on the shaft both count as one step.
void FrmTest::Scroll(HWND bar, int code) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &info);
    int value = info.nPos;
    switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT: value -= 1; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: value += 1; break;
    case SB_THUMBTRACK:
    // The tracking position comes from the bar itself, since the message carries only 16 bits of
    // it.
    case SB_THUMBPOSITION: value = info.nTrackPos; break;
    case SB_LEFT: value = info.nMin; break;
    case SB_RIGHT: value = info.nMax; break;
    default: return;
    }
    // At a maximum of 10 a step to the right gives 11, which is cut back to 10. That equals the
    // old position, so the core is not told of a change that did not happen.
    value = std::clamp(value, info.nMin, info.nMax);
    if (value == info.nPos) return;
    SetScrollPos(bar, SB_CTL, value, TRUE);
    // A bar other than DeNoise is taken for the whitening level, so a third scroll bar would need
    // a branch of its own.
    if (bar == controls_[static_cast<size_t>(ControlId::DeNoise)]) {
        core_.SmoothLevelChanged(value);
    } else {
        core_.WhitenLevelChanged(value);
    }
}

void FrmTest::Dropped(HDROP drop) {
    std::wstring name;
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length > 0) {
        name.resize(length + 1);
        DragQueryFileW(drop, 0, name.data(), length + 1);
        name.resize(length);
    }
    DragFinish(drop);
    if (!name.empty()) OpenFile(name);
}

void FrmTest::OpenFile(const std::wstring& fileName) { core_.OpenFile(win32::Utf8(fileName)); }

void FrmTest::Close() {
    core_.Unload();
    // WM_DESTROY is handled inside this call, so the quit message is already posted when it
    // returns.
    DestroyWindow(window_);
}

std::unique_ptr<tessivane::PictureBuffer> FrmTest::NewPicture() {
    return std::make_unique<Cimage>();
}

std::unique_ptr<tessivane::PictureBuffer> FrmTest::TakeSamplePicture(Side /*side*/) {
    // The boxes carry no picture of their own: the sample is decoded from
    // the program's resources for each of them.
    auto picture = std::make_unique<Cimage>();
    const auto [bytes, size] = SamplePicture();
    // If the sample is missing or does not decode, the caller gets a buffer without pixels, not a
    // null pointer.
    if (bytes != nullptr) picture->LoadPictureFromMemory(bytes, size);
    return picture;
}

// A failed load shows only in the returned buffer, which is then empty; the pointer itself is not
// null.
std::unique_ptr<tessivane::PictureBuffer> FrmTest::LoadPicture(const std::string& fileName) {
    auto picture = std::make_unique<Cimage>();
    picture->LoadPictureFromFile(win32::Utf16(fileName));
    return picture;
}

bool FrmTest::SavePicture(const tessivane::PictureBuffer& picture, const std::string& fileName) {
    // The cast holds for buffers from NewPicture, TakeSamplePicture and LoadPicture and for their
    // clones, which are all Cimage objects. Another kind of PictureBuffer must not be passed here
    // or to DrawPicture.
    return static_cast<const Cimage&>(picture).SavePictureToFile(win32::Utf16(fileName));
}

bool FrmTest::FileExists(const std::string& fileName) {
    return GetFileAttributesW(win32::Utf16(fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void FrmTest::PlaceBox(Side side, const tessivane::BoxPlace& place) {
    Box(side).Move(place.left, place.top, place.width, place.height);
}

void FrmTest::ClearBox(Side side) { Box(side).Cls(); }

void FrmTest::DrawPicture(Side side, const tessivane::PictureBuffer& picture,
                          const tessivane::Rect& destination) {
    const auto& image = static_cast<const Cimage&>(picture);
    image.Render(Box(side).hDC(), destination.left, destination.top, destination.width,
                 destination.height, 0, 0, image.Width(), image.Height());
}

void FrmTest::ShowBox(Side side) { Box(side).Refresh(); }

void FrmTest::ShowDragPointer(bool draggable) {
    HCURSOR pointer = LoadCursorW(nullptr, draggable ? IDC_SIZEALL : IDC_ARROW);
    picSrc_->SetCursor(pointer);
    picDst_->SetCursor(pointer);
}

void FrmTest::SetCaption(const std::string& caption) {
    SetWindowTextW(window_, win32::Utf16(caption).c_str());
}

void FrmTest::SetLabelText(int index, const std::string& text) {
    // at() throws for an index outside kLabels, a negative one included, since that becomes a huge
    // size_t.
    HWND label = controls_[static_cast<size_t>(tessivane::kLabels.at(static_cast<size_t>(index)))];
    SetWindowTextW(label, win32::Utf16(text).c_str());
    // The label was sized to its former text, and a longer one would be cut off.
    FitLabelToText(label, font_);
}

void FrmTest::RunQueuedEvents() {
    MSG message;
    // Unlike the main loop this returns as soon as the queue is empty. Handlers run inside the
    // caller's own call, so a command or a close can reach the core while it is still at work.
    // PM_REMOVE takes the quit message off the queue as well, hence the second posting.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the message loop, which ends the program.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (TranslateShortcut(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::string FrmTest::AskOpenFileName(const tessivane::FileRequest& request) {
    return win32::Utf8(API::ShowOpenDialog(window_, win32::Utf16(request.filter),
                                           win32::Utf16(request.title),
                                           win32::Utf16(request.initialDir)));
}

std::string FrmTest::AskSaveFileName(const tessivane::FileRequest& request,
                                     const std::function<bool(const std::string& name)>& confirmName) {
    // confirmName is captured by reference, which holds because the dialog uses the callback only
    // before it returns.
    return win32::Utf8(API::ShowSaveDialog(
        window_, win32::Utf16(request.filter), win32::Utf16(request.title),
        win32::Utf16(request.initialDir),
        [&confirmName](const std::wstring& name) { return confirmName(win32::Utf8(name)); }));
}

bool FrmTest::AskYesNo(const std::string& question) {
    // The second button, No, is the default, so pressing Enter without reading does not agree.
    return MessageBoxW(window_, win32::Utf16(question).c_str(), kProgramName,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void FrmTest::ShowCriticalMessage(const std::string& text) {
    MessageBoxW(window_, win32::Utf16(text).c_str(), kProgramName, MB_ICONERROR | MB_OK);
}

Status FrmTest::RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                          int32_t whitenMethod, int32_t whitenLevel) {
    // The first call loads the library, and a BindingError passes through to the caller. Later
    // calls use the function already bound.
    return velumo_binding::Velumo()(&source, &destination, smoothLevel, whitenMethod, whitenLevel);
}

tessivane::FixedMilliseconds FrmTest::PreciseMilliseconds() { return clock_.Read(); }

std::string FrmTest::DecimalSeparator() { return win32::Utf8(API::DecimalSeparator()); }

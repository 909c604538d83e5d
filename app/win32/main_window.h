// FrmTest, the program's one window, as a native Win32 window: real user32
// controls at the layout's places and two picture boxes with backing DIB
// sections. The behaviour is the core's (WindowCore); this shell turns the
// controls' messages into the core's events and carries out what the core
// asks of the platform. Beyond the buttons: Ctrl+O opens, Ctrl+S saves, and
// a file dropped on the window or named on the command line opens.
#pragma once

#include "cimage.h"
#include "picture_box.h"
#include "timing.h"
#include "window_core.h"
#include "window_layout.h"
#include "window_shell.h"

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <memory>
#include <string>

class FrmTest : public tessivane::WindowShell {
public:
    FrmTest();
    ~FrmTest() override;
    FrmTest(const FrmTest&) = delete;
    FrmTest& operator=(const FrmTest&) = delete;

    HWND Window() const { return window_; }

    // Start-up: shows the processed sample in both boxes. The first
    // processing binds the library and throws velumo_binding::BindingError
    // when it cannot be found. Runs before the window is shown.
    void Load() { core_.Load(); }
    void Show();
    // Opens a file without the dialog, as a drop or the command line does.
    void OpenFile(const std::wstring& fileName);

    // Handles the keyboard shortcuts of a message meant for the window or
    // its controls; true when it was one.
    bool TranslateShortcut(MSG& message);

    // WindowShell.
    std::unique_ptr<tessivane::PictureBuffer> NewPicture() override;
    std::unique_ptr<tessivane::PictureBuffer> TakeSamplePicture(tessivane::Side side) override;
    std::unique_ptr<tessivane::PictureBuffer> LoadPicture(const std::string& fileName) override;
    bool SavePicture(const tessivane::PictureBuffer& picture, const std::string& fileName) override;
    bool FileExists(const std::string& fileName) override;
    void PlaceBox(tessivane::Side side, const tessivane::BoxPlace& place) override;
    void ClearBox(tessivane::Side side) override;
    void DrawPicture(tessivane::Side side, const tessivane::PictureBuffer& picture,
                     const tessivane::Rect& destination) override;
    void ShowBox(tessivane::Side side) override;
    void ShowDragPointer(bool draggable) override;
    void SetCaption(const std::string& caption) override;
    void SetLabelText(int index, const std::string& text) override;
    void RunQueuedEvents() override;
    std::string AskOpenFileName(const tessivane::FileRequest& request) override;
    std::string AskSaveFileName(
        const tessivane::FileRequest& request,
        const std::function<bool(const std::string& name)>& confirmName) override;
    bool AskYesNo(const std::string& question) override;
    void ShowCriticalMessage(const std::string& text) override;
    Status RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                     int32_t whitenMethod, int32_t whitenLevel) override;
    tessivane::FixedMilliseconds PreciseMilliseconds() override;
    std::string DecimalSeparator() override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND MakeControl(const tessivane::ControlLayout& layout);
    void CentreOnScreen();
    win32::PictureBox& Box(tessivane::Side side) const;

    void Command(int id);
    void Scroll(HWND bar, int code);
    void Dropped(HDROP drop);
    void Close();

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HACCEL shortcuts_ = nullptr;
    tessivane::PreciseClock clock_;
    std::unique_ptr<win32::PictureBox> picSrcFrame_;
    std::unique_ptr<win32::PictureBox> picSrc_;
    std::unique_ptr<win32::PictureBox> picDstFrame_;
    std::unique_ptr<win32::PictureBox> picDst_;
    std::array<HWND, tessivane::kControls.size()> controls_{};
    // Constructed last: the core makes its empty buffers through the shell.
    tessivane::WindowCore core_;
};

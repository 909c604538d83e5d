// Tessivane for Windows: the demonstration program of the Velumo retouching
// library as a native Win32 program. It starts on the built-in sample
// portrait, already processed.
#include "main_window.h"
#include "utf16.h"
#include "velumo_binding.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

// Start-up cannot go on: most often Velumo.dll or its function is missing
// from the program's folder. Said on the standard error stream too, for
// those who started the program from a console.
int StartupFailed(const std::wstring& message) {
    std::fwprintf(stderr, L"Tessivane: %ls\n", message.c_str());
    MessageBoxW(nullptr, message.c_str(), L"Tessivane", MB_ICONERROR | MB_OK);
    return 1;
}

int RunMessageLoop(FrmTest& window) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.TranslateShortcut(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    FrmTest window;
    try {
        window.Load();
    } catch (const velumo_binding::BindingError& error) {
        return StartupFailed(win32::Utf16(error.what()));
    }
    window.Show();
    return RunMessageLoop(window);
}

// Tessivane for Windows: the demonstration program of the Velumo retouching
// library as a native Win32 program. It starts on the built-in sample
// portrait, already processed, or on the picture named on its command line
// (Tessivane.exe [PICTURE]).
#include "main_window.h"
#include "utf16.h"
#include "velumo_binding.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Start-up cannot go on: most often Velumo.dll or its function is missing
// from the program's folder. Said on the standard error stream too, for
// those who started the program from a console.
int StartupFailed(const std::wstring& message, int status) {
    std::fwprintf(stderr, L"Tessivane: %ls\n", message.c_str());
    MessageBoxW(nullptr, message.c_str(), L"Tessivane", MB_ICONERROR | MB_OK);
    return status;
}

// The arguments after the program's name, as the system splits its command
// line.
std::vector<std::wstring> Arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
    LocalFree(words);
    return arguments;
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

    const std::vector<std::wstring> pictures = Arguments();
    if (pictures.size() > 1) {
        return StartupFailed(L"one picture at a time, not " + std::to_wstring(pictures.size()), 2);
    }

    FrmTest window;
    try {
        window.Load();
    } catch (const velumo_binding::BindingError& error) {
        return StartupFailed(win32::Utf16(error.what()), 1);
    }
    // Shown first, so that a message about the picture stands over the window.
    window.Show();
    if (!pictures.empty()) window.OpenFile(pictures.front());
    return RunMessageLoop(window);
}

#include "velumo_binding.h"

#include "utf16.h"

#include <windows.h>

namespace velumo_binding {

namespace {

// The system's text for an error code, without its line break.
std::wstring SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
        message.pop_back();
    }
    return message;
}

// The folder of the running program, with its trailing separator.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

std::wstring LibraryPath() { return ProgramFolder() + L"Velumo.dll"; }

VelumoFunction Velumo() {
    static VelumoFunction bound = nullptr;
    if (bound != nullptr) return bound;

    // A full path: the library is never taken from another folder of the
    // system's search order. Never unloaded, so the function stays valid.
    const std::wstring path = LibraryPath();
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr) {
        throw BindingError(win32::Utf8(L"Cannot load the library " + path + L": " +
                                       SystemErrorText(GetLastError())));
    }
    bound = reinterpret_cast<VelumoFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "Velumo")));
    if (bound == nullptr) {
        throw BindingError(win32::Utf8(L"The library " + path + L" has no function Velumo: " +
                                       SystemErrorText(GetLastError())));
    }
    return bound;
}

}  // namespace velumo_binding

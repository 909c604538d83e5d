/*
 * Each conversion calls the system twice: once to measure the result, once to fill a string of
 * that size. Lengths are passed explicitly, so embedded nulls survive and no terminator is added.
 */
#include "utf16.h"

#include <windows.h>

#include <limits>

namespace win32 {

std::wstring Utf16(const std::string& utf8) {
    // The system calls take int lengths; longer input gives an empty text, as empty input does.
    if (utf8.empty() || utf8.size() > size_t(std::numeric_limits<int>::max())) return {};
    const int inLength = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, text.data(), length);
    return text;
}

std::string Utf8(const std::wstring& utf16) {
    if (utf16.empty() || utf16.size() > size_t(std::numeric_limits<int>::max())) return {};
    const int inLength = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLength, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), inLength, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace win32

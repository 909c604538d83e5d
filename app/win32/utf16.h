// Conversions between the core's UTF-8 texts and the UTF-16 texts of the
// Win32 W entry points. Invalid sequences become U+FFFD.
#pragma once

#include <string>

namespace win32 {

std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

}  // namespace win32

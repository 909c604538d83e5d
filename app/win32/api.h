// API: the system services that the Win32 window needs, as free procedures:
// the performance counter for the clock, the common file dialogs and the
// user's decimal separator, all through the Unicode entry points, so that
// any file name and the Chinese texts survive.
#pragma once

#include "timing.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace API {

// QueryPerformanceFrequency and QueryPerformanceCounter, with GetTickCount
// for the clock to fall back on.
tessivane::CounterSource PerformanceCounterSource();

// The list form the dialogs expect of a filter given as
// "name|pattern|name|pattern": every "|" a NUL, and two NULs at the end.
std::wstring DialogFilter(const std::wstring& filter);

// The modal file-open dialog, owned by owner, for an existing file. Returns
// the full path of the chosen file with spaces at both ends removed, or an
// empty string when the user cancelled.
std::wstring ShowOpenDialog(HWND owner, const std::wstring& filter, const std::wstring& title,
                            const std::wstring& initialDir);

// The modal file-save dialog. Returns the name as the user gave it, without
// any extension added, or an empty string when cancelled. Each confirmed
// name goes to confirmName: true ends the dialog with it, false shows the
// dialog again with the name kept.
std::wstring ShowSaveDialog(HWND owner, const std::wstring& filter, const std::wstring& title,
                            const std::wstring& initialDir,
                            const std::function<bool(const std::wstring& name)>& confirmName);

// The decimal separator of the user's locale.
std::wstring DecimalSeparator();

}  // namespace API

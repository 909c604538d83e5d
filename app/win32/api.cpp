/*
 * Wraps the Win32 calls for timing, file dialogs and locale data in free functions that keep no
 * state between calls. Both dialogs build a DialogRecord on the stack, add their flags, run the
 * system call on it and read the chosen name back out of its buffer. The save dialog also repeats
 * until its callback accepts a name or the user gives up.
 */
#include "api.h"

#include <commdlg.h>

#include <vector>

namespace API {

namespace {

// Room for the longest path the system accepts.
constexpr size_t kFileNameRoom = 32768;

// Trims spaces only, not tabs. For "  a b " first is 2 and the last other character is at 4, so 4
// - 2 + 1 = 3 characters remain: "a b".
std::wstring WithoutOuterSpaces(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// A dialog record with its filter, title, folder and file-name buffer; the
// texts live as long as the record.
struct DialogRecord {
    DialogRecord(HWND owner, const std::wstring& filter, const std::wstring& title,
                 const std::wstring& initialDir)
        : filterList(DialogFilter(filter)), titleText(title), folder(initialDir),
          fileName(kFileNameRoom, L'\0') {
        record.lStructSize = sizeof(record);
        record.hwndOwner = owner;
        record.hInstance = GetModuleHandleW(nullptr);
        // The pointers lead into this object's own members, so none of these may be changed in
        // size or replaced while a dialog uses the record.
        record.lpstrFilter = filterList.c_str();
        record.lpstrFile = fileName.data();
        record.nMaxFile = static_cast<DWORD>(fileName.size());
        record.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        record.lpstrTitle = titleText.c_str();
    }
    // A copy's record would still point into the strings of the object it was copied from.
    DialogRecord(const DialogRecord&) = delete;
    DialogRecord& operator=(const DialogRecord&) = delete;

    std::wstring ChosenFile() const { return WithoutOuterSpaces(fileName.data()); }

    std::wstring filterList;
    std::wstring titleText;
    std::wstring folder;
    std::vector<wchar_t> fileName;
    OPENFILENAMEW record{};
};

}  // namespace

// The tick count is unsigned; as an int32_t it turns negative after about 24.9 days of uptime.
tessivane::CounterSource PerformanceCounterSource() {
    return tessivane::CounterSource{
        [](int64_t& frequency) {
            LARGE_INTEGER counts{};
            if (!QueryPerformanceFrequency(&counts)) return false;
            frequency = counts.QuadPart;
            return true;
        },
        [] {
            LARGE_INTEGER counter{};
            QueryPerformanceCounter(&counter);
            return int64_t{counter.QuadPart};
        },
        [] { return static_cast<int32_t>(GetTickCount()); },
    };
}

// "A|*.a" becomes A, NUL, *.a, NUL, and the string's terminator adds the second closing NUL.
std::wstring DialogFilter(const std::wstring& filter) {
    std::wstring list = filter;
    for (wchar_t& character : list) {
        if (character == L'|') character = L'\0';
    }
    list.push_back(L'\0');  // with the string's own terminator: two NULs
    return list;
}

std::wstring ShowOpenDialog(HWND owner, const std::wstring& filter, const std::wstring& title,
                            const std::wstring& initialDir) {
    DialogRecord dialog(owner, filter, title, initialDir);
    dialog.record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Zero stands for a failed dialog as well as a cancelled one; both come out as an empty name.
    if (!GetOpenFileNameW(&dialog.record)) return std::wstring();
    return dialog.ChosenFile();
}

std::wstring ShowSaveDialog(HWND owner, const std::wstring& filter, const std::wstring& title,
                            const std::wstring& initialDir,
                            const std::function<bool(const std::wstring& name)>& confirmName) {
    DialogRecord dialog(owner, filter, title, initialDir);
    // The caller asks about overwriting, for the file that it will write.
    dialog.record.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // The same record serves each round, so its buffer brings a refused name back into the dialog.
    for (;;) {
        if (!GetSaveFileNameW(&dialog.record)) return std::wstring();
        const std::wstring name = dialog.ChosenFile();
        if (name.empty()) return std::wstring();
        if (confirmName(name)) return name;
    }
}

std::wstring DecimalSeparator() {
    wchar_t separator[LOCALE_NAME_MAX_LENGTH] = L".";
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                        LOCALE_NAME_MAX_LENGTH) == 0) {
        return L".";
    }
    return separator;
}

}  // namespace API

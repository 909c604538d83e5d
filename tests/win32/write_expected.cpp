// Writes what the window must show for the sample portrait: the picture as
// GDI+ decodes it, and the library's result for each level set given, each
// as a PNG file. Velumo.dll is bound from the program's folder as the window
// binds it.
// Usage: tessivane_write_expected SAMPLE OUTPUT_FOLDER SMOOTH,METHOD,WHITEN...
// writes OUTPUT_FOLDER\source.png and OUTPUT_FOLDER\result-S-M-W.png.
#include "cimage.h"
#include "velumo_binding.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

bool WriteResult(const Cimage& source, const std::wstring& levels, const std::wstring& folder) {
    int smooth = 0, method = 0, whiten = 0;
    if (swscanf(levels.c_str(), L"%d,%d,%d", &smooth, &method, &whiten) != 3) return false;
    const std::unique_ptr<Cimage> result = source.Clone();
    Raster in{source.Width(), source.Height(), source.Stride(), 3, DepthU8, source.Pointer(), 0};
    Raster out = in;
    out.data = result->Pointer();
    if (velumo_binding::Velumo()(&in, &out, smooth, method, whiten) != StatusOk) return false;
    const std::wstring name = L"\\result-" + std::to_wstring(smooth) + L"-" +
                              std::to_wstring(method) + L"-" + std::to_wstring(whiten) + L".png";
    return result->SavePictureToFile(folder + name);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: %ls SAMPLE OUTPUT_FOLDER SMOOTH,METHOD,WHITEN...\n", argv[0]);
        return 2;
    }
    Cimage source;
    source.LoadPictureFromFile(argv[1]);
    if (source.handle() == nullptr || !source.SavePictureToFile(std::wstring(argv[2]) + L"\\source.png")) {
        std::fwprintf(stderr, L"cannot decode %ls or write %ls\n", argv[1], argv[2]);
        return 1;
    }
    try {
        for (int i = 3; i < argc; ++i) {
            if (!WriteResult(source, argv[i], argv[2])) {
                std::fwprintf(stderr, L"cannot write the result for %ls\n", argv[i]);
                return 1;
            }
        }
    } catch (const velumo_binding::BindingError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

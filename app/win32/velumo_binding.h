// The program reaches the retouching library by file name: it loads
// Velumo.dll from its own folder at the first call, resolves the function
// Velumo by name and keeps both until the program ends.
#pragma once

#include "velumo.h"

#include <stdexcept>
#include <string>

namespace velumo_binding {

using VelumoFunction = Status(VELUMO_CALL*)(const Raster* source, Raster* destination,
                                            int32_t smoothLevel, int32_t whitenMethod,
                                            int32_t whitenLevel);

// The library or its function could not be found; the message is UTF-8.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The full path of Velumo.dll in the folder of the program.
std::wstring LibraryPath();

// The bound function. Loads the library on first use; throws BindingError,
// each time it is asked, while the library or its function cannot be found.
VelumoFunction Velumo();

}  // namespace velumo_binding

// The program reaches the retouching library by file name: it loads
// Velumo.dll from its own folder at the first call, resolves the function
// Velumo by name and keeps both until the program ends.
#pragma once

#include "library_binding.h"

#include <string>

namespace velumo_binding {

// The full path of Velumo.dll in the folder of the program.
std::wstring LibraryPath();

// The bound function. Loads the library on first use; throws BindingError,
// each time it is asked, while the library or its function cannot be found.
VelumoFunction Velumo();

}  // namespace velumo_binding

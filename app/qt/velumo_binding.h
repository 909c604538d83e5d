// The program reaches the retouching library by file name: at the first
// call it loads the library from its own folder, or, when none is there, by
// its versioned file name through the system loader's search path (an
// installed copy); it resolves the function Velumo by name and keeps both
// until the program ends.
#pragma once

#include "library_binding.h"

#include <QString>

namespace velumo_binding {

// The full path of the library file that is looked for first: the
// platform's name for it in the folder of the program.
QString LibraryPath();

// The bound function. Loads the library on first use; throws BindingError,
// each time it is asked, while the library or its function cannot be found.
VelumoFunction Velumo();

}  // namespace velumo_binding

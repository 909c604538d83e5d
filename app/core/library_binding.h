// What every shell's binding to the retouching library hands out: the type
// of the function it resolves by name, and the error it throws when the
// library or its function cannot be found.
#pragma once

#include "velumo.h"

#include <stdexcept>

namespace velumo_binding {

using VelumoFunction = Status(VELUMO_CALL*)(const Raster* source, Raster* destination,
                                            int32_t smoothLevel, int32_t whitenMethod,
                                            int32_t whitenLevel);

// The library or its function could not be found; the message is UTF-8.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace velumo_binding

// Bytes shown as text: one escaping for the JSON records and for every line
// meant for a person, so a name reads the same in both and none of its
// control characters reaches a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace batch {

// The length of the UTF-8 sequence that starts at text[at], or 0 when the
// bytes there are not valid UTF-8.
std::size_t Utf8Length(const std::string& text, std::size_t at);

// text as the inside of a JSON string, all of it printable: a quote or a
// backslash gets a backslash before it, control characters (below U+0020,
// U+007F and U+0080 to U+009F) become \u0000 to \u009f, and each byte that
// is not part of valid UTF-8 becomes one of \udc80 to \udcff, so that the
// exact bytes can be recovered.
std::string Escaped(const std::string& text);

}  // namespace batch

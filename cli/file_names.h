// File names are bytes. Where the command line carries them in a QString,
// each byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80 + byte, so the exact bytes come back when the name is used.
#pragma once

#include <QString>

#include <string>

namespace cli {

// The length of the UTF-8 sequence that starts at text[at], or 0 when the
// bytes there are not valid UTF-8.
std::size_t Utf8Length(const std::string& text, std::size_t at);

// An argument or a name as the system gives it.
QString NameFromBytes(const std::string& bytes);

// The bytes that NameFromBytes made the name from; other text as UTF-8.
std::string BytesOfName(const QString& name);

// The folder part of a path ("." when it has none) and the name after the
// last slash.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The extension of a file name without the dot, or empty.
std::string ExtensionOf(const std::string& name);

// A path as the file system knows it: the canonical form of its folder,
// links resolved as far as it exists, followed by its own name. Two paths
// with one identity name one file.
std::string IdentityOf(const std::string& path);

}  // namespace cli

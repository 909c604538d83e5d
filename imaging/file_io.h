// Reading and writing whole files by their byte names, safely: only regular
// files are read or replaced, and a result is either whole or absent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imaging {

// Reads the whole regular file at path into bytes. Returns why it failed,
// e.g. "not a regular file" or "cannot read it: permission denied".
std::string ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes);

enum class WriteOutcome { Written, AlreadyThere, Failed };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    std::string reason;
};

// Writes bytes to a temporary file in path's folder and renames it to path.
// An existing regular file at path is replaced only when `replace` is set,
// and is otherwise left alone (AlreadyThere); anything else there, such as
// a symbolic link, a device or a pipe, is refused and nothing is written
// through it.
WriteResult WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, bool replace);

// Creates folder and its missing parents. Returns why it failed, or an
// empty string.
std::string CreateFolders(const std::string& folder);

// The reason of an errno value, in the style of the messages: "no space
// left on device".
std::string ReasonOf(int error);

}  // namespace imaging

// Reading and writing whole files by their byte names, safely: only regular
// files are read or replaced, and a result is either whole or absent.
#pragma once

#include <cstdint>
#include <functional>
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

// Writes bytes to a temporary file in path's folder, flushes it to disk and
// only then gives it the name path, so that neither a killed writer nor a
// power loss leaves a partial file under that name. An existing regular
// file at path is replaced only when `replace` is set, in one step, and is
// otherwise left alone (AlreadyThere); anything else there, such as a
// symbolic link, a device or a pipe, is refused and nothing is written
// through it. Nothing is left behind when writing fails.
WriteResult WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, bool replace);

// The pieces of a file in order, one per call; an empty piece ends it.
using ByteSource = std::function<std::span<const uint8_t>()>;

// Where a result is written before it is named: an unnamed file where the
// filesystem has them, else a named one that stays locked while written.
// Tests force the named one.
enum class TemporaryKind { UnnamedWherePossible, NamedAndLocked };

// WriteFileSafely with the file's bytes taken piece by piece from source.
WriteResult WriteFileSafely(const std::string& path, const ByteSource& source, bool replace,
                            TemporaryKind kind = TemporaryKind::UnnamedWherePossible);

// Writes the file's bytes into the open temporary file, where it may also
// seek (as muxers that write an index at the start do). Returns why it
// failed, or an empty string.
using FileWriter = std::function<std::string(int fd)>;

// WriteFileSafely with the file written by `write` through its descriptor;
// a failure of `write` is the result's reason, as it gave it.
WriteResult WriteFileSafely(const std::string& path, const FileWriter& write, bool replace,
                            TemporaryKind kind = TemporaryKind::UnnamedWherePossible);

// Removes from folder what writers that were killed or lost power left
// behind: regular files of the running user named as the named temporary
// files (.velumo- and six letters or digits) that no live writer holds
// locked. Anything else is left untouched. Returns the paths it removed,
// as folder + "/" + name.
std::vector<std::string> RemoveLeftovers(const std::string& folder);

// Creates folder and its missing parents. Returns why it failed, or an
// empty string.
std::string CreateFolders(const std::string& folder);

// The reason of an errno value, in the style of the messages: "no space
// left on device".
std::string ReasonOf(int error);

}  // namespace imaging

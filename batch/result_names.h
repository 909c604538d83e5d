// Paths as bytes, exactly as the file system names them, and the names that
// results get after their inputs.
#pragma once

#include "imaging/picture_format.h"

#include <string>

namespace batch {

// Why a path that holds a NUL byte is refused: the system ends the name
// there, so the file used would not be the file named.
inline constexpr const char* kNulByteReason = "the path holds a NUL byte, where the system would end it";

bool HoldsNulByte(const std::string& path);

// The folder part of a path ("." when it has none) and the name after the
// last slash.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The extension of a file name without the dot, or empty.
std::string ExtensionOf(const std::string& name);

// A path as the file system knows it: the canonical form of its folder,
// links resolved as far as it exists, followed by its own name. Two paths
// with one identity name one file. Throws std::invalid_argument for a path
// that holds a NUL byte.
std::string IdentityOf(const std::string& path);

// Where the result of an input goes: its name relative to the folder that
// it was found in (or to the base folder) below the output folder, with
// the extension of the result format in place of its own. Throws
// std::invalid_argument when either path holds a NUL byte.
std::string ResultPathOf(const std::string& outputFolder, const std::string& relative, imaging::Format format);

// Whether a file name's extension (any case) names a video container that
// velumo retouches clips in: mp4, m4v, mov, mkv, webm, avi, ts, mts, m2ts.
bool IsClipName(const std::string& name);

// Where the result of a clip goes: its name relative to the folder that it
// was found in (or to the base folder) below the output folder, in its own
// container. Throws std::invalid_argument when either path holds a NUL byte.
std::string ClipResultPathOf(const std::string& outputFolder, const std::string& relative);

}  // namespace batch

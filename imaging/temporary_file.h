// The file that a result is written into before it gets its name. Where the
// filesystem allows it is unnamed (O_TMPFILE), so a writer that dies leaves
// nothing behind. Elsewhere it is named .velumo-XXXXXX in the result's
// folder and locked (flock) for as long as it is open, so that a later run
// tells a leftover of a dead writer from the file of a live one.
#pragma once

#include "imaging/file_descriptor.h"
#include "imaging/file_io.h"

#include <string>
#include <string_view>

namespace imaging {

// Whether a name within a folder has the pattern of the named temporary
// files: ".velumo-" and six letters or digits.
bool IsTemporaryName(std::string_view name);

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Removes the name that the file still has, before the lock goes.
    ~TemporaryFile();

    // Creates the file in folder, open for writing. Returns 0 or the errno.
    int Create(const std::string& folder, TemporaryKind kind);
    int Get() const { return file_.Get(); }

    // Gives the finished file the name path; fails with EEXIST when the
    // name is taken. Returns 0 or the errno.
    int LinkAs(const std::string& path);
    // Moves the finished file to path, replacing a file there in one step.
    // Returns 0 or the errno.
    int RenameOver(const std::string& path);

private:
    int CreateUnnamed();
    int CreateNamed();
    int NameHidden();

    FileDescriptor file_;
    std::string folder_;
    // Empty while the file has no name in the folder.
    std::string name_;
};

}  // namespace imaging

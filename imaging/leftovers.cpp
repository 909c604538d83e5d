// The sweep of temporary files that dead writers left in a result folder.
#include "imaging/file_descriptor.h"
#include "imaging/file_io.h"
#include "imaging/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace imaging {

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A writer holds its file locked from its creation until its name is gone,
// so a file that can be locked here belongs to no live writer. Only a
// regular file of the running user is opened, and it is removed only while
// its name still holds the file that was locked.
bool RemoveIfAbandoned(int folder, const char* name) {
    struct stat before {};
    if (::fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(before.st_mode) || before.st_uid != ::geteuid()) return false;
    const FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.IsOpen() || ::fstat(file.Get(), &opened) != 0 || !SameFile(before, opened)) return false;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return false;
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(opened, now)) return false;
    return ::unlinkat(folder, name, 0) == 0;
}

}  // namespace

std::vector<std::string> RemoveLeftovers(const std::string& folder) {
    std::vector<std::string> removed;
    const std::unique_ptr<DIR, FolderCloser> entries(::opendir(folder.c_str()));
    if (!entries) return removed;
    while (const dirent* entry = ::readdir(entries.get())) {
        if (!IsTemporaryName(entry->d_name)) continue;
        if (RemoveIfAbandoned(::dirfd(entries.get()), entry->d_name)) removed.push_back(folder + "/" + entry->d_name);
    }
    return removed;
}

}  // namespace imaging

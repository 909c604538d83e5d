#include "imaging/temporary_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace imaging {

namespace {

constexpr std::string_view kPrefix = ".velumo-";
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names are tried until one is free; a folder full of them is a fault.
constexpr int kNameAttempts = 100;

std::string RandomTemporaryName() {
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandomLetters; ++i) {
        name += kLetters[arc4random_uniform(static_cast<uint32_t>(kLetters.size()))];
    }
    return name;
}

int LockWhole(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Whether path still names the open file fd.
bool Names(const std::string& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// An unnamed file gets its name through its descriptor's entry in /proc;
// without /proc it could only be named with a privilege that few have.
bool CanNameUnnamedFiles() {
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}

int LinkDescriptor(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
    return name.size() == kPrefix.size() + kRandomLetters && name.starts_with(kPrefix) &&
           std::all_of(name.begin() + kPrefix.size(), name.end(),
                       [](char c) { return kLetters.find(c) != std::string_view::npos; });
}

TemporaryFile::~TemporaryFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
}

int TemporaryFile::Create(const std::string& folder, TemporaryKind kind) {
    folder_ = folder;
    if (kind == TemporaryKind::UnnamedWherePossible && CanNameUnnamedFiles() && CreateUnnamed() == 0) return 0;
    return CreateNamed();
}

int TemporaryFile::CreateUnnamed() {
    file_ = FileDescriptor(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file_.IsOpen()) return errno;
    // Locked as a named one is, for the moment it may be named hidden.
    const int error = LockWhole(file_.Get());
    if (error != 0) file_ = FileDescriptor();
    return error;
}

int TemporaryFile::CreateNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = folder_ + "/" + RandomTemporaryName();
        FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.IsOpen() && errno == EEXIST) continue;
        if (!file.IsOpen()) return errno;
        if (const int error = LockWhole(file.Get()); error != 0) {
            ::unlink(name.c_str());
            return error;
        }
        // A sweep of leftovers can take the file between its creation and
        // its lock; then its name is gone and another is made.
        if (!Names(name, file.Get())) continue;
        file_ = std::move(file);
        name_ = name;
        return 0;
    }
    return EEXIST;
}

int TemporaryFile::NameHidden() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = folder_ + "/" + RandomTemporaryName();
        const int error = LinkDescriptor(file_.Get(), name);
        if (error == EEXIST) continue;
        if (error == 0) name_ = name;
        return error;
    }
    return EEXIST;
}

int TemporaryFile::LinkAs(const std::string& path) {
    if (name_.empty()) return LinkDescriptor(file_.Get(), path);
    return ::link(name_.c_str(), path.c_str()) == 0 ? 0 : errno;
}

int TemporaryFile::RenameOver(const std::string& path) {
    // rename() takes names only, so an unnamed file is first named hidden.
    if (name_.empty()) {
        if (const int error = NameHidden(); error != 0) return error;
    }
    if (::rename(name_.c_str(), path.c_str()) != 0) return errno;
    name_.clear();
    return 0;
}

}  // namespace imaging

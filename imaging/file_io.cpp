#include "imaging/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace imaging {

std::string ReasonOf(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now, returning the errno of a failed close or 0.
    int Close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

bool ReadAll(int fd, std::vector<uint8_t>& bytes, std::size_t expected) {
    bytes.resize(expected);
    std::size_t at = 0;
    while (true) {
        if (at == bytes.size()) bytes.resize(bytes.size() + (bytes.size() >> 1) + 4096);
        const ssize_t count = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) break;
        at += static_cast<std::size_t>(count);
    }
    bytes.resize(at);
    return true;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when nothing is at path or a regular file is; else what is there.
std::string NotARegularFile(const std::string& path, bool& exists) {
    struct stat status {};
    exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists || S_ISREG(status.st_mode)) return {};
    if (S_ISLNK(status.st_mode)) return "is a symbolic link; nothing is written through it";
    if (S_ISDIR(status.st_mode)) return "is a folder";
    return "is a device, pipe or socket, not a regular file";
}

// The process's umask, read once: reading it means setting it, which must
// not race with files that other threads create.
mode_t CreationMask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

// Moves the finished temporary file to path, without replacing anything
// that appeared there meanwhile when replace is not set.
WriteResult Publish(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) {
        if (::rename(temporary.c_str(), path.c_str()) == 0) return {WriteOutcome::Written, {}};
        return {WriteOutcome::Failed, ReasonOf(errno)};
    }
    // A hard link fails, as one step, when the name is taken.
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return {WriteOutcome::Written, {}};
    }
    if (errno == EEXIST) return {WriteOutcome::AlreadyThere, {}};
    return {WriteOutcome::Failed, ReasonOf(errno)};
}

}  // namespace

std::string ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
    // Opening without blocking keeps a named pipe from waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return "cannot open it: " + ReasonOf(errno);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) return "cannot read it: " + ReasonOf(errno);
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (!ReadAll(file.Get(), bytes, static_cast<std::size_t>(status.st_size))) {
        return "cannot read it: " + ReasonOf(errno);
    }
    return {};
}

WriteResult WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes, bool replace) {
    bool exists = false;
    const std::string refused = NotARegularFile(path, exists);
    if (!refused.empty()) return {WriteOutcome::Failed, refused};
    if (exists && !replace) return {WriteOutcome::AlreadyThere, {}};

    std::string temporary = FolderOf(path) + "/.velumo-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0) return {WriteOutcome::Failed, ReasonOf(errno)};
    ::fchmod(file.Get(), 0666 & ~CreationMask());
    const bool written = WriteAll(file.Get(), bytes);
    const int writeError = written ? 0 : errno;
    const int closeError = file.Close();
    if (!written || closeError != 0) {
        ::unlink(temporary.c_str());
        return {WriteOutcome::Failed, ReasonOf(written ? closeError : writeError)};
    }
    // Checked again just before the rename, which replaces a name and never
    // writes through it.
    const std::string appeared = NotARegularFile(path, exists);
    WriteResult result = appeared.empty() ? Publish(temporary, path, replace)
                                          : WriteResult{WriteOutcome::Failed, appeared};
    if (result.outcome != WriteOutcome::Written) ::unlink(temporary.c_str());
    return result;
}

namespace {

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir, with an existing folder counting as made.
int MakeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return errno;
    return IsFolder(folder) ? 0 : ENOTDIR;
}

}  // namespace

std::string CreateFolders(const std::string& folder) {
    if (folder.empty() || folder == "." || folder == "/") return {};
    int error = MakeFolder(folder);
    if (error == ENOENT && FolderOf(folder) != folder) {
        const std::string failure = CreateFolders(FolderOf(folder));
        if (!failure.empty()) return failure;
        error = MakeFolder(folder);
    }
    return error == 0 ? std::string() : ReasonOf(error);
}

}  // namespace imaging

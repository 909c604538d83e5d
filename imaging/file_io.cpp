#include "imaging/file_io.h"

#include "imaging/file_descriptor.h"
#include "imaging/temporary_file.h"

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

// Writes every piece of source. Returns why it failed, or an empty string.
std::string WritePieces(int fd, const ByteSource& source) {
    for (std::span<const uint8_t> piece = source(); !piece.empty(); piece = source()) {
        if (!WriteAll(fd, piece)) return ReasonOf(errno);
    }
    return {};
}

// Flushes a folder's entries to disk, so that a name just given survives a
// power loss. Filesystems that cannot flush a folder say EINVAL.
int FlushFolder(const std::string& folder) {
    const FileDescriptor entries(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries.IsOpen()) return errno;
    return ::fsync(entries.Get()) == 0 || errno == EINVAL ? 0 : errno;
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

// Names the finished file at path. Without replace a file that appeared
// there meanwhile is kept: a hard link fails, as one step, when the name
// is taken.
WriteResult Publish(TemporaryFile& temporary, const std::string& path, bool replace) {
    const int error = replace ? temporary.RenameOver(path) : temporary.LinkAs(path);
    if (error == 0) return {WriteOutcome::Written, {}};
    if (error == EEXIST && !replace) return {WriteOutcome::AlreadyThere, {}};
    return {WriteOutcome::Failed, ReasonOf(error)};
}

}  // namespace

std::string ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
    // Opening without blocking keeps a named pipe from waiting for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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
    bool given = false;
    return WriteFileSafely(path, [&] { return std::exchange(given, true) ? std::span<const uint8_t>() : bytes; },
                           replace);
}

WriteResult WriteFileSafely(const std::string& path, const ByteSource& source, bool replace, TemporaryKind kind) {
    return WriteFileSafely(path, FileWriter([&source](int fd) { return WritePieces(fd, source); }), replace, kind);
}

WriteResult WriteFileSafely(const std::string& path, const FileWriter& write, bool replace, TemporaryKind kind) {
    bool exists = false;
    const std::string refused = NotARegularFile(path, exists);
    if (!refused.empty()) return {WriteOutcome::Failed, refused};
    if (exists && !replace) return {WriteOutcome::AlreadyThere, {}};

    const std::string folder = FolderOf(path);
    TemporaryFile temporary;
    if (const int error = temporary.Create(folder, kind); error != 0) return {WriteOutcome::Failed, ReasonOf(error)};
    if (const std::string failure = write(temporary.Get()); !failure.empty()) return {WriteOutcome::Failed, failure};
    if (::fsync(temporary.Get()) != 0) return {WriteOutcome::Failed, ReasonOf(errno)};
    // Checked again just before naming, which replaces a name and never
    // writes through it.
    const std::string appeared = NotARegularFile(path, exists);
    if (!appeared.empty()) return {WriteOutcome::Failed, appeared};
    const WriteResult result = Publish(temporary, path, replace);
    if (result.outcome != WriteOutcome::Written) return result;
    // The file is whole under its name by now; only the name's durability
    // is in doubt.
    if (const int error = FlushFolder(folder); error != 0) {
        return {WriteOutcome::Failed, "written, but its folder was not flushed to disk: " + ReasonOf(error)};
    }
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

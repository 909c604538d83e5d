// What a writer of results, and the command line that uses it, leave in the
// result's folder when killed halfway, stopped by a file-size limit or let
// go on, and what the sweep of leftovers takes from that folder and what it
// never touches.
#include "camera_files.h"
#include "imaging/file_io.h"
#include "imaging/picture_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using imaging::TemporaryKind;
using imaging::WriteOutcome;
using imaging_test::ReadFile;
using imaging_test::TemporaryFolder;
using imaging_test::WriteFile;

constexpr const char* kResult = "result.png";

std::vector<uint8_t> Content(std::size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool IsLeftoverName(const std::string& name) { return name.rfind(".velumo-", 0) == 0; }

std::vector<std::string> LeftoversIn(const TemporaryFolder& folder) {
    std::vector<std::string> names = folder.Names();
    std::erase_if(names, [](const std::string& name) { return !IsLeftoverName(name); });
    return names;
}

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        CloseReading();
        CloseWriting();
    }
    int Reading() const { return ends_[0]; }
    int Writing() const { return ends_[1]; }
    void CloseReading() { Close(ends_[0]); }
    void CloseWriting() { Close(ends_[1]); }

private:
    static void Close(int& end) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    int ends_[2] = {-1, -1};
};

// Runs body in a child process, which ends with body's exit status; returns
// the child's wait status.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// A writer in a child process that stops halfway through its file, its
// first half written, until it is let go on or killed.
class HeldWriter {
public:
    HeldWriter(const std::string& path, bool replace, TemporaryKind kind, const std::vector<uint8_t>& content) {
        child_ = ::fork();
        if (child_ == 0) {
            halfway_.CloseReading();
            hold_.CloseWriting();
            ::_exit(WriteHeld(path, replace, kind, content));
        }
        halfway_.CloseWriting();
        hold_.CloseReading();
        char byte = 0;
        reachedHalfway_ = ::read(halfway_.Reading(), &byte, 1) == 1;
    }
    ~HeldWriter() {
        if (child_ > 0) Kill();
    }
    bool ReachedHalfway() const { return reachedHalfway_; }
    void Kill() {
        ::kill(child_, SIGKILL);
        Wait();
    }
    // Lets it write the rest; returns whether it wrote the result.
    bool LetGoOn() {
        hold_.CloseWriting();
        const int status = Wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int WriteHeld(const std::string& path, bool replace, TemporaryKind kind, const std::vector<uint8_t>& content) {
        const std::span<const uint8_t> bytes(content);
        const std::size_t half = bytes.size() / 2;
        int piece = 0;
        const imaging::ByteSource source = [&]() -> std::span<const uint8_t> {
            switch (piece++) {
                case 0: return bytes.first(half);
                case 1: {
                    char byte = 0;
                    if (::write(halfway_.Writing(), &byte, 1) != 1) return {};
                    // Returns once the test closes its end.
                    while (::read(hold_.Reading(), &byte, 1) > 0) {
                    }
                    return bytes.subspan(half);
                }
                default: return {};
            }
        };
        return imaging::WriteFileSafely(path, source, replace, kind).outcome == WriteOutcome::Written ? 0 : 1;
    }

    int Wait() {
        int status = 0;
        ::waitpid(std::exchange(child_, -1), &status, 0);
        return status;
    }

    Pipe halfway_;
    Pipe hold_;
    pid_t child_ = -1;
    bool reachedHalfway_ = false;
};

struct WriterCase {
    const char* name;
    TemporaryKind kind;
    bool replace;
};

class HeldWrite : public testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override {
        if (GetParam().replace) WriteFile(path_, old_);
    }
    // What is at the result's name: the old result, or nothing.
    void ExpectOldResult() const {
        if (GetParam().replace) {
            EXPECT_EQ(ReadFile(path_), old_);
        } else {
            EXPECT_FALSE(Exists(path_));
        }
    }
    bool Named() const { return GetParam().kind == TemporaryKind::NamedAndLocked; }

    TemporaryFolder folder_;
    const std::string path_ = folder_.Path(kResult);
    const std::vector<uint8_t> old_ = Content(100'000, 1);
    const std::vector<uint8_t> fresh_ = Content(3'000'000, 2);
};

TEST_P(HeldWrite, KilledHalfwayLeavesTheOldResultAndOnlyAnUnlockedLeftoverThatTheSweepRemoves) {
    HeldWriter writer(path_, GetParam().replace, GetParam().kind, fresh_);
    ASSERT_TRUE(writer.ReachedHalfway());
    ExpectOldResult();
    const std::vector<std::string> held = LeftoversIn(folder_);
    // An unnamed file is invisible; a named one is locked, so the sweep
    // leaves it to its live writer.
    EXPECT_EQ(held.size(), Named() ? 1u : 0u);
    EXPECT_EQ(imaging::RemoveLeftovers(folder_.Root()), std::vector<std::string>{});
    EXPECT_EQ(LeftoversIn(folder_), held);

    writer.Kill();
    ExpectOldResult();
    EXPECT_EQ(LeftoversIn(folder_), held);
    std::vector<std::string> removed;
    for (const std::string& name : held) removed.push_back(folder_.Root() + "/" + name);
    EXPECT_EQ(imaging::RemoveLeftovers(folder_.Root()), removed);
    ExpectOldResult();
    EXPECT_EQ(LeftoversIn(folder_), std::vector<std::string>{});
}

TEST_P(HeldWrite, LetGoOnGivesTheWholeNewResultAndNothingElse) {
    HeldWriter writer(path_, GetParam().replace, GetParam().kind, fresh_);
    ASSERT_TRUE(writer.ReachedHalfway());
    ExpectOldResult();
    ASSERT_TRUE(writer.LetGoOn());
    EXPECT_EQ(ReadFile(path_), fresh_);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{kResult});
}

INSTANTIATE_TEST_SUITE_P(EveryWay, HeldWrite,
                         testing::Values(WriterCase{"unnamed_new", TemporaryKind::UnnamedWherePossible, false},
                                         WriterCase{"unnamed_replacing", TemporaryKind::UnnamedWherePossible, true},
                                         WriterCase{"named_new", TemporaryKind::NamedAndLocked, false},
                                         WriterCase{"named_replacing", TemporaryKind::NamedAndLocked, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    TemporaryKind kind;
    bool replace;
    // Ignored, the write fails with EFBIG; otherwise SIGXFSZ kills the writer.
    bool signalIgnored;
};

// A file-size limit (ulimit -f) stops the writer partway through a file.
TEST(FileSizeLimit, LeavesTheOldResultAndNoPartialFile) {
    const LimitCase cases[] = {
        {"unnamed, new, told", TemporaryKind::UnnamedWherePossible, false, true},
        {"unnamed, replacing, killed", TemporaryKind::UnnamedWherePossible, true, false},
        {"named, replacing, told", TemporaryKind::NamedAndLocked, true, true},
        {"named, new, killed", TemporaryKind::NamedAndLocked, false, false},
    };
    const std::vector<uint8_t> old = Content(10'000, 1);
    const std::vector<uint8_t> fresh = Content(1'000'000, 2);
    for (const LimitCase& limit : cases) {
        TemporaryFolder folder;
        const std::string path = folder.Path(kResult);
        if (limit.replace) WriteFile(path, old);
        Pipe reason;
        const int status = InChild([&] {
            const rlimit size{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::signal(SIGXFSZ, limit.signalIgnored ? SIG_IGN : SIG_DFL);
            bool given = false;
            const imaging::WriteResult result = imaging::WriteFileSafely(
                path, [&] { return std::exchange(given, true) ? std::span<const uint8_t>() : std::span(fresh); },
                limit.replace, limit.kind);
            const ssize_t told = ::write(reason.Writing(), result.reason.data(), result.reason.size());
            return result.outcome == WriteOutcome::Failed && told >= 0 ? 0 : 1;
        });
        reason.CloseWriting();
        if (limit.signalIgnored) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << limit.name;
            char text[100] = {};
            EXPECT_GT(::read(reason.Reading(), text, sizeof text - 1), 0);
            EXPECT_STREQ(text, "file too large") << limit.name;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << limit.name;
        }
        if (limit.replace) {
            EXPECT_EQ(ReadFile(path), old) << limit.name;
        } else {
            EXPECT_FALSE(Exists(path)) << limit.name;
        }
        // Only a named file of a writer that was killed stays, for the sweep.
        const bool leftover = limit.kind == TemporaryKind::NamedAndLocked && !limit.signalIgnored;
        EXPECT_EQ(imaging::RemoveLeftovers(folder.Root()).size(), leftover ? 1u : 0u) << limit.name;
        EXPECT_EQ(LeftoversIn(folder), std::vector<std::string>{}) << limit.name;
    }
}

// A noisy picture as an uncompressed TIFF file, whose PNG result is some
// hundred KiB.
void WriteNoisyPicture(const std::string& path) {
    imaging::Workspace workspace;
    imaging::Picture picture;
    ASSERT_TRUE(imaging::Allocate(picture, workspace.decoded, 512, 384));
    uint32_t state = 12345;
    for (int y = 0; y < picture.height; ++y) {
        for (std::size_t i = 0; i < picture.stride; ++i) {
            state = state * 1103515245 + 12345;
            picture.Row(y)[i] = static_cast<uint8_t>(state >> 24);
        }
    }
    ASSERT_EQ(imaging::EncodePicture(picture, imaging::Format::Tiff, {.compression = 0}, workspace), "");
    WriteFile(path, workspace.encoded);
}

struct ProgramRun {
    int status = 0;
    std::string errors;
};

// Runs the velumo program with arguments, after setUp in its process.
ProgramRun RunVelumo(const std::vector<std::string>& arguments, const std::function<void()>& setUp = [] {}) {
    std::vector<char*> argv{const_cast<char*>("velumo")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Pipe errors;
    const pid_t child = ::fork();
    if (child == 0) {
        setUp();
        ::dup2(errors.Writing(), STDERR_FILENO);
        ::execv(VELUMO_PROGRAM, argv.data());
        ::_exit(127);
    }
    errors.CloseWriting();
    ProgramRun run;
    char text[4096];
    for (ssize_t count; (count = ::read(errors.Reading(), text, sizeof text)) > 0;) run.errors.append(text, count);
    ::waitpid(child, &run.status, 0);
    return run;
}

// Under ulimit -f the command line ignores SIGXFSZ whatever it inherits:
// each picture whose result passes the limit fails as "file too large",
// the batch goes on to the next, and nothing is left in the result folder.
TEST(CommandLine, UnderAFileSizeLimitFailsEachPictureAndLeavesNoPartialResult) {
    for (const bool inheritedIgnored : {false, true}) {
        const char* inherited = inheritedIgnored ? "SIGXFSZ ignored" : "SIGXFSZ by default";
        TemporaryFolder inputs;
        TemporaryFolder results;
        WriteNoisyPicture(inputs.Path("first.tif"));
        WriteNoisyPicture(inputs.Path("second.tif"));
        const ProgramRun run =
            RunVelumo({"-q", inputs.Path("first.tif"), inputs.Path("second.tif"), "-o", results.Root()}, [&] {
                const rlimit size{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &size);
                ::signal(SIGXFSZ, inheritedIgnored ? SIG_IGN : SIG_DFL);
            });
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << inherited << ": " << run.errors;
        for (const char* input : {"first.tif", "second.tif"}) {
            const std::string failure = inputs.Path(input) + ": ";
            const std::size_t line = run.errors.find(failure);
            ASSERT_NE(line, std::string::npos) << inherited << ": " << run.errors;
            const std::string reason = run.errors.substr(line, run.errors.find('\n', line) - line);
            EXPECT_NE(reason.find("file too large"), std::string::npos) << inherited << ": " << reason;
        }
        EXPECT_EQ(results.Names(), std::vector<std::string>{}) << inherited;
    }
}

// A run removes what a stopped run left among its results and says so, the
// folder's name escaped; a file that a live writer holds locked stays.
TEST(CommandLine, RemovesAndTellsWhatAStoppedRunLeftAmongItsResults) {
    TemporaryFolder inputs;
    TemporaryFolder results;
    WriteNoisyPicture(inputs.Path("noise.tif"));
    const std::string folder = results.Path("out\nline");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    WriteFile(folder + "/.velumo-Ab3xZ9", Content(10, 4));
    const std::string held = folder + "/.velumo-Locked";
    WriteFile(held, Content(10, 4));
    const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    const ProgramRun run = RunVelumo({inputs.Path("noise.tif"), "-o", folder + "/noise.png"});
    ::close(lock);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
    const std::string told = "velumo: removed " + results.Path("out\\u000aline/.velumo-Ab3xZ9") +
                             ", left by a run that was stopped\n";
    EXPECT_NE(run.errors.find(told), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find(".velumo-Locked"), std::string::npos) << run.errors;
    EXPECT_EQ(imaging_test::NamesIn(folder), (std::vector<std::string>{".velumo-Locked", "noise.png"}));
}

enum class Entry { File, LockedFile, Link, Folder, Pipe };

struct SweepCase {
    const char* name;
    Entry entry;
    bool removed;
};

TEST(Leftovers, OnlyUnlockedRegularFilesOfThePatternAreRemoved) {
    const SweepCase cases[] = {
        {".velumo-Ab3xZ9", Entry::File, true},
        {".velumo-000000", Entry::File, true},
        {".velumo-Locked", Entry::LockedFile, false},
        {".velumo-Ab3xZ", Entry::File, false},
        {".velumo-Ab3xZ90", Entry::File, false},
        {".velumo-Ab3-Z9", Entry::File, false},
        {".velumo-Ab3xZ9.png", Entry::File, false},
        {"velumo-Ab3xZ9", Entry::File, false},
        {"x.velumo-Ab3xZ9", Entry::File, false},
        {".velumo-AsLink", Entry::Link, false},
        {".velumo-Folder", Entry::Folder, false},
        {".velumo-APipe0", Entry::Pipe, false},
    };
    TemporaryFolder folder;
    const std::string target = folder.Path("target.png");
    WriteFile(target, Content(10, 3));
    std::vector<int> locks;
    std::vector<std::string> removed;
    std::vector<std::string> kept{"target.png"};
    for (const SweepCase& sweep : cases) {
        const std::string path = folder.Path(sweep.name);
        switch (sweep.entry) {
            case Entry::File: WriteFile(path, Content(10, 4)); break;
            case Entry::LockedFile:
                WriteFile(path, Content(10, 4));
                locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
                break;
            case Entry::Link: ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); break;
            case Entry::Folder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
            case Entry::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        }
        (sweep.removed ? removed : kept).push_back(sweep.name);
    }
    std::vector<std::string> told = imaging::RemoveLeftovers(folder.Root());
    std::sort(told.begin(), told.end());
    std::vector<std::string> removedPaths;
    for (const std::string& name : removed) removedPaths.push_back(folder.Path(name));
    std::sort(removedPaths.begin(), removedPaths.end());
    EXPECT_EQ(told, removedPaths);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Names(), kept);
    EXPECT_EQ(ReadFile(target), Content(10, 3));

    // Once its writer is gone, the locked one is a leftover too.
    for (const int lock : locks) ::close(lock);
    EXPECT_EQ(imaging::RemoveLeftovers(folder.Root()), std::vector<std::string>{folder.Path(".velumo-Locked")});
}

}  // namespace

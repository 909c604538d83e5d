// What velumo promises where photographers and hostile users push it: only
// regular files are replaced, nothing is written through a link, results
// are told apart by the folder they really land in, names are bytes, earlier
// results are not inputs, no wait without end when threads or memory run
// out, one clear line per failure, and clashes decided after reading.
#include "app_test_main.h"
#include "cli_test_support.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

namespace {

using cli_test::FilesUnder;
using cli_test::RunVelumo;

// Puts velumo into awkward surroundings, such as links, pipes, damaged pictures, tight process,
// memory and disk limits, and then checks the exit code, the error lines and what is left on disk.
// Each test starts from a new temporary folder with empty "in" and "out" folders, and usually
// places its inputs with Picture or WriteFile before running the program. Tests that need root, or
// that a sanitizer rules out, skip themselves. The last two call the CPU counting functions
// directly instead of starting velumo.
bool IsSymbolicLink(const QString& path) { return QFileInfo(path).isSymLink(); }

// Expected messages are built with this so that paths have the platform's separators; on Linux the
// path comes back unchanged.
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// A progressive JPEG followed by `scans` empty scans before its end marker.
QByteArray WithEmptyScans(int scans) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(app_test::Pattern(256, 256));
    // The length is passed explicitly because the data contains zero bytes; without it the array
    // would end at the first one.
    const QByteArray emptyScan("\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00", 10);
    // The end marker is the last two bytes, so inserting at size - 2 keeps it at the end of the
    // file.
    return bytes.insert(bytes.size() - 2, emptyScan.repeated(scans));
}

bool CanRunAsAnotherUser() {
    // Switching to another user takes root, and the tools are looked up at the same fixed paths
    // the test later runs.
    return geteuid() == 0 && QFileInfo::exists("/usr/bin/setpriv") && QFileInfo::exists("/usr/bin/prlimit");
}

}  // namespace

class CliPromisesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;

    QString Path(const QString& name) const { return folder_->filePath(name); }

    QString Picture(const QString& name, const char* format = "png") {
        const QString path = Path(name);
        // The size is relied on elsewhere: a result of 48 x 40 proves that it came from a picture
        // made here.
        cli_test::SavePicture(app_test::Pattern(48, 40), path, format);
        return path;
    }

private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        // Both folders exist from the start, so a test can place links, pipes or raw files in them
        // straight away.
        QDir().mkpath(Path(QStringLiteral("out")));
        QDir().mkpath(Path(QStringLiteral("in")));
    }

    // Beyond the system's limit of links followed, existence checks see
    // nothing there; the result is still never written through the chain.
    void aLinkChainToAnInputIsNeverWrittenThrough() {
        const QString input = Picture(QStringLiteral("in/a.png"));
        const QByteArray original = cli_test::BytesOf(input);
        QString target = input;
        // link-0 points to the input, each later link to the one before it, and out/a.png to
        // link-49. That makes 51 links, more than the 40 Linux follows, so resolving the path
        // fails although the input exists.
        for (int i = 0; i < 50; ++i) {
            const QString link = Path(QStringLiteral("out/link-%1").arg(i));
            QVERIFY(QFile::link(target, link));
            target = link;
        }
        QVERIFY(QFile::link(target, Path(QStringLiteral("out/a.png"))));
        // The refusal has to be the same with --force, which permits replacing a result but not
        // writing through a link.
        for (const QStringList& force : {QStringList{}, QStringList{"--force"}}) {
            const cli_test::Outcome outcome = RunVelumo(QStringList{input, "-o", Path("out/")} + force);
            QCOMPARE(outcome.exitCode, 1);
            QVERIFY2(outcome.standardError.contains(Native(Path("out/a.png")) + " is a symbolic link"),
                     qPrintable(outcome.standardError));
            // Two things must survive: the input's bytes, and the link itself, which must not be
            // swapped for a regular file.
            QCOMPARE(cli_test::BytesOf(input), original);
            QVERIFY(IsSymbolicLink(Path(QStringLiteral("out/a.png"))));
        }
    }

    void forceReplacesOnlyRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a named pipe") << "pipe";
        QTest::newRow("a link to a picture outside the output folder") << "link";
        QTest::newRow("a link to a device") << "device link";
        QTest::newRow("a device") << "device";
    }
    void forceReplacesOnlyRegularFiles() {
        QFETCH(QString, kind);
        const QString input = Picture(QStringLiteral("in/a.png"));
        const QString result = Path(QStringLiteral("out/a.png"));
        const QString outside = Picture(QStringLiteral("elsewhere/keep.png"));
        // These bytes are compared after the run, because writing through the link would change a
        // picture outside the output folder.
        const QByteArray kept = cli_test::BytesOf(outside);
        const QByteArray name = QFile::encodeName(result);
        if (kind == "pipe") QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        if (kind == "link") QVERIFY(QFile::link(outside, result));
        if (kind == "device link") QVERIFY(QFile::link(QStringLiteral("/dev/null"), result));
        // The node is only attempted for its own row, since && stops at the first false operand.
        // Failure to create it skips the row instead of failing it.
        if (kind == "device" && ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            QSKIP("making a device node needs root");
        }
        const cli_test::Outcome outcome = RunVelumo({"--force", input, "-o", Path("out/")});
        QCOMPARE(outcome.exitCode, 1);
        // Filtering by the input's path and a colon leaves this picture's messages, and there must
        // be exactly one, whatever else is printed.
        const QStringList lines = cli_test::LinesOf(outcome.standardError).filter(Native(input) + ": ");
        QCOMPARE(lines.size(), 1);
        // Either wording will do, as the four rows cover both links and objects that are not
        // files.
        QVERIFY2(lines.first().contains(QStringLiteral("nothing is written through it")) ||
                     lines.first().contains(QStringLiteral("not a regular file")),
                 qPrintable(lines.first()));
        QCOMPARE(cli_test::BytesOf(outside), kept);
        struct stat status {};
        // lstat looks at the link itself. stat would follow it to keep.png, a regular file, and
        // the check below would fail for the wrong reason.
        QCOMPARE(::lstat(name.constData(), &status), 0);
        QVERIFY(!S_ISREG(status.st_mode));
        // A refused result must not leave a file with .velumo- in its name in the output folder
        // either.
        QVERIFY(FilesUnder(Path(QStringLiteral("out"))).filter(QStringLiteral(".velumo-")).isEmpty());
    }

    // Two subfolders of the output that are links to one folder would put
    // two results into one file.
    void resultsAreToldApartByTheirRealFolder() {
        Picture(QStringLiteral("in/x/a.png"));
        Picture(QStringLiteral("in/y/a.png"));
        QDir().mkpath(Path(QStringLiteral("out/real")));
        // in/x/a.png would go to out/x/a.png and in/y/a.png to out/y/a.png. The paths differ as
        // text, yet both lead to out/real/a.png.
        QVERIFY(QFile::link(Path("out/real"), Path("out/x")));
        QVERIFY(QFile::link(Path("out/real"), Path("out/y")));
        const cli_test::Outcome outcome = RunVelumo({"-r", Path("in"), "-o", Path("out")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(QStringLiteral("is already the result of")),
                 qPrintable(outcome.standardError));
        // One picture wins and the other fails. Which one is left open, since only the counts and
        // the single file are checked.
        QCOMPARE(FilesUnder(Path(QStringLiteral("out/real"))), QStringList{"a.png"});
        QVERIFY(outcome.standardError.contains(QStringLiteral("1 retouched, 1 failed")));
    }

    void namesThatAreNotUtf8AreKeptAsBytes() {
        const QByteArray folder = QFile::encodeName(Path(QStringLiteral("in")));
        QDir().mkpath(Path(QStringLiteral("in")));
        // In UTF-8 the byte e9 must be followed by continuation bytes, and a dot is not one, so
        // the name is invalid. It is put together as a QByteArray because a QString would not
        // carry that byte through reliably.
        const QByteArray name = folder + "/caf\xe9.png";
        const QByteArray png = cli_test::BytesOf(Picture(QStringLiteral("source.png")));
        // The POSIX calls take the name as raw bytes, and O_EXCL makes sure the file is newly
        // created under exactly that name.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, png.constData(), std::size_t(png.size())), ssize_t(png.size()));
        ::close(fd);

        // Here velumo finds the name by listing the folder, so the byte has to survive from the
        // listing to the result's name.
        const cli_test::Outcome fromFolder = RunVelumo({Path("in"), "-o", Path("out/folder")});
        QCOMPARE(fromFolder.exitCode, 0);
        const QByteArray result = QFile::encodeName(Path("out/folder")) + "/caf\xe9.png";
        QVERIFY(::access(result.constData(), F_OK) == 0);

        // Named on the command line, through a shell that passes the bytes.
        const cli_test::Outcome named = cli_test::RunProgram(
            "/bin/sh", {"-c", "\"$0\" \"$(printf 'in/caf\\351.png')\" -o out/named/", cli_test::VelumoProgram()},
            folder_->path());
        // QProcess arguments are QStrings, so the shell makes the byte itself: octal 351 is 3 x 64
        // + 5 x 8 + 1 = 233, or e9. The program path follows the script and so becomes $0, and the
        // relative paths start from the temporary folder.
        QVERIFY2(named.exitCode == 0, qPrintable(named.standardError));
        QVERIFY(::access(QFile::encodeName(Path("out/named")).append("/caf\xe9.png").constData(), F_OK) == 0);
    }

    // Retouching into the input folder again takes the first run's results
    // for what they are; a picture that only happens to be there stays an input.
    void resultsOfAnEarlierRunAreNotInputs() {
        Picture(QStringLiteral("in/a.jpg"), "jpeg");
        Picture(QStringLiteral("in/b.jpg"), "jpeg");
        // a.jpg has no a.png beside it at first, so its result is new. b.png is there before the
        // first run and must count as a picture of its own.
        Picture(QStringLiteral("in/b.png"));
        const QByteArray b = cli_test::BytesOf(Path("in/b.png"));
        for (int run = 0; run < 2; ++run) {
            const cli_test::Outcome outcome = RunVelumo({Path("in"), "-o", Path("in")});
            QCOMPARE(outcome.exitCode, 1);
            // b.png is its own result, and the result of b.jpg.
            const QStringList refused = cli_test::LinesOf(outcome.standardError).filter("would overwrite an input");
            // The count stays at two in the second run as well. If the a.png made by the first run
            // were taken as an input, a.jpg and a.png would be refused like the b pair, giving
            // four.
            QCOMPARE(refused.size(), 2);
            QVERIFY(refused[0].startsWith(Native(Path("in/b.jpg")) + ": "));
            QVERIFY(refused[1].startsWith(Native(Path("in/b.png")) + ": "));
            // The first run makes a.png; the second finds it there and skips a.jpg.
            QCOMPARE(outcome.standardError.contains(QStringLiteral("in/a.jpg: skipped")), run == 1);
        }
        QCOMPARE(cli_test::BytesOf(Path("in/b.png")), b);
        // With a.jpg as the only input named, a.png is just an earlier result, and --force may
        // replace it.
        const cli_test::Outcome forced = RunVelumo({"--force", Path("in/a.jpg"), "-o", Path("in")});
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.standardError));
    }

    void noThreadToBeHadNeitherHangsNorAborts_data() {
        QTest::addColumn<QString>("jobs");
        // Even a single worker is tested, since starting one extra thread would already exceed the
        // limit.
        QTest::newRow("one worker") << "1";
        QTest::newRow("four workers") << "4";
    }
    void noThreadToBeHadNeitherHangsNorAborts() {
        QFETCH(QString, jobs);
        if (!CanRunAsAnotherUser()) QSKIP("needs root, setpriv and prlimit to run velumo as nobody with one process");
        const QString input = Picture(QStringLiteral("in/a.png"));
        // QTemporaryDir gives access to its owner only. Without rights for others, the
        // unprivileged velumo could not reach its input or write its result, and the run would
        // fail for a reason unrelated to threads.
        QVERIFY(QFile::setPermissions(folder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                           QFileDevice::WriteOther | QFileDevice::ExeOther));
        QFile::setPermissions(Path("out"), QFile::permissions(folder_->path()));
        // The limit counts the user's processes and threads: velumo itself is
        // the only one. The leak checker, which needs a thread of its own at
        // the end, is left out under the sanitizers.
        const cli_test::Outcome outcome = cli_test::RunProgram(
            "/usr/bin/prlimit", {"--nproc=1", "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 cli_test::VelumoProgram(), "-j", jobs, input, "-o", Path("out/a.png")});
        // Each program in the command replaces itself with the next, so the limit set by prlimit
        // still holds when velumo starts as the other user. With -j 4 it must also finish the
        // picture on the one thread it has.
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.standardError));
        QVERIFY(!cli_test::Decoded(Path("out/a.png")).isNull());
    }

    void scansPerJpegAreBounded() {
        const QString input = Path(QStringLiteral("in/scans.jpg"));
        // 3000 scans of 10 bytes add only 30,000 bytes, so the file stays small while its scan
        // count is far above the limit of 100.
        app_test::WriteFile(input, WithEmptyScans(3000));
        const cli_test::Outcome outcome = RunVelumo({input, "-o", Path("out/scans.png")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(Native(input) + ": the JPEG has more than 100 scans"),
                 qPrintable(outcome.standardError));
    }

    void outOfMemoryIsCalledSo() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer's shadow memory does not fit under an address-space limit");
#endif
        // 8000 x 8000 pixels in a tiny 1-bit file, under a 300 MB address space.
        QImage large(8000, 8000, QImage::Format_Mono);
        // A new QImage holds undefined pixels. One uniform value makes the picture defined and
        // lets it compress to almost nothing; the 64 million pixels take 8 MB here, but a single
        // copy at three bytes each takes 192 MB.
        large.fill(0);
        const QString input = Path(QStringLiteral("in/large.png"));
        cli_test::SavePicture(large, input, "png");
        // The limit covers the whole address space, including the program and its libraries. One
        // worker keeps the outcome from depending on the number of CPUs.
        const cli_test::Outcome outcome = cli_test::RunProgram(
            "/usr/bin/prlimit", {"--as=300000000", cli_test::VelumoProgram(), "-j", "1", input, "-o", Path("out/large.png")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(Native(input) + ": not enough memory"), qPrintable(outcome.standardError));
    }

    void aFullDiskIsCalledSo() {
        if (geteuid() != 0) QSKIP("mounting a small file system needs root");
        const QString small = Path(QStringLiteral("small"));
        QDir().mkpath(small);
        // Root alone may not be enough, for example in a container, so a refused mount skips the
        // test.
        if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=16k") != 0) {
            QSKIP("this machine does not allow mounting a small file system");
        }
        // A failing check returns from the function at once; the guard unmounts in that case too.
        // It has to happen before the temporary folder is removed, because a mount point cannot be
        // deleted.
        const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(small).constData()); });
        QImage noise(200, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y) {
            // The mixed values compress badly, so the result of 200 x 200 pixels, 120,000 bytes
            // before compression, does not fit into 16 KB. Computing them instead of drawing
            // random numbers gives the same picture on every run.
            for (int x = 0; x < 200; ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 256, (x ^ y) % 256));
        }
        const QString input = Path(QStringLiteral("in/noise.png"));
        cli_test::SavePicture(noise, input, "png");
        const cli_test::Outcome outcome = RunVelumo({input, "-o", small + "/noise.png"});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(QStringLiteral("no space left on device")), qPrintable(outcome.standardError));
        // A write that runs out of space must leave nothing behind, neither a partial result nor a
        // temporary file.
        QCOMPARE(FilesUnder(small), QStringList{});
    }

    // Decoders' own warnings never reach the output: each line is a
    // picture's, starting with its path, or velumo's own.
    void failuresGetOneLineEachAndNoDecoderChatter() {
        const QByteArray png = cli_test::BytesOf(Picture(QStringLiteral("source.png")));
        QByteArray damaged = png;
        // XOR with a value other than zero is certain to change the byte, so the data no longer
        // matches the checksum stored in the PNG.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
        app_test::WriteFile(Path("in/damaged.png"), damaged);
        // A PNG closes with a 12-byte end chunk, so cutting 30 bytes also removes the 18 bytes
        // before it.
        app_test::WriteFile(Path("in/cut.png"), png.left(png.size() - 30));
        // A regular file in the path stops the folder from being created even for root, whom
        // missing permissions would not stop.
        app_test::WriteFile(Path("blocker"), "a file where a folder should be");
        const cli_test::Outcome outcome = RunVelumo({Path("in"), Path("source.png"), "-o", Path("blocker/out/")});
        QCOMPARE(outcome.exitCode, 1);
        const QStringList lines = cli_test::LinesOf(outcome.standardError);
        // Checking every line catches stray library output wherever it appears, not just beside
        // the expected failures.
        for (const QString& line : lines) {
            QVERIFY2(line.startsWith(Native(Path("in/"))) || line.startsWith(Native(Path("source.png: "))) ||
                         line.startsWith(QStringLiteral("velumo: ")),
                     qPrintable(line));
        }
        QCOMPARE(lines.filter(Native(Path("in/damaged.png: "))).size(), 1);
        QCOMPARE(lines.filter(Native(Path("in/cut.png: "))).size(), 1);
        // source.png is intact, so its one line has to come from the output folder that cannot be
        // made. The two broken files above also get one line each.
        const QStringList folder = lines.filter(Native(Path("source.png: ")));
        QCOMPARE(folder.size(), 1);
        QVERIFY2(folder.first().contains(QStringLiteral("cannot create the folder ") + Native(Path("blocker/out")) + ": not a directory"),
                 qPrintable(folder.first()));
    }

    // The system ends a name at a NUL byte, so a path that holds one would
    // read or write another file than the one it names: such a path from a
    // list is refused, and nothing is read or written for it.
    void aPathWithANulByteIsRefused_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("onto the input the name's first part names") << "in/a.jpg";
        QTest::newRow("into a folder") << "out";
    }
    void aPathWithANulByteIsRefused() {
        QFETCH(QString, output);
        const QByteArray input = cli_test::BytesOf(Picture(QStringLiteral("in/a.jpg"), "jpeg"));
        app_test::WriteFile(Path("list.txt"), QByteArray("in/a.jpg\0.png\n", 14));
        const cli_test::Outcome outcome =
            RunVelumo({"--files-from", "list.txt", "-o", output, "--force"}, folder_->path());
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(QStringLiteral("in/a.jpg\\u0000.png: the path holds a NUL byte")),
                 qPrintable(outcome.standardError));
        QCOMPARE(cli_test::BytesOf(Path("in/a.jpg")), input);
        QCOMPARE(FilesUnder(Path("in")), QStringList{"a.jpg"});
        QCOMPARE(FilesUnder(Path("out")), QStringList{});
    }

    // Control characters in a name would steer the terminal: every line
    // meant for a person shows them escaped as the report's JSON does,
    // while the report keeps the name as it is.
    void namesAreEscapedOnLinesForAPerson_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("terminal controls") << QByteArray("bad\x1b[2K\r.jpg") << "bad\\u001b[2K\\u000d.jpg";
        QTest::newRow("a line break") << QByteArray("two\nlines.jpg") << "two\\u000alines.jpg";
    }
    void namesAreEscapedOnLinesForAPerson() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QString input = Path("in/") + QString::fromUtf8(name);
        app_test::WriteFile(input, "not a picture");
        const QString result = Path("out/") + QString::fromUtf8(name).replace(".jpg", ".png");
        app_test::WriteFile(result, "an earlier result");
        const cli_test::Outcome failed = RunVelumo({Path("in"), "-o", Path("out"), "--force", "--report", Path("report.jsonl")});
        const cli_test::Outcome skipped = RunVelumo({Path("in"), "-o", Path("out")});
        for (const cli_test::Outcome& outcome : {failed, skipped}) {
            QVERIFY2(!outcome.standardError.contains(QChar('\x1b')) && !outcome.standardError.contains(QChar('\r')),
                     qPrintable(outcome.standardError));
            for (const QString& line : cli_test::LinesOf(outcome.standardError)) {
                QVERIFY2(line.startsWith(Native(Path("in/") + shown + ": ")) || line.startsWith(QStringLiteral("velumo: ")),
                         qPrintable(line));
            }
        }
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(skipped.standardError.contains(Native(Path("in/") + shown + ": skipped, " + Path("out/") +
                                                        shown.chopped(4) + ".png exists")),
                 qPrintable(skipped.standardError));
        QJsonParseError error{};
        const QJsonObject record = QJsonDocument::fromJson(cli_test::BytesOf(Path("report.jsonl")), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(record["input"].toString(), input);
        QCOMPARE(record["result"].toString(), result);
    }

    void aFolderWithoutPicturesFails_data() {
        QTest::addColumn<bool>("pictureInSubfolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("none anywhere") << false << QStringLiteral("no pictures in this folder\n");
        QTest::newRow("some in a subfolder")
            << true << QStringLiteral("no pictures in this folder, only in its subfolders: add --recursive (-r)");
    }

    void aFolderWithoutPicturesFails() {
        QFETCH(bool, pictureInSubfolder);
        QFETCH(QString, reason);
        app_test::WriteFile(Path("in/notes.txt"), "no picture here");
        if (pictureInSubfolder) Picture(QStringLiteral("in/day1/a.jpg"), "jpeg");
        const cli_test::Outcome outcome = RunVelumo({Path("in"), "-o", Path("out")});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(Native(Path("in")) + ": " + reason), qPrintable(outcome.standardError));
        if (!pictureInSubfolder) return;
        // With the option the same command takes the subfolder's picture.
        QCOMPARE(RunVelumo({"--recursive", Path("in"), "-o", Path("out")}).exitCode, 0);
        QCOMPARE(FilesUnder(Path(QStringLiteral("out"))), QStringList{"day1/a.png"});
    }

    void aGoodPictureGetsItsResultBesideAnUnreadableOne() {
        // By name, a.jpg and a.png both lead to out/a.png. The unreadable one must not claim that
        // result and shut out the good one.
        app_test::WriteFile(Path("in/a.jpg"), QByteArray(2000, '\x33'));
        Picture(QStringLiteral("in/a.png"));
        const cli_test::Outcome outcome = RunVelumo({Path("in"), "-o", Path("out")});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(FilesUnder(Path(QStringLiteral("out"))), QStringList{"a.png"});
        QCOMPARE(cli_test::Decoded(Path("out/a.png")).size(), QSize(48, 40));
        QCOMPARE(cli_test::LinesOf(outcome.standardError).filter(Native(Path("in/a.jpg: "))).size(), 1);
    }

    void aWholeJpegWithoutEndMarkerIsReadAndACutOneIsNot() {
        const QByteArray jpeg = cli_test::BytesOf(Picture(QStringLiteral("source.jpg"), "jpeg"));
        // Only the two-byte end marker is missing here, so all picture data is present. The other
        // file loses a third of its bytes, and real picture data with them.
        app_test::WriteFile(Path("in/no-end-marker.jpg"), jpeg.chopped(2));
        app_test::WriteFile(Path("in/cut.jpg"), jpeg.left(jpeg.size() * 2 / 3));
        const cli_test::Outcome outcome = RunVelumo({Path("in"), "-o", Path("out")});
        QCOMPARE(outcome.exitCode, 1);
        // Only the first of the two gives a result, and the exit code of 1 comes from the other.
        QCOMPARE(FilesUnder(Path(QStringLiteral("out"))), QStringList{"no-end-marker.png"});
        QVERIFY(outcome.standardError.contains(Native(Path("in/cut.jpg")) + ": the picture data is incomplete"));
    }
};

TESSIVANE_TEST_MAIN(CliPromisesTest)
#include "cli_promises_test.moc"

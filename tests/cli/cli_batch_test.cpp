// velumo on files and folders: where each result goes, what is skipped,
// replaced or refused, what a damaged file among good ones does to the run,
// that results are whole when they appear, that any number of workers gives
// the same bytes, and that results are the library's retouch of the
// upright picture with its colour profile.
#include "app_test_main.h"
#include "cli_test_support.h"
#include "imaging/picture_file.h"
#include "test_support.h"
#include "velumo.h"

#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using cli_test::FilesUnder;
using cli_test::RunVelumo;

namespace {

// What the library makes of a decoded picture.
QImage Retouched(const QImage& source, int smooth, int method, int whiten) {
    // The call to bits() on this non-const copy detaches it from source, so the library gets a
    // writable pointer without touching the caller's picture. Both local images must outlive the
    // call, because the rasters only point into them.
    QImage input = source;
    QImage result(source.size(), QImage::Format_BGR888);
    // The 3 is the number of channels, so source must have three bytes per pixel, as the BGR888
    // result does.
    const Raster in{input.width(), input.height(), int32_t(input.bytesPerLine()), 3, DepthU8,
                    input.bits(), 0};
    // Size, channels and depth are taken over from the input; stride and data must then be set to
    // those of the result, or the output would point at the input's pixels.
    Raster out = in;
    out.stride = int32_t(result.bytesPerLine());
    out.data = result.bits();
    // A null picture marks a failure, which the caller has to check before it compares pixels.
    if (Velumo(&in, &out, smooth, method, whiten) != StatusOk) return QImage();
    return result;
}

// Both pictures must have three bytes per pixel. The format is compared too, because equal bytes
// in another channel order would be other colours.
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y) {
        // Rows are compared without their padding, whose content is not part of the picture: at a
        // width of 50 that is 150 bytes of a 152-byte row.
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 3) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

class CliBatchTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can replace it, which deletes the previous folder and its
    // contents.
    std::unique_ptr<QTemporaryDir> folder_;

    QString Path(const QString& name) const { return folder_->filePath(name); }

    // in/a.jpg, in/b.png, in/notes.txt, in/sub/c.JPG, in/sub/e.bmp (a
    // format that the command line does not read) and in/sub/deeper/d.jpeg.
    QString MixedFolder() {
        const QString in = Path(QStringLiteral("in"));
        cli_test::SavePicture(app_test::Pattern(64, 56), in + "/a.jpg", "jpeg");
        cli_test::SavePicture(app_test::Pattern(80, 60), in + "/b.png", "png");
        app_test::WriteFile(in + "/notes.txt", "not a picture, and not named as one");
        cli_test::SavePicture(app_test::Pattern(50, 70), in + "/sub/c.JPG", "jpeg");
        cli_test::SavePicture(app_test::Pattern(50, 70), in + "/sub/e.bmp", "bmp");
        cli_test::SavePicture(app_test::Pattern(90, 52), in + "/sub/deeper/d.jpeg", "jpeg");
        return in;
    }

private slots:
    // Qt Test calls this before each test and each data row, so names like "in" and "out" can be
    // used again without meeting earlier results, which would be skipped.
    void init() { folder_ = std::make_unique<QTemporaryDir>(); }

    void folderMapsToAFolderOfTheSameRelativeNames_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QByteArray>("format");
        // Without --recursive the pictures under sub are left out. The JPEG input also becomes a
        // PNG, the format used when neither an option nor a file name asks for another.
        QTest::newRow("top level") << QStringList{} << QStringList{"a.png", "b.png"} << QByteArray("png");
        QTest::newRow("recursive")
            << QStringList{"--recursive"}
            << QStringList{"a.png", "b.png", "sub/c.png", "sub/deeper/d.png"} << QByteArray("png");
        QTest::newRow("recursive as JPEG")
            << QStringList{"-r", "--format", "jpg"}
            << QStringList{"a.jpg", "b.jpg", "sub/c.jpg", "sub/deeper/d.jpg"} << QByteArray("jpeg");
    }
    void folderMapsToAFolderOfTheSameRelativeNames() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, results);
        QFETCH(QByteArray, format);
        const QString in = MixedFolder();
        // None of these three levels exists yet, so the program has to create the whole path.
        const QString out = Path(QStringLiteral("made/for/results"));
        const cli_test::Outcome outcome = RunVelumo(QStringList{in, "-o", out} + options);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(FilesUnder(out), results);
        for (const QString& result : results) QCOMPARE(cli_test::FormatOf(out + '/' + result), format);
        // The count must equal the number of results, 2 at the top level and 4 with recursion, so
        // notes.txt may not be counted as a failure.
        QVERIFY2(outcome.standardError.contains(QStringLiteral("%1 retouched, 0 failed").arg(results.size())),
                 qPrintable(outcome.standardError));
    }

    void singleFileMapsToAFileOrIntoAFolder_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("a file") << "result.png" << QStringList{} << "result.png" << QByteArray("png");
        QTest::newRow("JPEG by the name") << "result.jpg" << QStringList{} << "result.jpg" << QByteArray("jpeg");
        // The extension is recognised in capitals, and the file keeps the name exactly as it was
        // typed.
        QTest::newRow("JPEG by its long name") << "result.JPEG" << QStringList{} << "result.JPEG" << QByteArray("jpeg");
        QTest::newRow("TIFF by the name") << "result.tif" << QStringList{} << "result.tif" << QByteArray("tiff");
        QTest::newRow("TIFF by its long name") << "result.tiff" << QStringList{} << "result.tiff" << QByteArray("tiff");
        QTest::newRow("WebP by the name") << "result.webp" << QStringList{} << "result.webp" << QByteArray("webp");
        QTest::newRow("format asked for, agreeing") << "result.jpg" << QStringList{"--format", "jpeg"}
                                                    << "result.jpg" << QByteArray("jpeg");
        QTest::newRow("an existing folder") << "folder" << QStringList{} << "folder/portrait.png"
                                            << QByteArray("png");
        // Nothing named "new" exists, so the slash alone marks it as a folder. Without the slash
        // it would be a file name with no picture extension, which is refused.
        QTest::newRow("a new folder, by its slash") << "new/" << QStringList{} << "new/portrait.png"
                                                    << QByteArray("png");
    }
    void singleFileMapsToAFileOrIntoAFolder() {
        QFETCH(QString, output);
        QFETCH(QStringList, options);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        const QString input = Path(QStringLiteral("in/portrait.jpg"));
        cli_test::SavePicture(app_test::Pattern(70, 60), input, "jpeg");
        // Made for all rows, though only one writes into it. It does not disturb the others,
        // because an empty folder adds nothing to the list of files.
        QDir().mkpath(Path(QStringLiteral("out/folder")));
        const cli_test::Outcome outcome =
            RunVelumo(QStringList{input, "-o", Path("out/" + output)} + options);
        QCOMPARE(outcome.exitCode, 0);
        // The whole output tree is compared, so a result in a second place or a leftover temporary
        // file fails the test as well.
        QCOMPARE(FilesUnder(Path(QStringLiteral("out"))), QStringList{written});
        QCOMPARE(cli_test::FormatOf(Path("out/" + written)), format);
        QCOMPARE(cli_test::Decoded(Path("out/" + written)).size(), QSize(70, 60));
    }

    void existingResultIsSkippedUnlessForced() {
        const QString in = MixedFolder();
        const QString out = Path(QStringLiteral("out"));
        QDir().mkpath(out);
        // The text is not a picture, so keeping it shows in its bytes and replacing it shows in
        // that the file can be decoded.
        app_test::WriteFile(out + "/a.png", "an earlier result");
        const cli_test::Outcome skipping = RunVelumo({in, "-o", out});
        // A skipped picture is not a failure, so the status stays 0.
        QCOMPARE(skipping.exitCode, 0);
        QCOMPARE(cli_test::BytesOf(out + "/a.png"), QByteArray("an earlier result"));
        QVERIFY(!cli_test::Decoded(out + "/b.png").isNull());
        QVERIFY2(skipping.standardError.contains(QDir::toNativeSeparators(in + "/a.jpg") +
                                                 ": skipped, "),
                 qPrintable(skipping.standardError));
        QVERIFY(skipping.standardError.contains(QStringLiteral("1 retouched, 0 failed, 1 skipped")));

        const QByteArray b = cli_test::BytesOf(out + "/b.png");
        // The other smoothing level makes b.png come out different. At the same level a rewritten
        // file would have the same bytes as the old one, and the check below could not tell them
        // apart.
        const cli_test::Outcome forcing = RunVelumo({in, "-o", out, "--force", "--smooth", "2"});
        QCOMPARE(forcing.exitCode, 0);
        QCOMPARE(cli_test::Decoded(out + "/a.png").size(), QSize(64, 56));
        QVERIFY(cli_test::BytesOf(out + "/b.png") != b);
        // The comma ties this to the line about a single file, ": skipped, " and its reason, and
        // not to the count in the summary.
        QVERIFY(!forcing.standardError.contains(QStringLiteral("skipped,")));
        QCOMPARE(FilesUnder(out), (QStringList{"a.png", "b.png"}));
    }

    // Even with --force: results that would land on an input are refused,
    // and so is a second input that maps to a result already planned.
    void inputsAreNeverOverwritten() {
        const QString in = Path(QStringLiteral("in"));
        cli_test::SavePicture(app_test::Pattern(60, 50), in + "/a.png", "png");
        cli_test::SavePicture(app_test::Pattern(60, 50), in + "/a.jpeg", "jpeg");
        cli_test::SavePicture(app_test::Pattern(60, 50), in + "/c.jpg", "jpeg");
        const QByteArray a = cli_test::BytesOf(in + "/a.png");

        const cli_test::Outcome intoItself = RunVelumo({in, "-o", in, "--force"});
        QCOMPARE(intoItself.exitCode, 1);
        QCOMPARE(cli_test::BytesOf(in + "/a.png"), a);
        QVERIFY2(intoItself.standardError.contains(QStringLiteral("would overwrite an input")),
                 qPrintable(intoItself.standardError));
        // a.jpeg maps onto the input a.png; c.jpg gets its c.png.
        QCOMPARE(FilesUnder(in), (QStringList{"a.jpeg", "a.png", "c.jpg", "c.png"}));

        const cli_test::Outcome oneFile = RunVelumo({in + "/a.png", "-o", in + "/a.png", "--force"});
        QCOMPARE(oneFile.exitCode, 1);
        QCOMPARE(cli_test::BytesOf(in + "/a.png"), a);

        const QString out = Path(QStringLiteral("out"));
        const cli_test::Outcome clash = RunVelumo({in + "/a.jpeg", in + "/a.png", "-o", out});
        QCOMPARE(clash.exitCode, 1);
        QVERIFY2(clash.standardError.contains(QStringLiteral("is already the result of")),
                 qPrintable(clash.standardError));
        QCOMPARE(FilesUnder(out), QStringList{"a.png"});
    }

    void recursionLeavesOutTheOutputFolderInside() {
        const QString in = MixedFolder();
        const QString out = in + "/retouched";
        // The first run fills a folder inside the input tree, so the second one would find
        // pictures in it if it looked there, and would write retouched/a.png and its like inside
        // the output.
        QCOMPARE(RunVelumo({in, "-r", "-o", out}).exitCode, 0);
        // Without --force the second run would skip its existing results and show less about what
        // it does with them.
        const cli_test::Outcome again = RunVelumo({in, "-r", "-o", out, "--force"});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(FilesUnder(out), (QStringList{"a.png", "b.png", "sub/c.png", "sub/deeper/d.png"}));
    }

    // Every good picture is written, every bad one gets one line with its
    // path and why, nothing else is left behind, and the status is 1.
    void badFilesAmongGoodOnesFailAlone() {
        const QString in = MixedFolder();
        // The extension gets the file picked up, so the failure has to come from reading its
        // content.
        app_test::WriteFile(in + "/garbage.jpg", QByteArray(3000, '\x55'));
        app_test::WriteFile(in + "/empty.png", QByteArray());
        const QByteArray png = cli_test::BytesOf(in + "/b.png");
        // The first half still begins like a proper PNG, so this fails only when the picture data
        // runs out; a half-filled picture must not pass as a result.
        app_test::WriteFile(in + "/truncated.png", png.left(png.size() / 2));
        // One pixel beyond the limit of 32767, and a single row high so that the file stays small.
        QImage wide(imaging::kMaxSide + 1, 1, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        cli_test::SavePicture(wide, in + "/too-wide.png", "png");
        const QString missing = Path(QStringLiteral("no-such-picture.jpg"));
        const QString out = Path(QStringLiteral("out"));
        // The missing file is named directly, since a folder scan could not come upon it. Three
        // workers run at once, so messages from different pictures must not mix within a line.
        const cli_test::Outcome outcome = RunVelumo({in, missing, "-r", "-j", "3", "-o", out});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(FilesUnder(out), (QStringList{"a.png", "b.png", "sub/c.png", "sub/deeper/d.png"}));

        const QStringList lines = cli_test::LinesOf(outcome.standardError);
        const QStringList bad{in + "/garbage.jpg", in + "/empty.png", in + "/truncated.png",
                              in + "/too-wide.png", missing};
        for (const QString& path : bad) {
            // The colon after the path restricts the search to lines about this very file, and
            // exactly one is allowed.
            const QStringList mentions = lines.filter(QDir::toNativeSeparators(path) + ": ");
            QVERIFY2(mentions.size() == 1, qPrintable(path + "\n" + outcome.standardError));
            // After the path and ": " this asks for at least 9 more characters.
            QVERIFY(mentions.first().size() > path.size() + 10);  // a reason follows
        }
        QVERIFY(lines.filter(QStringLiteral("larger than 32767 pixels")).size() == 1);
        QVERIFY(lines.filter(QStringLiteral("no such file or folder")).size() == 1);
        // The five are the four damaged files in the folder and the missing one; the four good
        // pictures are unaffected.
        QVERIFY(outcome.standardError.contains(QStringLiteral("4 retouched, 5 failed")));
    }

    void quietKeepsOnlyTheFailures() {
        const QString in = MixedFolder();
        app_test::WriteFile(in + "/garbage.jpg", "garbage");
        const QString out = Path(QStringLiteral("out"));
        QDir().mkpath(out);
        app_test::WriteFile(out + "/a.png", "an earlier result");
        // The run has one of each outcome: a.jpg is skipped, b.png is retouched and garbage.jpg
        // fails. Only the failure may leave a line, so the summary has to go too.
        const cli_test::Outcome outcome = RunVelumo({in, "-o", out, "--quiet"});
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(cli_test::LinesOf(outcome.standardError).size(), 1);
        QVERIFY(outcome.standardError.startsWith(QDir::toNativeSeparators(in + "/garbage.jpg: ")));
        QVERIFY(outcome.standardOutput.isEmpty());
    }

    void anyNumberOfWorkersWritesTheSameBytes_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("jpg") << "jpg";
    }
    void anyNumberOfWorkersWritesTheSameBytes() {
        QFETCH(QString, format);
        const QString in = Path(QStringLiteral("in"));
        for (int i = 0; i < 9; ++i) {
            // The sizes run from 50 x 120 to 346 x 64, so the pictures take different amounts of
            // work and several workers need not finish them in order.
            cli_test::SavePicture(app_test::Pattern(50 + 37 * i, 120 - 7 * i),
                                  in + QStringLiteral("/p%1.png").arg(i), "png");
        }
        QStringList results;
        // One worker, fewer workers than pictures, and one for each of the nine. The first run is
        // the reference for the other two.
        for (const QString jobs : {"1", "4", "9"}) {
            const QString out = Path("out-" + jobs);
            QCOMPARE(RunVelumo({in, "-o", out, "--jobs", jobs, "--format", format}).exitCode, 0);
            results << out;
        }
        const QStringList files = FilesUnder(results[0]);
        QCOMPARE(files.size(), 9);
        for (const QString& out : results.mid(1)) {
            QCOMPARE(FilesUnder(out), files);
            for (const QString& file : files) {
                QVERIFY2(cli_test::BytesOf(out + '/' + file) == cli_test::BytesOf(results[0] + '/' + file),
                         qPrintable(out + '/' + file));
            }
        }
    }

    // The result of each picture is what the library makes of it, at the
    // levels and with the method asked for.
    void resultsAreTheLibrarysRetouch_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<int>>("levels");  // smooth, method, whiten
        QTest::newRow("defaults") << QStringList{} << QList<int>{8, WhitenLogCurve, 5};
        QTest::newRow("asked for")
            << QStringList{"--smooth", "2", "--whiten", "9", "--method", "balance"}
            << QList<int>{2, WhitenColourBalance, 9};
    }
    void resultsAreTheLibrarysRetouch() {
        QFETCH(QStringList, options);
        QFETCH(QList<int>, levels);
        const QString input = Path(QStringLiteral("sample.png"));
        cli_test::SavePicture(cli_test::Decoded(QStringLiteral(VELUMO_FIXTURES "/sample-portrait.bmp")), input, "png");
        const QString output = Path(QStringLiteral("result.png"));
        QCOMPARE(RunVelumo(QStringList{input, "-o", output} + options).exitCode, 0);
        const QImage expected = Retouched(cli_test::Decoded(input), levels[0], levels[1], levels[2]);
        QVERIFY(!expected.isNull());
        QVERIFY(SamePixels(cli_test::Decoded(output), expected));
        QVERIFY(!SamePixels(cli_test::Decoded(output), cli_test::Decoded(input)));
    }

    // The command line reads the formats that it writes; a picture in
    // another one, named by itself, is refused in one line.
    void otherFormatsAreRefusedInWords() {
        const QString input = Path(QStringLiteral("portrait.bmp"));
        QVERIFY(QFile::copy(QStringLiteral(VELUMO_FIXTURES "/sample-portrait.bmp"), input));
        const QString output = Path(QStringLiteral("portrait.png"));
        const cli_test::Outcome outcome = RunVelumo({input, "-o", output});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(cli_test::LinesOf(outcome.standardError).contains(input + ": not a JPEG, PNG, TIFF or WebP picture"),
                 qPrintable(outcome.standardError));
        QVERIFY(!QFile::exists(output));
    }

    void colourProfileIsKept_data() {
        QTest::addColumn<QString>("inputFormat");
        QTest::addColumn<QString>("resultFormat");
        QTest::addColumn<bool>("withProfile");
        // Two input formats, two result formats, each with and without a profile, make eight rows.
        for (const char* input : {"png", "jpeg"}) {
            for (const char* result : {"png", "jpg"}) {
                QTest::addRow("%s to %s with a profile", input, result) << input << result << true;
                QTest::addRow("%s to %s without", input, result) << input << result << false;
            }
        }
    }
    void colourProfileIsKept() {
        QFETCH(QString, inputFormat);
        QFETCH(QString, resultFormat);
        QFETCH(bool, withProfile);
        QImage picture = app_test::Pattern(64, 64);
        // This only attaches the profile and leaves the pixel values as they are.
        if (withProfile) picture.setColorSpace(QColorSpace::DisplayP3);
        const QString input = Path("in." + inputFormat);
        cli_test::SavePicture(picture, input, qPrintable(inputFormat));
        const QString output = Path("out." + resultFormat);
        QCOMPARE(RunVelumo({input, "-o", output}).exitCode, 0);
        const QImage result = cli_test::Decoded(output);
        QVERIFY(!result.isNull());
        // Works both ways: a profile has to survive, and a picture without one must not gain one.
        QCOMPARE(result.colorSpace().isValid(), withProfile);
        if (withProfile) QCOMPARE(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }

    void sidewaysJpegComesOutUpright() {
        const QString input = Path(QStringLiteral("phone.jpg"));
        // Orientation 6 asks for a quarter turn clockwise. The 96 x 64 picture becomes 64 x 96,
        // its blue bottom left corner moves to the top left and its red top left corner to the top
        // right, hence "blue red".
        app_test::WriteFile(input, app_test::JpegWithOrientation(app_test::Quadrants(96, 64), 6));
        const QString output = Path(QStringLiteral("upright.png"));
        QCOMPARE(RunVelumo({input, "-o", output, "--whiten", "1"}).exitCode, 0);
        const QImage result = cli_test::Decoded(output);
        QCOMPARE(result.size(), QSize(64, 96));
        QCOMPARE(app_test::TopCorners(result), QStringLiteral("blue red"));
    }

    // A watcher sees the result only whole: never a partly written file
    // under its final name.
    void resultsAppearOnlyWhole() {
        const QString input = Path(QStringLiteral("large.png"));
        // Large enough for the work to take a while, which gives the loop below time to look at
        // the output folder.
        cli_test::SavePicture(app_test::Pattern(1600, 1200), input, "png");
        const QString output = Path(QStringLiteral("out/large.png"));
        QProcess process;
        // Started directly instead of through RunVelumo, because the test has to watch the output
        // while the program is still running.
        process.start(QStringLiteral(VELUMO_PROGRAM), {input, "-o", output, "-q"});
        QVERIFY(process.waitForStarted());
        QSet<qint64> sizesSeen;
        QElapsedTimer clock;
        clock.start();
        // Each wait gives up after a millisecond, which sets the pace of the polling; the clock
        // ends the loop after a minute if the program hangs.
        while (!process.waitForFinished(1) && clock.elapsed() < 60000) {
            // Made anew in each round, because a QFileInfo caches what it has read and would go on
            // reporting the old size.
            const QFileInfo result(output);
            if (result.exists()) sizesSeen.insert(result.size());
        }
        QCOMPARE(process.exitCode(), 0);
        const qint64 finalSize = QFileInfo(output).size();
        QVERIFY(finalSize > 0);
        // Seeing the final size early is fine, as the file was complete by then. Any size still in
        // the set belongs to an unfinished file.
        sizesSeen.remove(finalSize);
        QVERIFY2(sizesSeen.isEmpty(), "a partly written result appeared under its own name");
        // The temporary file, if one was used, has to be gone as well.
        QCOMPARE(FilesUnder(Path(QStringLiteral("out"))), QStringList{"large.png"});
    }

    // The bar is drawn on a terminal, and nowhere else.
    void progressBarOnlyOnATerminal() {
#ifdef Q_OS_UNIX
        const QString in = MixedFolder();
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // itself.
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        // The other end of the pair cannot be opened until access is granted and the lock removed,
        // so both calls must come before the program starts.
        QVERIFY(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
        QProcess process;
        // The program's standard error is opened on the terminal end of the pair, and what it
        // writes there is read from this side.
        process.setStandardErrorFile(QString::fromLocal8Bit(ptsname(terminal)));
        process.start(QStringLiteral(VELUMO_PROGRAM), {in, "-r", "-o", Path("out-terminal")});
        QByteArray shown;
        // Takes what has arrived and returns at once, since poll gets a timeout of 0 and a bare
        // read would block on a silent terminal. It must be called while the program runs, because
        // a full terminal buffer would make the program wait.
        const auto readShown = [&] {
            pollfd ready{terminal, POLLIN, 0};
            char chunk[4096];
            while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
                const ssize_t got = read(terminal, chunk, sizeof chunk);
                if (got <= 0) break;
                shown.append(chunk, got);
            }
        };
        while (!process.waitForFinished(10)) readShown();
        // Collects what was written between the last round and the program's exit, which includes
        // the final state of the bar.
        readShown();
        close(terminal);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(shown.contains("]  4/4  "), shown.constData());
        QVERIFY(shown.contains("pictures/s"));
        // Carriage return and "erase to the end of the line": the bar is redrawn in place, and a
        // shorter line leaves no remains of a longer one.
        QVERIFY(shown.contains("\r\x1b[K"));

        // A second output folder, so that the pictures are retouched again and not skipped.
        const cli_test::Outcome piped = RunVelumo({in, "-r", "-o", Path("out-piped")});
        QCOMPARE(piped.exitCode, 0);
        // The bracket would betray the bar as well as an escape sequence.
        QVERIFY(!piped.standardError.contains(QLatin1Char('[')));
        QVERIFY(!piped.standardError.contains(QLatin1Char('\r')));
#else
        // Reported as skipped, so that a platform without these calls does not count as a pass.
        QSKIP("needs a pseudo-terminal");
#endif
    }
};

TESSIVANE_TEST_MAIN(CliBatchTest)
#include "cli_batch_test.moc"

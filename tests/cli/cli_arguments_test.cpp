// The command line of velumo: what each argument means, the refusals of bad
// requests with status 2 and a message that names the fault, and the text of
// the progress bar.
#include "app_test_main.h"
#include "cli_test_support.h"
#include "options.h"
#include "progress.h"
#include "velumo.h"

#include <QDir>
#include <QTemporaryDir>

using cli::ParsedCommand;

namespace {

// The arguments with IN standing for an input folder that holds one
// picture and OUT for an output folder that does not exist yet.
QStringList WithPaths(const QStringList& arguments, const QString& in, const QString& out) {
    // Placeholders are replaced anywhere inside an argument, so "IN/a.png" becomes the path of the
    // picture and "OUT2" becomes the output path with a 2 after it. The match is case-sensitive,
    // which leaves options such as --null alone.
    QStringList filled;
    for (QString argument : arguments) {
        argument.replace(QStringLiteral("IN"), in);
        argument.replace(QStringLiteral("OUT"), out);
        filled << argument;
    }
    return filled;
}

}  // namespace

class CliArgumentsTest : public QObject {
    Q_OBJECT

private:
    // Deletes itself with everything in it when the test object is destroyed.
    QTemporaryDir folder_;
    QString in_;

private slots:
    void initTestCase() {
        in_ = folder_.filePath(QStringLiteral("in"));
        // What the picture shows does not matter: the tests look only at its name and at whether
        // its bytes stay the same.
        cli_test::SavePicture(QImage(60, 50, QImage::Format_RGB32), in_ + "/a.png", "png");
    }

    void parsesEveryOption() {
        // The list mixes the ways to give a value: after "=", as the next argument, and joined to
        // a short option as in -j2 and -oout. Switches and inputs stand between them.
        const ParsedCommand command = cli::ParseArguments(
            {"--smooth=3", "-j2", "--whiten", "10", "--method", "balance", "--format", "jpg",
             "--quality", "50", "-r", "-f", "-q", "a.jpg", "-oout", "b.png"});
        QCOMPARE(command.action, ParsedCommand::Action::Run);
        const cli::Options& options = command.options;
        // The inputs are split by "-oout" and must still come out together, in the order given.
        QCOMPARE(options.inputs, (QStringList{"a.jpg", "b.png"}));
        QCOMPARE(options.output, QStringLiteral("out"));
        QCOMPARE(options.smooth, 3);
        QCOMPARE(options.whiten, 10);
        QCOMPARE(options.method, int(WhitenColourBalance));
        QCOMPARE(options.format, cli::ResultFormat::Jpeg);
        QCOMPARE(options.quality, 50);
        QCOMPARE(options.jobs, 2);
        QVERIFY(options.recursive && options.force && options.quiet);
    }

    void parsesTheOptionsForLargeBatches() {
        const ParsedCommand command = cli::ParseArguments(
            {"--files-from", "list", "-0", "--base=shoot", "--shard", "2/5", "--report", "r.jsonl",
             "--png-compression", "0", "--format", "webp", "-o", "out"});
        QCOMPARE(command.action, ParsedCommand::Action::Run);
        const cli::Options& options = command.options;
        QCOMPARE(options.filesFrom, QStringLiteral("list"));
        QVERIFY(options.nulSeparated);
        QCOMPARE(options.base, QStringLiteral("shoot"));
        // QVERIFY leaves the test on failure, so this has to come before the two lines that
        // dereference the optional.
        QVERIFY(options.shard.has_value());
        // Shards are counted from 0, so 2/5 is the third of five and 4/5 would be the last.
        QCOMPARE(options.shard->index, 2);
        QCOMPARE(options.shard->count, 5);
        QCOMPARE(options.report, QStringLiteral("r.jsonl"));
        QCOMPARE(options.pngCompression, 0);
        QCOMPARE(options.format, cli::ResultFormat::Webp);
    }

    void defaultsWhenNothingIsAsked() {
        const ParsedCommand command = cli::ParseArguments({"a.jpg", "-o", "out"});
        QCOMPARE(command.action, ParsedCommand::Action::Run);
        const cli::Options& options = command.options;
        QCOMPARE(options.smooth, 8);
        QCOMPARE(options.whiten, 5);
        QCOMPARE(options.method, int(WhitenLogCurve));
        // The format stays unset instead of becoming PNG here, so that the name of the output can
        // still decide it: result.jpg without --format has to give a JPEG.
        QVERIFY(!options.format.has_value());
        QCOMPARE(options.quality, 92);
        // A user cannot ask for 0 jobs, since --jobs starts at 1, so 0 can only mean that no
        // number was given.
        QCOMPARE(options.jobs, 0);
        QVERIFY(!options.recursive && !options.force && !options.quiet);
    }

    void doubleDashEndsTheOptions() {
        // After "--" a leading dash has no meaning, so "-odd.png" is an input, and so is the lone
        // "-". The -o before it still counts.
        const ParsedCommand command = cli::ParseArguments({"-o", "out", "--", "-odd.png", "-"});
        QCOMPARE(command.action, ParsedCommand::Action::Run);
        QCOMPARE(command.options.inputs, (QStringList{"-odd.png", "-"}));
        QCOMPARE(command.options.output, QStringLiteral("out"));
    }

    void badUsageEndsWithStatus2AndTouchesNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << QStringList{} << "no input given";
        QTest::newRow("no output") << QStringList{"IN"} << "no output given";
        QTest::newRow("no input") << QStringList{"-o", "OUT"} << "no input given";
        QTest::newRow("two outputs") << QStringList{"IN", "-o", "OUT", "-o", "OUT2"}
                                     << "only one output";
        QTest::newRow("unknown long option") << QStringList{"IN", "-o", "OUT", "--sharpen", "3"}
                                             << "unknown option '--sharpen'";
        QTest::newRow("unknown short option") << QStringList{"IN", "-o", "OUT", "-x"}
                                              << "unknown option '-x'";
        QTest::newRow("smooth below range") << QStringList{"IN", "-o", "OUT", "--smooth", "0"}
                                            << "--smooth takes a whole number from 1 to 10, not '0'";
        QTest::newRow("smooth above range") << QStringList{"IN", "-o", "OUT", "--smooth=11"}
                                            << "--smooth takes a whole number from 1 to 10, not '11'";
        QTest::newRow("whiten not a number") << QStringList{"IN", "-o", "OUT", "--whiten", "five"}
                                             << "--whiten takes a whole number from 1 to 10, not 'five'";
        QTest::newRow("whiten fraction") << QStringList{"IN", "-o", "OUT", "--whiten", "2.5"}
                                         << "--whiten takes a whole number from 1 to 10, not '2.5'";
        QTest::newRow("quality 0") << QStringList{"IN", "-o", "OUT", "--quality", "0"}
                                   << "--quality takes a whole number from 1 to 100, not '0'";
        QTest::newRow("quality 101") << QStringList{"IN", "-o", "OUT", "--quality", "101"}
                                     << "--quality takes a whole number from 1 to 100, not '101'";
        QTest::newRow("no jobs") << QStringList{"IN", "-o", "OUT", "-j", "0"}
                                 << "--jobs takes a whole number from 1 to 256, not '0'";
        QTest::newRow("negative jobs") << QStringList{"IN", "-o", "OUT", "--jobs=-2"}
                                       << "--jobs takes a whole number from 1 to 256, not '-2'";
        QTest::newRow("unknown method") << QStringList{"IN", "-o", "OUT", "--method", "curve"}
                                        << "--method takes log or balance, not 'curve'";
        QTest::newRow("unknown format") << QStringList{"IN", "-o", "OUT", "--format", "gif"}
                                        << "--format takes png, jpg, tif or webp, not 'gif'";
        QTest::newRow("a result name of an unknown format") << QStringList{"IN/a.png", "-o", "OUT/a.bmp"}
                                                            << "has no picture extension";
        QTest::newRow("a result name with terminal controls")
            << QStringList{"IN/a.png", "-o", "OUT/bad\x1b[2K\r.gif"} << "bad\\u001b[2K\\u000d.gif has no picture extension";
        QTest::newRow("an unknown option with terminal controls")
            << QStringList{"IN", "-o", "OUT", "--x\x1b[2K"} << "unknown option '--x\\u001b[2K'";
        QTest::newRow("a result name without extension") << QStringList{"IN/a.png", "-o", "OUT/result"}
                                                         << "has no picture extension";
        QTest::newRow("a result name against --format")
            << QStringList{"IN/a.png", "-o", "OUT/a.png", "--format", "jpg"} << "contradicts --format jpg";
        QTest::newRow("png compression above range")
            << QStringList{"IN", "-o", "OUT", "--png-compression", "10"}
            << "--png-compression takes a whole number from 0 to 9, not '10'";
        QTest::newRow("shard beyond its count") << QStringList{"IN", "-o", "OUT", "--shard", "3/3"}
                                                << "--shard takes I/N with 0 <= I < N, not '3/3'";
        QTest::newRow("shard without count") << QStringList{"IN", "-o", "OUT", "--shard", "1"}
                                             << "--shard takes I/N with 0 <= I < N, not '1'";
        QTest::newRow("NUL separation without a list") << QStringList{"IN", "-o", "OUT", "-0"}
                                                       << "--null (-0) needs --files-from";
        QTest::newRow("a list that cannot be read")
            << QStringList{"-o", "OUT", "--files-from", "IN/no-such-list"} << "cannot read the list";
        QTest::newRow("a report that cannot be written")
            << QStringList{"IN", "-o", "OUT", "--report", "IN/no-such-folder/report.jsonl"}
            << "cannot write the report";
        QTest::newRow("value missing at the end") << QStringList{"IN", "-o", "OUT", "--smooth"}
                                                  << "--smooth needs a value";
        QTest::newRow("value given to a switch") << QStringList{"IN", "-o", "OUT", "--force=yes"}
                                                 << "--force takes no value";
        QTest::newRow("a file as the output of a folder")
            << QStringList{"IN", "-o", "IN/a.png"} << "is a file, but these inputs need a folder";
    }
    void badUsageEndsWithStatus2AndTouchesNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const QString out = folder_.filePath(QStringLiteral("out"));
        const QByteArray input = cli_test::BytesOf(in_ + "/a.png");
        const cli_test::Outcome outcome = cli_test::RunVelumo(WithPaths(arguments, in_, out));
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.standardError.contains(message), qPrintable(outcome.standardError));
        QVERIFY(outcome.standardError.contains(QStringLiteral("velumo --help")));
        QVERIFY(!outcome.standardError.contains(QChar('\x1b')));
        QVERIFY(outcome.standardOutput.isEmpty());
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(cli_test::FilesUnder(in_), QStringList{"a.png"});
        QCOMPARE(cli_test::BytesOf(in_ + "/a.png"), input);
    }

    void helpAndVersionGoToStandardOutput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("begins");
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: velumo [options] INPUT... -o OUTPUT";
        // The request is complete apart from -h, so help has to win over running it; the missing
        // output folder proves that nothing ran.
        QTest::newRow("-h among others") << QStringList{"IN", "-h", "-o", "OUT"} << "Usage: velumo";
        QTest::newRow("--version") << QStringList{"--version"} << "velumo 1.0.0";
    }
    void helpAndVersionGoToStandardOutput() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, begins);
        const QString out = folder_.filePath(QStringLiteral("out"));
        const cli_test::Outcome outcome = cli_test::RunVelumo(WithPaths(arguments, in_, out));
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.standardOutput.startsWith(begins), qPrintable(outcome.standardOutput));
        QVERIFY(outcome.standardError.isEmpty());
        QVERIFY(!QFileInfo::exists(out));
    }

    void progressLine_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");
        // With no picture done there is no rate to divide by, so dashes stand for speed and time.
        // The count is padded to the width of the total, which keeps the line from shifting as it
        // grows.
        QTest::newRow("before the first picture")
            << 0 << 48 << 0.0 << 79
            << "[----------------------------------------]   0/48  -- pictures/s  --:-- left";
        // 12 pictures in 4 seconds are 3.0 a second, so the other 36 need 12 seconds; a quarter of
        // the 40 cells is filled.
        QTest::newRow("a quarter")
            << 12 << 48 << 4.0 << 79
            << "[##########------------------------------]  12/48  3.0 pictures/s  0:12 left";
        QTest::newRow("all done")
            << 48 << 48 << 16.0 << 79
            << "[########################################]  48/48  3.0 pictures/s  0:00 left";
        // 9999 pictures at one a second are 2:46:39. The longer count and time leave 34 cells for
        // the bar, which makes the line exactly 79 wide.
        QTest::newRow("hours left")
            << 1 << 10000 << 1.0 << 79
            << "[" + QString(34, '-') + "]      1/10000  1.0 pictures/s  2:46:39 left";
        // The text takes 32 of the 40 columns, leaving 8 for the two brackets and 6 cells, half of
        // them filled.
        QTest::newRow("a narrow terminal shortens the bar")
            << 1 << 2 << 1.0 << 40 << "[###---]  1/2  1.0 pictures/s  0:01 left";
        // Count, speed and time would take 30 columns, so the time goes as well as the bar, and 19
        // remain.
        QTest::newRow("too narrow for a bar") << 1 << 2 << 1.0 << 20 << "1/2  1.0 pictures/s";
    }
    void progressLine() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, seconds);
        QFETCH(int, columns);
        QFETCH(QString, line);
        QCOMPARE(cli::ProgressLine(done, total, seconds, columns), line);
        QVERIFY(line.size() <= columns);
    }
};

TESSIVANE_TEST_MAIN(CliArgumentsTest)
#include "cli_arguments_test.moc"

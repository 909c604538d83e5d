// Work bigger than one machine: path lists, results that mirror a base
// folder, shards that split a shoot without coordination, a JSON report
// per picture, and plain progress lines for logs.
#include "app_test_main.h"
#include "cli_test_support.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using cli_test::FilesUnder;
using cli_test::RunVelumo;

// Runs velumo as a child process on small generated pictures, then checks its exit code, the files
// it leaves, its standard error and its report. Shoot lays out the same four pictures for each
// test, and Path keeps inputs, lists and results inside one temporary folder. RunVelumo serves the
// tests that need no standard input; RunWithInput serves the one that feeds a path list through
// it.
class CliLargeBatchesTest : public QObject {
    Q_OBJECT

private:
    // Qt Test calls init before each test function and each data row, so every run starts with an
    // empty folder. Replacing the pointer destroys the previous QTemporaryDir, which removes its
    // files.
    std::unique_ptr<QTemporaryDir> folder_;

    QString Path(const QString& name) const { return folder_->filePath(name); }

    // shoot/day1/a.png, shoot/day1/b.png, shoot/day2/c.png, shoot/day2/d.png.
    QStringList Shoot() {
        // The order of the names matters: the callers compare against the same four names in this
        // sequence.
        QStringList paths;
        for (const char* name : {"day1/a.png", "day1/b.png", "day2/c.png", "day2/d.png"}) {
            paths << Path(QStringLiteral("shoot/") + name);
            cli_test::SavePicture(app_test::Pattern(32, 24), paths.last(), "png");
        }
        return paths;
    }

    // Runs velumo with standard input fed from `input`.
    cli_test::Outcome RunWithInput(const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.start(cli_test::VelumoProgram(), arguments);
        process.write(input);
        // Closing the channel gives the child its end of input once the written bytes are
        // delivered. A child that reads its list from standard input would otherwise keep waiting
        // for more.
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    void init() { folder_ = std::make_unique<QTemporaryDir>(); }

    void pathListsMirrorTheBaseFolder_data() {
        QTest::addColumn<bool>("nul");
        QTest::addColumn<bool>("fromStandardInput");
        QTest::newRow("lines in a file") << false << false;
        QTest::newRow("NUL-separated on standard input") << true << true;
    }
    void pathListsMirrorTheBaseFolder() {
        QFETCH(bool, nul);
        QFETCH(bool, fromStandardInput);
        const QStringList paths = Shoot();
        // The line form ends with a blank line, which must not count as a fifth, empty path. The
        // NUL form has no separator after the last path, so the end of input has to finish that
        // entry.
        const QByteArray list = paths.join(nul ? QChar(0) : QChar('\n')).toUtf8() + (nul ? "" : "\n\n");
        QStringList arguments{"--base", Path("shoot"), "-o", Path("out")};
        if (nul) arguments << "-0";
        if (fromStandardInput) {
            arguments << "--files-from" << "-";
        } else {
            app_test::WriteFile(Path("list.txt"), list);
            arguments << "--files-from" << Path("list.txt");
        }
        // When the list comes from a file, standard input is empty, so the four results can only
        // stem from the file.
        const cli_test::Outcome outcome = RunWithInput(arguments, fromStandardInput ? list : QByteArray());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.standardError));
        QCOMPARE(FilesUnder(Path("out")), (QStringList{"day1/a.png", "day1/b.png", "day2/c.png", "day2/d.png"}));
    }

    void aPictureOutsideTheBaseIsRefused() {
        Shoot();
        cli_test::SavePicture(app_test::Pattern(32, 24), Path("elsewhere/e.png"), "png");
        const cli_test::Outcome outcome = RunVelumo({Path("elsewhere/e.png"), Path("shoot/day1/a.png"), "--base",
                                                     Path("shoot"), "-o", Path("out")});
        // The refusal concerns one picture: a.png is still made, but the exit code reports that
        // something failed.
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY(outcome.standardError.contains(Path("elsewhere/e.png") + ": not below the --base folder"));
        QCOMPARE(FilesUnder(Path("out")), QStringList{"day1/a.png"});
    }

    // The shards of one shoot, each run on its own, make every result once.
    void shardsSplitAShootWithoutOverlap() {
        Shoot();
        QStringList all;
        for (int shard = 0; shard < 3; ++shard) {
            // Each shard writes to a folder of its own. In a shared folder, a picture made by two
            // shards would leave one file and the overlap would not show.
            const QString out = Path(QStringLiteral("out%1").arg(shard));
            const cli_test::Outcome outcome =
                RunVelumo({"-r", Path("shoot"), "--shard", QStringLiteral("%1/3").arg(shard), "-o", out});
            QCOMPARE(outcome.exitCode, 0);
            const QStringList made = FilesUnder(out);
            // Four pictures over three shards split as 2 + 1 + 1, with the extra one in shard 0.
            QCOMPARE(made.size(), shard == 0 ? 2 : 1);
            all << made;
        }
        // The shards' lists are joined in shard order, so they are sorted before the comparison. A
        // picture made twice would appear twice and break the equality.
        all.sort();
        QCOMPARE(all, (QStringList{"day1/a.png", "day1/b.png", "day2/c.png", "day2/d.png"}));
    }

    void theReportHasOneJsonLinePerPicture() {
        Shoot();
        app_test::WriteFile(Path("shoot/day2/broken.png"), "not a picture");
        QDir().mkpath(Path("out/day1"));
        // This file stands where the result of day1/a.png would go, and without --force that
        // picture is reported as skipped.
        app_test::WriteFile(Path("out/day1/a.png"), "an earlier result");
        const cli_test::Outcome outcome =
            RunVelumo({"-r", Path("shoot"), "-o", Path("out"), "--report", Path("report.jsonl")});
        QCOMPARE(outcome.exitCode, 1);
        // Looking records up by input path keeps the checks independent of the order in which
        // pictures finish.
        QHash<QString, QJsonObject> byInput;
        for (const QString& line : cli_test::LinesOf(QString::fromUtf8(cli_test::BytesOf(Path("report.jsonl"))))) {
            QJsonParseError error{};
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8(), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            byInput.insert(record["input"].toString(), record);
        }
        // Four pictures from Shoot plus broken.png make five; skipped and failed ones are recorded
        // too.
        QCOMPARE(byInput.size(), 5);
        const QJsonObject retouched = byInput[Path("shoot/day1/b.png")];
        QCOMPARE(retouched["outcome"].toString(), QStringLiteral("retouched"));
        QCOMPARE(retouched["result"].toString(), Path("out/day1/b.png"));
        // 32 x 24 is 768 pixels, so 0.000768 megapixels. QCOMPARE allows a tiny relative
        // difference between doubles.
        QCOMPARE(retouched["megapixels"].toDouble(), 32 * 24 / 1e6);
        QVERIFY(retouched["seconds"].toDouble() > 0);
        QCOMPARE(byInput[Path("shoot/day1/a.png")]["outcome"].toString(), QStringLiteral("skipped"));
        const QJsonObject failed = byInput[Path("shoot/day2/broken.png")];
        QCOMPARE(failed["outcome"].toString(), QStringLiteral("failed"));
        QVERIFY(!failed["reason"].toString().isEmpty());
    }

    // Standard error is a pipe here, not a terminal.
    void progressIsPlainLinesInALog() {
        Shoot();
        const cli_test::Outcome outcome = RunVelumo({"-r", Path("shoot"), "-o", Path("out")});
        QCOMPARE(outcome.exitCode, 0);
        // A carriage return or an escape character would mean a line redrawn in place, which is
        // unreadable in a log.
        QVERIFY2(!outcome.standardError.contains(QChar('\r')) && !outcome.standardError.contains(QChar('\x1b')),
                 qPrintable(outcome.standardError));
        // The filter leaves other messages aside. Only the last progress line is fixed, at 4/4;
        // how many come before it is left open.
        const QStringList progress = cli_test::LinesOf(outcome.standardError).filter(QRegularExpression("^velumo: \\d+/4  "));
        QVERIFY2(!progress.isEmpty() && progress.last().startsWith(QStringLiteral("velumo: 4/4")),
                 qPrintable(outcome.standardError));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the
// class, for its Q_OBJECT code to be built.
TESSIVANE_TEST_MAIN(CliLargeBatchesTest)
#include "cli_large_batches_test.moc"

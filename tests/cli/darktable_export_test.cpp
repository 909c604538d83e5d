// The darktable export script: darktable-cli exports a picture with the
// script loaded, and the file it leaves is velumo's result on darktable's
// plain export of the same picture, with the levels and method of
// darktable's preferences; a name full of shell syntax reaches velumo as it
// is, and a failing velumo leaves the plain export with a message.
#include "app_test_main.h"
#include "cli_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

using cli_test::Decoded;
using cli_test::Outcome;
using cli_test::RunProgram;

// darktable-cli on the sample with these darktablerc settings, into output,
// in a configuration folder of its own and a library kept in memory.
Outcome Export(const QString& output, const QStringList& settings, const QStringList& extra,
               const QString& configFolder) {
    QStringList arguments{QStringLiteral(VELUMO_FIXTURES "/sample-portrait.bmp"), output, "--core",
                          "--configdir", configFolder, "--library", ":memory:"};
    for (const QString& setting : settings) arguments << "--conf" << setting;
    return RunProgram(QStringLiteral("darktable-cli"), arguments + extra);
}

QStringList WithScript() {
    return {"--luacmd", QStringLiteral("dofile(\"%1\")").arg(QStringLiteral(VELUMO_DARKTABLE_SCRIPT))};
}

}  // namespace

class DarktableExportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;

    QString Path(const QString& name) const { return folder_->filePath(name); }
    QString ConfigFolder(const QString& name) const { return Path("config-" + name); }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("darktable-cli").isEmpty()) {
            QSKIP("darktable-cli is not installed");
        }
    }

    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
    }

    void exportEqualsVelumosResult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QStringList>("velumoOptions");
        const QString program = "lua/velumo/program=" + cli_test::VelumoProgram();
        QTest::newRow("defaults, PNG, a name of shell syntax")
            << QStringLiteral("it's $(touch pwned) `touch pwned` \"a\".png") << QStringList{program}
            << QStringList{};
        QTest::newRow("levels and method from the preferences, JPEG at darktable's quality")
            << QStringLiteral("portrait.jpg")
            << QStringList{program, "lua/velumo/smooth_level=3", "lua/velumo/whiten_level=9",
                           "lua/velumo/whiten_method=balance", "plugins/imageio/format/jpeg/quality=80"}
            << QStringList{"--smooth", "3", "--whiten", "9", "--method", "balance", "--quality", "80"};
        QTest::newRow("TIFF, levels outside the range fall back to the defaults")
            << QStringLiteral("portrait.tif")
            << QStringList{program, "lua/velumo/smooth_level=11", "lua/velumo/whiten_level=0"}
            << QStringList{};
    }

    void exportEqualsVelumosResult() {
        QFETCH(QString, name);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, velumoOptions);
        const QString plain = Path("plain." + QFileInfo(name).suffix());
        const Outcome plainExport = Export(plain, settings, {}, ConfigFolder("plain"));
        QVERIFY2(plainExport.exitCode == 0, qPrintable(plainExport.standardError));
        const QString expected = Path("expected." + QFileInfo(name).suffix());
        const Outcome velumo = cli_test::RunVelumo(velumoOptions + QStringList{plain, "-o", expected});
        QVERIFY2(velumo.exitCode == 0, qPrintable(velumo.standardError));

        const Outcome scripted = Export(Path(name), settings, WithScript(), ConfigFolder("script"));
        QVERIFY2(scripted.exitCode == 0, qPrintable(scripted.standardError));
        const QImage result = Decoded(Path(name));
        QVERIFY(!result.isNull());
        QCOMPARE(result, Decoded(expected));
        QVERIFY(result != Decoded(plain));
        QVERIFY(!QFileInfo::exists(Path("pwned")));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("pwned")));
        // Only the export and the files of the test are left: no scratch file.
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    void failingVelumoLeavesThePlainExportAndSaysSo() {
        const QString plain = Path("plain.png");
        QCOMPARE(Export(plain, {}, {}, ConfigFolder("plain")).exitCode, 0);
        const Outcome scripted = Export(Path("portrait.png"), {"lua/velumo/program=" + Path("missing-velumo")},
                                        WithScript(), ConfigFolder("script"));
        QCOMPARE(scripted.exitCode, 0);
        QVERIFY2(scripted.standardError.contains("portrait.png left as exported: velumo failed"),
                 qPrintable(scripted.standardError));
        QCOMPARE(Decoded(Path("portrait.png")), Decoded(plain));
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

TESSIVANE_TEST_MAIN(DarktableExportTest)
#include "darktable_export_test.moc"

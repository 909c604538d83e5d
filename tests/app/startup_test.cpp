// The program as a process: it starts and keeps running when its library is
// beside it, ends during start-up with a message and a non-zero status when
// it is not, answers --help and bad usage without a window, and says plainly
// when there is no display.
#include "app_test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kProgram = QStringLiteral(TESSIVANE_PROGRAM);

QProcessEnvironment Environment(bool withDisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withDisplay) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QString::fromLatin1(name));
        }
    }
    return environment;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void runsWithItsLibrary() {
        QProcess program;
        program.setProcessEnvironment(Environment(true));
        program.start(kProgram, QStringList());
        QVERIFY(program.waitForStarted(10000));
        // Still running a while after start-up: the window is up.
        QVERIFY2(!program.waitForFinished(3000), program.readAllStandardError().constData());
        program.kill();
        program.waitForFinished(10000);
    }

    void endsWithAMessageWithoutItsLibrary() {
        const QTemporaryDir folder;
        const QString copy = folder.filePath(QFileInfo(kProgram).fileName());
        QVERIFY(QFile::copy(kProgram, copy));
        QProcess program;
        program.setProcessEnvironment(Environment(true));
        program.start(copy, QStringList());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral(VELUMO_LIBRARY_FILE)), qPrintable(errors));
        // Both places looked in: the program's folder and the search path.
        QVERIFY2(errors.contains(QDir::toNativeSeparators(folder.path())), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("search path")), qPrintable(errors));
    }

#ifdef Q_OS_LINUX
    // An installed program finds an installed library by its versioned name
    // through the system loader's search path.
    void findsTheLibraryThroughTheLoaderSearchPath() {
        const QTemporaryDir folder;
        const QString copy = folder.filePath(QFileInfo(kProgram).fileName());
        QVERIFY(QFile::copy(kProgram, copy));
        QProcessEnvironment environment = Environment(true);
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(VELUMO_LIBRARY_DIR));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(copy, QStringList());
        QVERIFY(program.waitForStarted(10000));
        QVERIFY2(!program.waitForFinished(3000), program.readAllStandardError().constData());
        program.kill();
        program.waitForFinished(10000);
    }
#endif

    // Help and bad usage end the program before any window, on the
    // process's own streams.
    void answersItsCommandLineWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "[options] [PICTURE]" << QString();
        QTest::newRow("two pictures") << QStringList{"a.jpg", "b.jpg"} << 2 << QString()
                                      << "Tessivane: one picture at a time, not 2";
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << QString()
                                        << "Tessivane: Unknown option 'fast'.";
    }

    void answersItsCommandLineWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QProcess program;
        program.setProcessEnvironment(Environment(true));
        program.start(kProgram, arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), exitCode);
        const QString printed = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.contains(output), qPrintable(printed));
        // The toolkit may warn about its runtime folder; the program's own
        // line is the last.
        const QStringList errorLines = QString::fromUtf8(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        if (errors.isEmpty()) return;
        QVERIFY2(!errorLines.isEmpty() && errorLines.last().startsWith(errors), qPrintable(errorLines.join('\n')));
    }

    void saysSoWithoutADisplay() {
        QProcess program;
        program.setProcessEnvironment(Environment(false));
        program.start(kProgram, QStringList());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("needs a display")), qPrintable(errors));
    }
};

TESSIVANE_TEST_MAIN(StartupTest)
#include "startup_test.moc"

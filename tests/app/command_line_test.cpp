// The program's command line: what it takes (Tessivane [PICTURE], --help),
// and a start-up on a named picture, which shows that picture, retouched,
// in the same window, or keeps the sample and says so when the file does
// not open.
#include "app_test_main.h"
#include "command_line.h"
#include "main_window.h"
#include "test_support.h"
#include "velumo.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

const QString kProgram = QStringLiteral("Tessivane");

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QStringList messages_;

    // A window whose message box only records its text; no dialog is
    // expected from a start-up.
    std::unique_ptr<FrmTest> StartedWindow(const QStringList& arguments) {
        FrmTestDialogs dialogs;
        dialogs.showCriticalMessage = [this](QWidget*, const QString& text) { messages_ << text; };
        auto window = std::make_unique<FrmTest>(dialogs);
        StartWindow(*window, ParseCommandLine(arguments));
        return window;
    }

private slots:
    void init() { messages_.clear(); }

    void parsesItsArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("text");
        using Action = CommandLine::Action;
        QTest::newRow("nothing: the sample") << QStringList{kProgram} << Action::Start << QString() << QString();
        QTest::newRow("a picture") << QStringList{kProgram, "photo.jpg"} << Action::Start << "photo.jpg" << QString();
        QTest::newRow("a name that starts with a dash, after --")
            << QStringList{kProgram, "--", "-photo.jpg"} << Action::Start << "-photo.jpg" << QString();
        QTest::newRow("two pictures") << QStringList{kProgram, "a.jpg", "b.jpg"} << Action::BadUsage << QString()
                                      << "one picture at a time, not 2";
        QTest::newRow("an unknown option") << QStringList{kProgram, "--fast", "a.jpg"} << Action::BadUsage
                                           << QString() << "Unknown option 'fast'.";
        QTest::newRow("help") << QStringList{kProgram, "--help"} << Action::ShowHelp << QString()
                              << "[options] [PICTURE]";
        QTest::newRow("help, short") << QStringList{kProgram, "-h", "a.jpg"} << Action::ShowHelp << QString()
                                     << "[options] [PICTURE]";
    }

    void parsesItsArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, picture);
        QFETCH(QString, text);
        const CommandLine parsed = ParseCommandLine(arguments);
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.picture, picture);
        QVERIFY2(text.isEmpty() ? parsed.text.isEmpty() : parsed.text.contains(text), qPrintable(parsed.text));
    }

    void startsOnTheNamedPicture_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << QStringLiteral("photo.bmp");
        QTest::newRow("spaces and letters beyond ASCII") << QStringLiteral("肖像 портрет.bmp");
    }

    void startsOnTheNamedPicture() {
        QFETCH(QString, name);
        const QString path = folder_.filePath(name);
        app_test::WriteFile(path, app_test::PatternBmp(300, 200, false));
        const std::unique_ptr<FrmTest> window = StartedWindow({kProgram, path});
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
        QCOMPARE(window->SourceImage().Width(), 300);
        QCOMPARE(window->SourceImage().Height(), 200);
        QVERIFY(app_test::PixelOf(window->SourceImage(), 299, 199) == app_test::PatternPixel(299, 199));
        QCOMPARE(app_test::BytesOf(window->ResultImage()),
                 app_test::Retouched(window->SourceImage(), 8, WhitenLogCurve, 5));
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("算法用时 ")));
        // The window is the one that starts on the sample.
        QCOMPARE(window->size(), QSize(FrmTest::kClientWidth, FrmTest::kClientHeight));
        QCOMPARE(window->PicSrcFrame()->geometry(), QRect(8, 8, 750, 650));
    }

    void aNamedFileThatDoesNotOpenKeepsTheSample_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("just some notes");
    }

    void aNamedFileThatDoesNotOpenKeepsTheSample() {
        QFETCH(QByteArray, content);
        const QString path = folder_.filePath(QStringLiteral("notes.jpg"));
        QFile::remove(path);
        if (!content.isEmpty()) app_test::WriteFile(path, content);
        const std::unique_ptr<FrmTest> window = StartedWindow({kProgram, path});
        QCOMPARE(messages_, QStringList{QStringLiteral("不支持的图像格式。")});
        QCOMPARE(window->SourceImage().Width(), 800);
        QCOMPARE(window->SourceImage().Height(), 533);
        QCOMPARE(app_test::BytesOf(window->ResultImage()),
                 app_test::Retouched(window->SourceImage(), 8, WhitenLogCurve, 5));
    }
};

TESSIVANE_TEST_MAIN(CommandLineTest)
#include "command_line_test.moc"

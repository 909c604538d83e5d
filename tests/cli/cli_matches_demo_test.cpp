// The command line and the demo window make the same result of the same
// picture at the same levels, both turn a sideways phone photo upright, and
// both decode every format to the same pixels.
#include "app_test_main.h"
#include "cli_test_support.h"
#include "imaging/picture_io.h"
#include "main_window.h"
#include "test_support.h"

#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstring>

// Feeds one picture file to the demo window, driven inside this process, and to the command-line
// side, then compares pixels. The window's dialogs are replaced by callbacks that return fixed
// paths and collect messages, so no test waits for a user. In both tests the window is loaded
// before the open button is clicked; the first then sets levels and saves, while the second
// compares the opened image directly with the decoded file.
class CliMatchesDemoTest : public QObject {
    Q_OBJECT

private slots:
    void sameResultAsTheWindow_data() {
        QTest::addColumn<int>("smooth");
        QTest::addColumn<int>("whiten");
        QTest::addColumn<bool>("balance");
        // Both sides get these values explicitly, so the comparison does not rely on their
        // defaults being equal.
        QTest::newRow("defaults") << 8 << 5 << false;
        QTest::newRow("light smoothing, strong balance") << 1 << 10 << true;
    }
    void sameResultAsTheWindow() {
        QFETCH(int, smooth);
        QFETCH(int, whiten);
        QFETCH(bool, balance);
        const QTemporaryDir folder;
        const QString input = folder.filePath(QStringLiteral("phone.jpg"));
        // The file stores 120 x 80 pixels, and orientation 8 asks for a quarter turn, so both
        // sides must arrive at 80 x 120.
        app_test::WriteFile(input, app_test::JpegWithOrientation(app_test::Quadrants(120, 80), 8));
        const QString fromWindow = folder.filePath(QStringLiteral("window.png"));

        QStringList messages;
        // The callbacks capture by reference. The paths and the message list are declared before
        // the window so that they outlive it.
        FrmTest window(FrmTestDialogs{
            [&](QWidget*, const QString&, const QString&, const QString&) { return input; },
            [&](QWidget*, const QString&, const QString&, int16_t&, const QString&,
                const std::function<bool(const QString&)>&) { return fromWindow; },
            [&](QWidget*, const QString& text) { messages << text; },
        });
        window.Load();
        window.CmdOpen()->click();
        // Checked before any retouching, so a missing turn is found at opening and not blamed on
        // saving.
        QCOMPARE(QSize(window.SourceImage().Width(), window.SourceImage().Height()), QSize(80, 120));
        // The levels and the method have to be set before the save click, because the saved file
        // is what gets compared.
        window.DeNoise()->setValue(smooth);
        window.Whiten()->setValue(whiten);
        window.WhitenMethod(balance ? 1 : 0)->click();
        window.CmdSave()->click();
        // With the dialogs replaced, a message from opening or saving would end up only in this
        // list, so it must be empty before the saved file is used.
        QVERIFY(messages.isEmpty());

        const QString fromCommandLine = folder.filePath(QStringLiteral("command-line.png"));
        const cli_test::Outcome outcome = cli_test::RunVelumo(
            {input, "-o", fromCommandLine, "--smooth", QString::number(smooth), "--whiten",
             QString::number(whiten), "--method", balance ? "balance" : "log"});
        QCOMPARE(outcome.exitCode, 0);
        // The pixels agree; the window does not keep the resolution of the
        // file it opened.
        const QImage result = cli_test::Decoded(fromCommandLine);
        // The size shows that a quarter turn took place but not in which direction; the corner
        // colours below settle that.
        QCOMPARE(result.size(), QSize(80, 120));
        QVERIFY(result == cli_test::Decoded(fromWindow));
        QCOMPARE(app_test::TopCorners(result), QStringLiteral("green yellow"));
    }

    // The window shows exactly the pixels that the command line decodes,
    // whatever the file's format.
    void theWindowOpensEveryFormatAsTheCommandLineDecodesIt_data() {
        QTest::addColumn<QByteArray>("format");
        // Each name serves as both file extension and format. A new row needs an extension that
        // FormatOfExtension knows, since its result is dereferenced.
        for (const char* format : {"png", "jpg", "tif", "webp"}) QTest::newRow(format) << QByteArray(format);
    }
    void theWindowOpensEveryFormatAsTheCommandLineDecodesIt() {
        QFETCH(QByteArray, format);
        const QTemporaryDir folder;
        const QString input = folder.filePath(QStringLiteral("picture.") + QString::fromLatin1(format));
        imaging::Workspace workspace;
        imaging::Picture picture;
        // The odd width is useful: a row has 3 x 37 = 111 bytes of pixels, which QImage pads to
        // 112, so code that confuses row length with stride shows up.
        const QImage pattern = app_test::Pattern(37, 23);
        const QImage bgr = pattern.convertToFormat(QImage::Format_BGR888);
        // The picture points straight into the memory of bgr, which therefore has to stay alive
        // and unchanged until encoding is done. constBits avoids a detach, and the cast only
        // satisfies the field's type.
        picture = imaging::Picture{bgr.width(), bgr.height(), std::size_t(bgr.bytesPerLine()),
                                   const_cast<uint8_t*>(bgr.constBits()), {}};
        // An empty string means success; the encoded bytes are then in workspace.encoded.
        QCOMPARE(imaging::EncodePicture(picture, *imaging::FormatOfExtension(format.toStdString()), {}, workspace),
                 std::string());
        app_test::WriteFile(input, QByteArray(reinterpret_cast<const char*>(workspace.encoded.data()),
                                              qsizetype(workspace.encoded.size())));

        QStringList messages;
        FrmTest window(FrmTestDialogs{
            [&](QWidget*, const QString&, const QString&, const QString&) { return input; },
            [&](auto&&...) { return QString(); },
            [&](QWidget*, const QString& text) { messages << text; },
        });
        window.Load();
        window.CmdOpen()->click();
        QVERIFY(messages.isEmpty());
        const QImage decoded = cli_test::Decoded(input);
        const Cimage& shown = window.SourceImage();
        QCOMPARE(QSize(shown.Width(), shown.Height()), decoded.size());
        // Rows are compared one at a time because the two images may have different strides. Only
        // the 111 pixel bytes count, as padding may hold anything.
        for (int y = 0; y < decoded.height(); ++y) {
            QVERIFY(std::memcmp(shown.Pointer() + std::ptrdiff_t{shown.Stride()} * y, decoded.constScanLine(y),
                                std::size_t(3 * decoded.width())) == 0);
        }
    }
};

TESSIVANE_TEST_MAIN(CliMatchesDemoTest)
#include "cli_matches_demo_test.moc"

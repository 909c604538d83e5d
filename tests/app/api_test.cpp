// The system helpers: the fixed-point clock and its text, the fitting rule of
// the preview, the dialogs' filter form, and the real file dialogs driven as
// a user would.
#include "api.h"
#include "app_test_main.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// A clock source whose readings the test sets.
struct FakeCounter {
    bool hasCounter = true;
    int64_t frequency = 3000000;
    int64_t counter = 0;
    int32_t tick = 0;
    int frequencyQueries = 0;

    API::CounterSource Source() {
        return API::CounterSource{
            [this](int64_t& out) {
                ++frequencyQueries;
                out = frequency;
                return hasCounter;
            },
            [this] { return counter; },
            [this] { return tick; },
        };
    }
};

// Acts on the next modal dialog of type Dialog once it is shown, polling
// every 10 ms; the act returns false to wait for a later one.
template <typename Dialog>
QPointer<QTimer> WhenModal(std::function<bool(Dialog*)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible() && act(dialog)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    return timer;
}

// Types name into the file dialog's name field and confirms it.
bool TypeAndAccept(QFileDialog* dialog, const QString& name) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr) return false;
    field->setText(name);
    static_cast<QDialog*>(dialog)->accept();
    return true;
}

}  // namespace

class ApiTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { API::UseCounterSource(API::SystemCounterSource()); }

    void clockConvertsCountsToFixedMilliseconds_data() {
        QTest::addColumn<qint64>("frequency");
        QTest::addColumn<qint64>("counter");
        QTest::addColumn<qint64>("fixed");
        QTest::newRow("one second") << qint64(3000000) << qint64(3000000) << qint64(10000000);
        QTest::newRow("a third of a second") << qint64(3000000) << qint64(1000000)
                                             << qint64(3333333);
        QTest::newRow("rounds to nearest") << qint64(3) << qint64(2) << qint64(6666667);
        // 32 / 1024 ms = 312.5 ten-thousandths, 96 / 1024 ms = 937.5, both exact.
        QTest::newRow("ties to even, down") << qint64(1024000) << qint64(32) << qint64(312);
        QTest::newRow("ties to even, up") << qint64(1024000) << qint64(96) << qint64(938);
        QTest::newRow("zero") << qint64(1000) << qint64(0) << qint64(0);
    }
    void clockConvertsCountsToFixedMilliseconds() {
        QFETCH(qint64, frequency);
        QFETCH(qint64, counter);
        QFETCH(qint64, fixed);
        FakeCounter fake;
        fake.frequency = frequency;
        fake.counter = counter;
        API::UseCounterSource(fake.Source());
        QCOMPARE(API::PreciseMilliseconds(), fixed);
    }

    void clockAsksForTheFrequencyOnce() {
        FakeCounter fake;
        API::UseCounterSource(fake.Source());
        API::PreciseMilliseconds();
        fake.frequency = 1;  // would change every reading if asked again
        fake.counter = 3000000;
        QCOMPARE(API::PreciseMilliseconds(), API::FixedMilliseconds{10000000});
        QCOMPARE(fake.frequencyQueries, 1);
    }

    void clockWithoutCounterUsesWholeTickMilliseconds() {
        FakeCounter fake;
        fake.hasCounter = false;
        fake.tick = 16;
        API::UseCounterSource(fake.Source());
        QCOMPARE(API::PreciseMilliseconds(), API::FixedMilliseconds{160000});
        fake.tick = -5;  // the tick count is a signed 32-bit number
        fake.hasCounter = true;  // a failure is not retried
        QCOMPARE(API::PreciseMilliseconds(), API::FixedMilliseconds{-50000});
        QCOMPARE(fake.frequencyQueries, 1);
    }

    void systemClockNeverGoesBack() {
        API::FixedMilliseconds previous = API::PreciseMilliseconds();
        for (int i = 0; i < 1000; ++i) {
            const API::FixedMilliseconds now = API::PreciseMilliseconds();
            QVERIFY(now >= previous);
            previous = now;
        }
    }

    void millisecondsText_data() {
        QTest::addColumn<qint64>("fixed");
        QTest::addColumn<QString>("text");
        QTest::newRow("four decimals") << qint64(570322) << "57.0322";
        QTest::newRow("trailing zeros left out") << qint64(125000) << "12.5";
        QTest::newRow("whole") << qint64(160000) << "16";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("below one") << qint64(3) << "0.0003";
        QTest::newRow("inner zeros kept") << qint64(10050) << "1.005";
        QTest::newRow("negative") << qint64(-125000) << "-12.5";
        QTest::newRow("large") << qint64(123456789012) << "12345678.9012";
    }
    void millisecondsText() {
        QFETCH(qint64, fixed);
        QFETCH(QString, text);
        QCOMPARE(API::MillisecondsText(fixed, QLocale::c()), text);
    }

    void millisecondsTextUsesTheLocaleSeparator() {
        QCOMPARE(API::MillisecondsText(125000, QLocale(QLocale::German)), QStringLiteral("12,5"));
        QCOMPARE(API::MillisecondsText(160000, QLocale(QLocale::German)), QStringLiteral("16"));
    }

    void fitRectangle_data() {
        QTest::addColumn<QList<int>>("imageAndBox");
        QTest::addColumn<QList<int>>("fit");  // x, y, width, height
        QTest::newRow("smaller is centred, not enlarged")
            << QList<int>{400, 300, 600, 600} << QList<int>{100, 150, 400, 300};
        QTest::newRow("exactly the box") << QList<int>{600, 600, 600, 600} << QList<int>{0, 0, 600, 600};
        QTest::newRow("300 x 200") << QList<int>{300, 200, 600, 600} << QList<int>{150, 200, 300, 200};
        QTest::newRow("width limits") << QList<int>{1200, 800, 600, 600} << QList<int>{0, 100, 600, 400};
        QTest::newRow("whole odd v becomes v + 1")
            << QList<int>{1200, 802, 600, 600} << QList<int>{0, 99, 600, 402};
        QTest::newRow("half becomes next integer up")
            << QList<int>{1200, 801, 600, 600} << QList<int>{0, 99, 600, 401};
        QTest::newRow("height limits") << QList<int>{800, 1200, 600, 600} << QList<int>{100, 0, 400, 600};
        QTest::newRow("equal ratios take the height branch")
            << QList<int>{800, 800, 600, 600} << QList<int>{0, 0, 600, 600};
        QTest::newRow("only the width exceeds")
            << QList<int>{700, 500, 600, 600} << QList<int>{0, 85, 600, 429};
        QTest::newRow("odd box side, equal ratios")
            << QList<int>{14, 14, 7, 7} << QList<int>{0, 0, 8, 7};
        QTest::newRow("the sample") << QList<int>{800, 533, 600, 600} << QList<int>{0, 100, 600, 400};
    }
    void fitRectangle() {
        QFETCH(QList<int>, imageAndBox);
        QFETCH(QList<int>, fit);
        int32_t x = -1;
        int32_t y = -1;
        int32_t width = -1;
        int32_t height = -1;
        API::FitRectangle(imageAndBox[0], imageAndBox[1], imageAndBox[2], imageAndBox[3], x, y,
                          width, height);
        QCOMPARE((QList<int>{x, y, width, height}), fit);
    }

    void fittedSideBeyond16BitsOverflows() {
        int32_t x, y, width, height;
        QVERIFY_THROWS_EXCEPTION(std::overflow_error,
                                 API::FitRectangle(100000, 90000, 50000, 50000, x, y, width, height));
    }

    void dialogFilter_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QString>("filter");
        QTest::newRow("open") << "All Supported Images|*.bmp;*.jpg;|BMP Images|*.bmp|JPG Images|*.jpg"
                              << "All Supported Images (*.bmp *.jpg);;BMP Images (*.bmp);;"
                                 "JPG Images (*.jpg)";
        QTest::newRow("save") << "Png Images|*.Png" << "Png Images (*.Png)";
        QTest::newRow("blank around a name") << "All Images |*.bmp" << "All Images (*.bmp)";
    }
    void dialogFilter() {
        QFETCH(QString, pairs);
        QFETCH(QString, filter);
        QCOMPARE(API::DialogFilter(pairs), filter);
    }

    void openDialogReturnsTheChosenFile() {
        const QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("chosen.bmp"));
        app_test::WriteFile(path, app_test::PatternBmp(3, 2, false));
        QString title;
        QStringList filters;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            return TypeAndAccept(dialog, path);
        });
        const QString chosen = API::ShowOpenDialog(
            nullptr, QStringLiteral("All Supported Images|*.bmp;*.jpg;|BMP Images|*.bmp"),
            QStringLiteral("选择图像"), folder.path());
        QCOMPARE(chosen, path);
        QCOMPARE(title, QStringLiteral("选择图像"));
        QCOMPARE(filters, (QStringList{QStringLiteral("All Supported Images (*.bmp *.jpg)"),
                                       QStringLiteral("BMP Images (*.bmp)")}));
    }

    void cancelledDialogsReturnNothing() {
        WhenModal<QFileDialog>([](QFileDialog* dialog) {
            dialog->reject();
            return true;
        });
        QVERIFY(API::ShowOpenDialog(nullptr, QStringLiteral("BMP Images|*.bmp"), QString()).isEmpty());

        int16_t filterIndex = 7;
        WhenModal<QFileDialog>([](QFileDialog* dialog) {
            dialog->reject();
            return true;
        });
        QVERIFY(API::ShowSaveDialog(nullptr, QStringLiteral("Png Images|*.Png"), QString(),
                                    filterIndex)
                    .isEmpty());
        QCOMPARE(filterIndex, int16_t(7));
    }

    void saveDialogReturnsTheNameAsTyped() {
        const QTemporaryDir folder;
        WhenModal<QFileDialog>([](QFileDialog* dialog) { return TypeAndAccept(dialog, QStringLiteral("photo")); });
        int16_t filterIndex = 0;
        const QString name = API::ShowSaveDialog(nullptr, QStringLiteral("Png Images|*.Png"),
                                                 QStringLiteral("保存图像"), filterIndex,
                                                 folder.path());
        QCOMPARE(name, folder.filePath(QStringLiteral("photo")));
        QCOMPARE(filterIndex, int16_t(1));
    }

    // The question concerns the file that will be written, not the name
    // typed; No returns to the dialog, Yes confirms.
    void overwriteQuestionConcernsTheFileWritten() {
        const QTemporaryDir folder;
        app_test::WriteFile(folder.filePath(QStringLiteral("photo.png")), "old");
        const auto appendPng = [](const QString& name) { return name + QStringLiteral(".png"); };
        std::vector<QString> questions;
        int dialogsShown = 0;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            ++dialogsShown;
            return TypeAndAccept(dialog, QStringLiteral("photo"));
        });
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            questions.push_back(box->text());
            box->button(QMessageBox::No)->click();
            // The dialog comes back: this time answer Yes.
            WhenModal<QFileDialog>([&](QFileDialog* dialog) {
                ++dialogsShown;
                return TypeAndAccept(dialog, QStringLiteral("photo"));
            });
            WhenModal<QMessageBox>([&](QMessageBox* again) {
                questions.push_back(again->text());
                again->button(QMessageBox::Yes)->click();
                return true;
            });
            return true;
        });
        int16_t filterIndex = 0;
        const QString name = API::ShowSaveDialog(nullptr, QStringLiteral("Png Images|*.Png"),
                                                 QString(), filterIndex, folder.path(), appendPng);
        QCOMPARE(name, folder.filePath(QStringLiteral("photo")));
        QCOMPARE(dialogsShown, 2);
        QCOMPARE(questions.size(), size_t(2));
        QVERIFY2(questions[0].contains(QStringLiteral("photo.png")), qPrintable(questions[0]));
    }

    void noQuestionWhenOnlyTheTypedNameExists() {
        const QTemporaryDir folder;
        app_test::WriteFile(folder.filePath(QStringLiteral("photo")), "a file without extension");
        const auto appendPng = [](const QString& name) { return name + QStringLiteral(".png"); };
        bool asked = false;
        WhenModal<QFileDialog>([](QFileDialog* dialog) { return TypeAndAccept(dialog, QStringLiteral("photo")); });
        const QPointer<QTimer> question = WhenModal<QMessageBox>([&](QMessageBox* box) {
            asked = true;
            box->button(QMessageBox::No)->click();
            return true;
        });
        int16_t filterIndex = 0;
        const QString name = API::ShowSaveDialog(nullptr, QStringLiteral("Png Images|*.Png"),
                                                 QString(), filterIndex, folder.path(), appendPng);
        delete question.data();
        QCOMPARE(name, folder.filePath(QStringLiteral("photo")));
        QVERIFY(!asked);
    }
};

TESSIVANE_TEST_MAIN(ApiTest)
#include "api_test.moc"

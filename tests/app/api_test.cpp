// The Qt window's system helpers: the clock over the system's counter, the
// locale's decimal separator, the dialogs' filter form, and the real file
// dialogs driven as a user would.
#include "api.h"
#include "app_test_main.h"
#include "fake_counter.h"
#include "test_support.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

using tessivane::test::FakeCounter;

// Acts on the next modal dialog of type Dialog once it is shown, polling
// every 10 ms; the act returns false to wait for a later one.
template <typename Dialog>
QPointer<QTimer> WhenModal(std::function<bool(Dialog*)> act) {
    // The application owns the timer, so one that never meets its dialog is still freed at exit.
    auto* timer = new QTimer(qApp);
    // The act is captured by value because this function returns before the first timeout.
    // Whatever the act itself holds by reference must live until the dialog has closed.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        // The cast gives null for a modal widget of another type, which is then left alone while
        // polling goes on.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible() && act(dialog)) {
            timer->stop();
            // Deleting the timer directly would destroy this lambda while it is still running, so
            // the deletion waits for the event loop.
            timer->deleteLater();
        }
    });
    // Call this before opening the dialog: the opening call blocks, and the timer fires from the
    // event loop that runs inside it.
    timer->start(10);
    return timer;
}

// Types name into the file dialog's name field and confirms it.
bool TypeAndAccept(QFileDialog* dialog, const QString& name) {
    // The name is the one Qt gives the field in its own widget dialog. Without such a child the
    // false result keeps WhenModal polling.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr) return false;
    field->setText(name);
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own checks still run.
    static_cast<QDialog*>(dialog)->accept();
    return true;
}

}  // namespace

// Each dialog test first arms WhenModal and then makes the blocking call under test, so the user's
// part is played from inside the dialog's event loop. The clock tests replace a source that the
// whole program shares.
class ApiTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after every test function, failed ones included, so a fake source on a
    // finished test's stack is not left in use.
    void cleanup() { API::UseCounterSource(API::SystemCounterSource()); }

    // Each new source is asked for its frequency again.
    void clockReadsTheSourceItIsGiven() {
        FakeCounter first;
        // The result counts ten-thousandths of a millisecond: a counter of 3000000 is expected to
        // read as 10000000, which is 1000 ms.
        first.counter = 3000000;
        API::UseCounterSource(first.Source());
        QCOMPARE(API::PreciseMilliseconds(), API::FixedMilliseconds{10000000});
        FakeCounter second;
        // Without a counter the clock falls back to the tick in whole milliseconds: 16 becomes
        // 160000.
        second.hasCounter = false;
        second.tick = 16;
        API::UseCounterSource(second.Source());
        QCOMPARE(API::PreciseMilliseconds(), API::FixedMilliseconds{160000});
        // One query each shows that the frequency is not carried over from the first source to the
        // second.
        QCOMPARE(first.frequencyQueries, 1);
        QCOMPARE(second.frequencyQueries, 1);
    }

    void systemClockNeverGoesBack() {
        API::FixedMilliseconds previous = API::PreciseMilliseconds();
        for (int i = 0; i < 1000; ++i) {
            const API::FixedMilliseconds now = API::PreciseMilliseconds();
            // Equal readings pass, since two quick calls may fall on the same count.
            QVERIFY(now >= previous);
            previous = now;
        }
    }

    void decimalSeparatorIsTheLocales() {
        QCOMPARE(API::DecimalSeparator(QLocale::c()), std::string("."));
        const std::string german = API::DecimalSeparator(QLocale(QLocale::German));
        QCOMPARE(german, std::string(","));
        // 125000 ten-thousandths of a millisecond are 12.5 ms, written with the separator just
        // obtained.
        QCOMPARE(tessivane::MillisecondsText(125000, german), std::string("12,5"));
    }

    void dialogFilter_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QString>("filter");
        // Names and patterns alternate between the bars. The stray semicolon after *.jpg must not
        // leave an empty pattern in the result.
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
        // Capturing locals by reference works because ShowOpenDialog returns only after the dialog
        // has closed, and so after this act has run.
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
        // The dialog reports its filters as a list, one entry for each part that the filter form
        // joins with two semicolons.
        QCOMPARE(filters, (QStringList{QStringLiteral("All Supported Images (*.bmp *.jpg)"),
                                       QStringLiteral("BMP Images (*.bmp)")}));
    }

    void cancelledDialogsReturnNothing() {
        WhenModal<QFileDialog>([](QFileDialog* dialog) {
            dialog->reject();
            return true;
        });
        QVERIFY(API::ShowOpenDialog(nullptr, QStringLiteral("BMP Images|*.bmp"), QString()).isEmpty());

        // An arbitrary starting value, so that a cancelled dialog which wrote any other index
        // would be noticed.
        int16_t filterIndex = 7;
        // The first helper stopped itself after its dialog, so the second dialog needs one of its
        // own.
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
        // The typed name gains the folder but no extension, although the filter asks for *.Png.
        QCOMPARE(name, folder.filePath(QStringLiteral("photo")));
        // Filters are counted from 1, so the only one gives 1.
        QCOMPARE(filterIndex, int16_t(1));
    }

    // A name that the caller refuses returns to the dialog with the name
    // kept; the name accepted ends it.
    void refusedNameReturnsToTheDialog() {
        const QTemporaryDir folder;
        QStringList namesShown;
        QStringList confirmed;
        // Only the first showing types a name. The second confirms whatever the field already
        // holds, so the test fails if the dialog lost the name.
        const auto typeWhenShown = [&](QFileDialog* dialog) {
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (field == nullptr) return false;
            namesShown << field->text();
            return TypeAndAccept(dialog, namesShown.size() == 1 ? QStringLiteral("photo")
                                                                : field->text());
        };
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            if (!typeWhenShown(dialog)) return false;
            // The second helper is armed after the first accept, from within the first act. Armed
            // together with the first, it could act on the first showing as well.
            WhenModal<QFileDialog>(typeWhenShown);
            return true;
        });
        int16_t filterIndex = 0;
        const QString name = API::ShowSaveDialog(
            nullptr, QStringLiteral("Png Images|*.Png"), QString(), filterIndex, folder.path(),
            [&](const QString& chosen) {
                confirmed << chosen;
                // The first name is refused and the second accepted, which makes exactly two
                // rounds.
                return confirmed.size() == 2;
            });
        const QString photo = folder.filePath(QStringLiteral("photo"));
        QCOMPARE(name, photo);
        // The callback receives the full path both times, not the bare text of the field.
        QCOMPARE(confirmed, (QStringList{photo, photo}));
        QCOMPARE(namesShown.size(), 2);
        QCOMPARE(namesShown[1], QStringLiteral("photo"));
        QCOMPARE(filterIndex, int16_t(1));
    }
};

TESSIVANE_TEST_MAIN(ApiTest)
#include "api_test.moc"

// The window given files that do not open and places that cannot be
// written: each failure shows its message and leaves the picture, its
// result, the view and the caption exactly as they were and still working;
// a failed save leaves no partial file and never damages one already there.
// The dialogs and the message box are replaced, so no real dialog opens.
#include "app_test_main.h"
#include "main_window.h"
#include "test_support.h"
#include "velumo.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString kUnsupportedFormat = QStringLiteral("不支持的图像格式。");

// The window's dialogs: the open dialog's answer is worked out when the
// dialog closes, so a case may act in between; messages are collected.
struct ScriptedDialogs {
    std::function<QString()> open;
    QString save;
    QStringList messages;

    FrmTestDialogs Hooks() {
        return FrmTestDialogs{
            [this](QWidget*, const QString&, const QString&, const QString&) { return open(); },
            [this](QWidget*, const QString&, const QString&, int16_t&, const QString&,
                   const std::function<bool(const QString&)>&) { return save; },
            [this](QWidget*, const QString& text) { messages << text; },
        };
    }
};

// Everything of the window that a failed command must leave alone.
struct WindowState {
    std::vector<uint8_t> source;
    std::vector<uint8_t> result;
    const uint8_t* sourcePixels;
    const uint8_t* resultPixels;
    QString caption;
    QRectF sourcePlace;
    QRectF resultPlace;
    QImage sourceView;
    QImage resultView;
    bool operator==(const WindowState&) const = default;

    static WindowState Of(const FrmTest& window) {
        const auto place = [](const forms::PictureBox* box) {
            return QRectF(box->Left(), box->Top(), box->Width(), box->Height());
        };
        return WindowState{app_test::BytesOf(window.SourceImage()),
                           app_test::BytesOf(window.ResultImage()),
                           window.SourceImage().Pointer(),
                           window.ResultImage().Pointer(),
                           window.windowTitle(),
                           place(window.PicSrc()),
                           place(window.PicDst()),
                           window.PicSrc()->Image(),
                           window.PicDst()->Image()};
    }
};

QByteArray Jpeg() { return app_test::Encoded(app_test::Pattern(64, 48), "JPEG"); }

// A JPEG cut before its picture data: its headers are whole, its scan is
// missing.
QByteArray JpegWithoutScan() {
    const QByteArray whole = Jpeg();
    return whole.left(whole.indexOf("\xff\xda"));
}

// A JPEG cut inside its picture data, which would decode with the missing
// part in grey.
QByteArray JpegCutInItsData() { return Jpeg().chopped(200); }

// A PNG whose header chunk, with a correct checksum, declares 100000 x 100000
// pixels, followed by the data and end of a small picture.
QByteArray PngOfTenGigapixels() {
    constexpr int kSignatureAndHeader = 33;
    return app_test::PngHeader(100000, 100000) +
           app_test::Encoded(app_test::Pattern(8, 8), "PNG").mid(kSignatureAndHeader);
}

// While it lives, no file of this process may grow beyond a few kilobytes:
// writes past the limit fail as on a full disk, whatever the user's rights.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the system signals the process, which would end it;
        // ignored, the write fails instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below a folder, files and folders, hidden ones included.
QStringList EntriesBelow(const QString& folder) {
    QStringList entries;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        entries << entry.fileName();
        if (entry.isDir()) {
            for (const QString& inner : EntriesBelow(entry.filePath())) {
                entries << entry.fileName() + QLatin1Char('/') + inner;
            }
        }
    }
    return entries;
}

}  // namespace

class HostileFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<FrmTest> window_;

    QString PathOf(const QString& name) const { return folder_.filePath(name); }

    // The levels still reach the library and the result still saves whole.
    void RequireWindowStillWorks() {
        window_->Whiten()->setValue(9);
        QCOMPARE(app_test::BytesOf(window_->ResultImage()),
                 app_test::Retouched(window_->SourceImage(), 8, WhitenLogCurve, 9));
        const QTemporaryDir elsewhere;
        dialogs_.save = elsewhere.filePath(QStringLiteral("still-works"));
        window_->CmdSave()->click();
        Cimage saved;
        saved.LoadPictureFromFile(elsewhere.filePath(QStringLiteral("still-works.png")));
        QCOMPARE(app_test::BytesOf(saved), app_test::BytesOf(window_->ResultImage()));
    }

private slots:
    void init() {
        dialogs_ = ScriptedDialogs();
        window_ = std::make_unique<FrmTest>(dialogs_.Hooks());
        window_->Load();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    // Each case makes what the open dialog answers: a file with content, a
    // file that is deleted as the dialog closes, a folder, or a named pipe
    // (reading one would wait for a writer for ever).
    void failedOpenKeepsEverything_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << "empty.jpg" << "file" << QByteArray();
        QTest::newRow("JPEG cut before its picture data")
            << "cut.jpg" << "file" << JpegWithoutScan();
        QTest::newRow("JPEG cut inside its picture data")
            << "cut-short.jpg" << "file" << JpegCutInItsData();
        QTest::newRow("PNG declaring 100000 x 100000")
            << "huge.png" << "file" << PngOfTenGigapixels();
        QTest::newRow("file that vanishes before it is read")
            << "gone.bmp" << "vanishing" << app_test::PatternBmp(40, 30, false);
        QTest::newRow("folder") << "album.jpg" << "folder" << QByteArray();
        QTest::newRow("named pipe that nobody writes to") << "pipe.jpg" << "pipe" << QByteArray();
    }
    void failedOpenKeepsEverything() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        const QString path = PathOf(name);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(folder_.path()).mkdir(name));
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            app_test::WriteFile(path, content);
        }
        const bool vanishes = kind == QLatin1String("vanishing");
        dialogs_.open = [&] {
            if (vanishes) QFile::remove(path);
            return path;
        };
        const WindowState before = WindowState::Of(*window_);
        window_->CmdOpen()->click();
        QCOMPARE(QFileInfo::exists(path), !vanishes);
        QCOMPARE(dialogs_.messages, QStringList{kUnsupportedFormat});
        QVERIFY(WindowState::Of(*window_) == before);
        RequireWindowStillWorks();
    }

    // Places that cannot be written even by the administrator, who passes
    // every permission check: a folder that does not exist, a "folder" that
    // is a regular file, and a name taken by a folder.
    void failedSaveSaysSoAndWritesNothing_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("folder that does not exist")
            << "no-such-folder/photo" << "no-such-folder/photo.png";
        QTest::newRow("folder that is a file") << "notes.txt/photo" << "notes.txt/photo.png";
        QTest::newRow("name of a folder") << "shots.png" << "shots.png";
    }
    void failedSaveSaysSoAndWritesNothing() {
        QFETCH(QString, answer);
        QFETCH(QString, written);
        const QTemporaryDir target;
        app_test::WriteFile(target.filePath(QStringLiteral("notes.txt")), "kept as it is");
        QVERIFY(QDir(target.path()).mkdir(QStringLiteral("shots.png")));
        const QStringList entries = EntriesBelow(target.path());
        const WindowState before = WindowState::Of(*window_);

        dialogs_.save = target.filePath(answer);
        window_->CmdSave()->click();
        QCOMPARE(dialogs_.messages,
                 QStringList{QStringLiteral("无法保存文件“%1”。")
                                 .arg(QDir::toNativeSeparators(target.filePath(written)))});
        QCOMPARE(EntriesBelow(target.path()), entries);
        QCOMPARE(ContentOf(target.filePath(QStringLiteral("notes.txt"))),
                 QByteArray("kept as it is"));
        QVERIFY(WindowState::Of(*window_) == before);
        RequireWindowStillWorks();
    }

    // The encoder's writes fail part way, as on a full disk: the file that
    // was there keeps every byte, and no temporary file is left beside it.
    void saveFailingPartWayLeavesTheExistingFileWhole() {
        const QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("portrait.png"));
        const QByteArray earlier = QByteArray(20000, 'e');
        app_test::WriteFile(path, earlier);
        dialogs_.save = path;
        {
            const FileSizeLimit limit(4096);
            QVERIFY(limit.Active());
            window_->CmdSave()->click();
        }
        QCOMPARE(dialogs_.messages.size(), 1);
        QVERIFY(dialogs_.messages[0].startsWith(QStringLiteral("无法保存文件")));
        QCOMPARE(ContentOf(path), earlier);
        QCOMPARE(EntriesBelow(target.path()), QStringList{QStringLiteral("portrait.png")});
        RequireWindowStillWorks();
    }
};

TESSIVANE_TEST_MAIN(HostileFilesTest)
#include "hostile_files_test.moc"

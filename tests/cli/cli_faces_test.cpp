// velumo --faces on the sample portrait: the input's bytes outside every
// reported face's bounds and the default retouch's in the middle half of
// each box; the reported boxes given back with --face-box give the same
// bytes; a picture without a face comes out unchanged and says so; bad
// boxes are refused, and so is a video clip.
#include "app_test_main.h"
#include "cli_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using cli_test::Decoded;
using cli_test::RunVelumo;

namespace {

// The "faces" of the report's one record.
std::vector<QRect> ReportedFaces(const QString& reportPath) {
    const QList<QByteArray> lines = cli_test::BytesOf(reportPath).trimmed().split('\n');
    std::vector<QRect> boxes;
    if (lines.size() != 1) return boxes;
    for (const QJsonValue box : QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("faces")).toArray()) {
        const QJsonArray b = box.toArray();
        boxes.emplace_back(b[0].toInt(), b[1].toInt(), b[2].toInt(), b[3].toInt());
    }
    return boxes;
}

// Where the weight is promised to be 0: a pixel whose centre is not
// strictly inside the box widened by half its width to either side, half
// its height above and one and a half heights below.
bool OutsideBounds(const QRect& box, int x, int y) {
    const QRectF bounds(box.x() - box.width() / 2.0, box.y() - box.height() / 2.0, 2.0 * box.width(),
                        3.0 * box.height());
    const double cx = x + 0.5, cy = y + 0.5;
    return !(cx > bounds.left() && cx < bounds.right() && cy > bounds.top() && cy < bounds.bottom());
}

// Where it is promised to be 255: centres in the box's middle half.
bool InMiddleHalf(const QRect& box, int x, int y) {
    const QRectF half(box.x() + box.width() / 4.0, box.y() + box.height() / 4.0, box.width() / 2.0,
                      box.height() / 2.0);
    const double cx = x + 0.5, cy = y + 0.5;
    return cx >= half.left() && cx <= half.right() && cy >= half.top() && cy <= half.bottom();
}

QString BoxArgument(const QRect& box) {
    return QStringLiteral("%1,%2,%3,%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

}  // namespace

class CliFacesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;

    QString Path(const QString& name) const { return folder_->filePath(name); }

    // The sample portrait as a PNG file, which the command line reads.
    QString Portrait() const { return Path(QStringLiteral("portrait.png")); }

private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        cli_test::SavePicture(Decoded(QStringLiteral(VELUMO_FIXTURES "/sample-portrait.bmp")), Portrait(), "png");
    }

    void theRetouchStaysInTheReportedFacesAndTheirBoxesGiveItAgain() {
        const cli_test::Outcome found =
            RunVelumo({QStringLiteral("--faces"), QStringLiteral("--report"), Path(QStringLiteral("faces.jsonl")),
                       Portrait(), QStringLiteral("-o"), Path(QStringLiteral("faces.png"))});
        QCOMPARE(found.exitCode, 0);
        QCOMPARE(RunVelumo({Portrait(), QStringLiteral("-o"), Path(QStringLiteral("plain.png"))}).exitCode, 0);
        const std::vector<QRect> boxes = ReportedFaces(Path(QStringLiteral("faces.jsonl")));
        QCOMPARE(boxes.size(), std::size_t{1});

        const QImage input = Decoded(Portrait());
        const QImage faces = Decoded(Path(QStringLiteral("faces.png")));
        const QImage plain = Decoded(Path(QStringLiteral("plain.png")));
        int outside = 0, inside = 0;
        for (int y = 0; y < input.height(); ++y) {
            for (int x = 0; x < input.width(); ++x) {
                const bool away = std::all_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return OutsideBounds(b, x, y); });
                const bool centre = std::any_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return InMiddleHalf(b, x, y); });
                if (away) QVERIFY2(faces.pixel(x, y) == input.pixel(x, y), qPrintable(QStringLiteral("input at %1,%2").arg(x).arg(y)));
                if (centre) QVERIFY2(faces.pixel(x, y) == plain.pixel(x, y), qPrintable(QStringLiteral("retouch at %1,%2").arg(x).arg(y)));
                outside += away;
                inside += centre;
            }
        }
        QVERIFY(outside > 0 && inside > 0);
        QVERIFY(faces != input && faces != plain);

        QStringList replay;
        for (const QRect& box : boxes) replay << QStringLiteral("--face-box") << BoxArgument(box);
        replay << Portrait() << QStringLiteral("-o") << Path(QStringLiteral("replayed.png"));
        QCOMPARE(RunVelumo(replay).exitCode, 0);
        QCOMPARE(Decoded(Path(QStringLiteral("replayed.png"))), faces);
    }

    void aPictureWithoutAFaceComesOutUnchangedAndSaysSo() {
        QImage wall(320, 240, QImage::Format_RGB888);
        wall.fill(QColor(200, 150, 120));
        cli_test::SavePicture(wall, Path(QStringLiteral("wall.png")), "png");
        const cli_test::Outcome outcome =
            RunVelumo({QStringLiteral("--faces"), QStringLiteral("--report"), Path(QStringLiteral("wall.jsonl")),
                       Path(QStringLiteral("wall.png")), QStringLiteral("-o"), Path(QStringLiteral("out.png"))});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.standardError.contains(QStringLiteral("no face found")), qPrintable(outcome.standardError));
        QVERIFY(cli_test::BytesOf(Path(QStringLiteral("wall.jsonl"))).contains("\"faces\":[]"));
        QCOMPARE(Decoded(Path(QStringLiteral("out.png"))), Decoded(Path(QStringLiteral("wall.png"))));
        // The default retouch does change it: the wall is skin-coloured.
        QCOMPARE(RunVelumo({Path(QStringLiteral("wall.png")), QStringLiteral("-o"), Path(QStringLiteral("plain.png"))}).exitCode, 0);
        QVERIFY(Decoded(Path(QStringLiteral("plain.png"))) != Decoded(Path(QStringLiteral("wall.png"))));
    }

    void aClipIsRefusedRatherThanRetouchedEverywhere() {
        const QString clip = Path(QStringLiteral("clip.mp4"));
        const cli_test::Outcome made = cli_test::RunProgram(
            QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("color=c=0xD8A080:s=64x48:d=0.4"), QStringLiteral("-pix_fmt"),
                                       QStringLiteral("yuv420p"), clip});
        QCOMPARE(made.exitCode, 0);
        const cli_test::Outcome outcome =
            RunVelumo({QStringLiteral("--faces"), clip, QStringLiteral("-o"), Path(QStringLiteral("out.mp4"))});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.standardError.contains(QStringLiteral("take pictures, not video clips")),
                 qPrintable(outcome.standardError));
        QVERIFY(!QFile::exists(Path(QStringLiteral("out.mp4"))));
    }

    void badBoxesAreRefused_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("three numbers") << "1,2,3" << 2 << "--face-box takes X,Y,W,H";
        QTest::newRow("not a number") << "1,2,3,x" << 2 << "--face-box takes X,Y,W,H";
        QTest::newRow("no width") << "1,2,0,4" << 2 << "--face-box takes X,Y,W,H";
        QTest::newRow("outside the picture") << "900,0,10,10" << 1 << "lies outside the 800x533 picture";
        QTest::newRow("huge") << "0,0,40000,10" << 1 << "is larger than 32768 pixels";
    }

    void badBoxesAreRefused() {
        QFETCH(QString, box);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const cli_test::Outcome outcome =
            RunVelumo({QStringLiteral("--face-box"), box, Portrait(), QStringLiteral("-o"), Path(QStringLiteral("out.png"))});
        QCOMPARE(outcome.exitCode, exitCode);
        QVERIFY2(outcome.standardError.contains(message), qPrintable(outcome.standardError));
        QVERIFY(!QFile::exists(Path(QStringLiteral("out.png"))));
    }
};

TESSIVANE_TEST_MAIN(CliFacesTest)
#include "cli_faces_test.moc"

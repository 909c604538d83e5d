/*
 * Runs a program as a child process, hands back its exit code and output, and prepares and
 * inspects the files it works on. RunVelumo goes through RunProgram, so both share the one-minute
 * limit and the exit code rules. Timeouts and files that cannot be read or saved are thrown as
 * std::runtime_error, apart from what the program itself reports through its exit code.
 */
#include "cli_test_support.h"

#include "imaging/picture_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace cli_test {

QString VelumoProgram() { return QStringLiteral(VELUMO_PROGRAM); }

Outcome RunVelumo(const QStringList& arguments, const QString& folder) {
    return RunProgram(VelumoProgram(), arguments, folder);
}

Outcome RunProgram(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Also false when the program could not be started, so that case throws too.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(program.toStdString() + " did not finish within a minute");
    }
    // The exit code has no meaning after a crash, so a crash is given as -1.
    return Outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
}

void SavePicture(const QImage& picture, const QString& path, const char* format) {
    QDir().mkpath(QFileInfo(path).path());
    if (!picture.save(path, format)) throw std::runtime_error("cannot save " + path.toStdString());
}

QStringList FilesUnder(const QString& folder) {
    QStringList files;
    const QDir root(folder);
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) files << root.relativeFilePath(entries.next());
    // The order of a directory listing is not fixed; sorting makes two lists comparable.
    files.sort();
    return files;
}

QByteArray BytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QImage Decoded(const QString& path) { return imaging::ReadPicture(path).picture; }

QByteArray FormatOf(const QString& path) {
    // Twelve bytes reach just to the end of the WEBP tag at offset 8.
    const QByteArray head = BytesOf(path).left(12);
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return "png";
    if (head.startsWith("\xff\xd8\xff")) return "jpeg";
    // The big-endian signature holds a zero byte, so its length is given; as a plain C string it
    // would end after MM.
    if (head.startsWith("II*") || head.startsWith(QByteArray("MM\0*", 4))) return "tiff";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "webp";
    if (head.startsWith("BM")) return "bmp";
    return {};
}

QStringList LinesOf(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

}  // namespace cli_test

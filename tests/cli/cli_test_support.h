// Running the velumo program from the tests, and the files it reads and
// writes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace cli_test {

struct Outcome {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs velumo with these arguments in folder (the current one when empty)
// and waits for it to end.
Outcome RunVelumo(const QStringList& arguments, const QString& folder = QString());

// The velumo program that the tests run.
QString VelumoProgram();

// Runs any program, as RunVelumo does.
Outcome RunProgram(const QString& program, const QStringList& arguments, const QString& folder = QString());

// Saves picture in the format ("png", "jpeg", "bmp") under path, creating
// its folder.
void SavePicture(const QImage& picture, const QString& path, const char* format);

// The files below folder, with their paths relative to it, sorted.
QStringList FilesUnder(const QString& folder);

QByteArray BytesOf(const QString& path);

// The picture in a file, decoded as the programs decode it.
QImage Decoded(const QString& path);

// The format of a picture file by its first bytes: "png", "jpeg", "tiff",
// "webp", "bmp", or empty for anything else.
QByteArray FormatOf(const QString& path);

// The lines of a program's output.
QStringList LinesOf(const QString& text);

}  // namespace cli_test

// Writes the program's icon, as the demo draws it, into a PNG file:
// tessivane_icon_png SIZE FILE.
#include "program_icon.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdio>

// The drawing is paths and gradients on a QImage, which needs no display
// and no application object.
int main(int argc, char* argv[]) {
    bool isNumber = false;
    const int size = argc == 3 ? QString::fromLocal8Bit(argv[1]).toInt(&isNumber) : 0;
    if (!isNumber || size < 16 || size > 1024) {
        std::fputs("usage: tessivane_icon_png SIZE FILE (SIZE 16 to 1024)\n", stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!ProgramIconImage(size).save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

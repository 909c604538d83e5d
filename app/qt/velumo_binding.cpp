#include "velumo_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace velumo_binding {

namespace {

// A copy in the program's folder wins, as it always has, and its load
// errors are reported as they are. Without one, an installed library is
// found by its file name through the system loader's search path.
void Load(QLibrary& library) {
    const QString beside = LibraryPath();
    if (QFileInfo::exists(beside)) {
        library.setFileName(beside);
        if (library.load()) return;
        throw BindingError(QStringLiteral("Cannot load the library %1: %2")
                               .arg(QDir::toNativeSeparators(beside), library.errorString())
                               .toStdString());
    }
    library.setFileName(QStringLiteral(VELUMO_LIBRARY_FILE));
    if (library.load()) return;
    throw BindingError(QStringLiteral("Cannot find the library %1: it is neither in the "
                                      "program's folder (%2) nor in the system's library "
                                      "search path (%3)")
                           .arg(QStringLiteral(VELUMO_LIBRARY_FILE),
                                QDir::toNativeSeparators(QFileInfo(beside).absolutePath()),
                                library.errorString())
                           .toStdString());
}

}  // namespace

QString LibraryPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(VELUMO_LIBRARY_FILE));
}

VelumoFunction Velumo() {
    static VelumoFunction bound = nullptr;
    if (bound != nullptr) return bound;

    // Never unloaded: the function stays valid until the program ends.
    static QLibrary library;
    Load(library);
    bound = reinterpret_cast<VelumoFunction>(library.resolve("Velumo"));
    if (bound == nullptr) {
        throw BindingError(QStringLiteral("The library %1 has no function Velumo: %2")
                               .arg(QDir::toNativeSeparators(library.fileName()),
                                    library.errorString())
                               .toStdString());
    }
    return bound;
}

}  // namespace velumo_binding

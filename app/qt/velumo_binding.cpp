#include "velumo_binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace velumo_binding {

QString LibraryPath() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(VELUMO_LIBRARY_FILE));
}

VelumoFunction Velumo() {
    static VelumoFunction bound = nullptr;
    if (bound != nullptr) return bound;

    // Never unloaded: the function stays valid until the program ends.
    static QLibrary library;
    library.setFileName(LibraryPath());
    if (!library.load()) {
        throw BindingError(QStringLiteral("Cannot load the library %1: %2")
                               .arg(QDir::toNativeSeparators(library.fileName()),
                                    library.errorString())
                               .toStdString());
    }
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

// The entry point of every program test: a QApplication on the offscreen
// platform (unless the caller chose another) with a private runtime folder,
// then the test class's functions.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

// Qt wants a runtime folder of its own user with mode 0700; the one in the
// environment may be missing or belong to another user (CI runs as root).
#define TESSIVANE_TEST_MAIN(TestClass)                                \
    int main(int argc, char* argv[]) {                                \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {         \
            qputenv("QT_QPA_PLATFORM", "offscreen");                  \
        }                                                             \
        const QTemporaryDir runtimeFolder;                            \
        qputenv("XDG_RUNTIME_DIR", runtimeFolder.path().toLocal8Bit()); \
        QApplication application(argc, argv);                         \
        TestClass test;                                               \
        return QTest::qExec(&test, argc, argv);                       \
    }

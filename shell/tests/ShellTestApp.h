#pragma once
// The application object of the shell's tests (offscreen) and a temporary
// program folder, so that the data folder, logs and settings of a test run
// stay out of the build tree.
#include "core/DataFolder.h"
#include "core/gui/ExceptForm.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

inline QApplication* EnsureShellApp()
{
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        new TApplicationEx(argc, argv);
        static QTemporaryDir dir;
        SetAppFileName(dir.path() + QStringLiteral("/orvcash"));
    }
    return qobject_cast<QApplication*>(qApp);
}

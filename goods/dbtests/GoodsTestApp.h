#pragma once
// The offscreen application of the goods window tests.
#include <QApplication>

inline QApplication* EnsureGoodsTestApp()
{
    static int argc = 1;
    static char name[] = "goods_db_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp)
        new QApplication(argc, argv);
    return qobject_cast<QApplication*>(qApp);
}

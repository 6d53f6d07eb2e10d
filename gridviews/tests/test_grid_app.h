#pragma once
// Shared pieces of the grid tests: the offscreen application, a small goods
// table and a temporary folder for layout files.
#include "core/ClientDataSet.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <memory>

inline QApplication* EnsureGridApp() {
    static int argc = 1;
    static char name[] = "gridviews_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    return qobject_cast<QApplication*>(qApp);
}

// ID, NAME, QNT, PRICE with four goods; QNT is negative on the third row.
inline std::unique_ptr<TClientDataSet> MakeGoods() {
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add("ID", ftInteger);
    cds->FieldDefs.Add("NAME", ftString, 40);
    cds->FieldDefs.Add("QNT", ftFloat);
    cds->FieldDefs.Add("PRICE", ftFloat);
    cds->CreateDataSet();
    cds->AppendRecord({1, "Аспирин", 10.0, 55.5});
    cds->AppendRecord({2, "Бинт\tстерильный", 3.0, 20.0});
    cds->AppendRecord({3, "Валидол", -2.0, 31.0});
    cds->AppendRecord({4, "Глицин", 7.0, 44.25});
    cds->First();
    return cds;
}

/*
 * Registers a googletest environment that creates the QApplication before the first test runs, and
 * builds a small goods dataset. Including the header is enough to register it, but widgets must
 * not be created in static objects, which come earlier.
 */
#pragma once
// The application object the tree, combo and table-copy tests need (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

class TreesAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv for its whole life, so they must be
        // static.
        static int argc = 1;
        static char name[] = "gridviews_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp) new QApplication(argc, argv);
    }
};

// Being inline, the variable registers one environment however many sources include it; googletest
// owns the object.
inline ::testing::Environment* const TreesAppEnv = ::testing::AddGlobalTestEnvironment(new TreesAppEnvironment);

#include "core/ClientDataSet.h"
#include <memory>

// ID, NAME, QNT, PRICE with four goods, standing on the first.
inline std::unique_ptr<TClientDataSet> MakeTreesGoods() {
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add(QStringLiteral("ID"), ftInteger);
    cds->FieldDefs.Add(QStringLiteral("NAME"), ftString, 40);
    cds->FieldDefs.Add(QStringLiteral("QNT"), ftFloat);
    cds->FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
    cds->CreateDataSet();
    cds->AppendRecord({1, QStringLiteral("Аспирин"), 10.0, 55.5});
    cds->AppendRecord({2, QStringLiteral("Бинт"), 3.0, 20.0});
    cds->AppendRecord({3, QStringLiteral("Валидол"), -2.0, 31.0});
    cds->AppendRecord({4, QStringLiteral("Глицин"), 7.0, 44.25});
    cds->First();
    return cds;
}

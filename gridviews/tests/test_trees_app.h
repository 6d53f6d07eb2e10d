#pragma once
// The application object the tree, combo and table-copy tests need (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

class TreesAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gridviews_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp) new QApplication(argc, argv);
    }
};

inline ::testing::Environment* const TreesAppEnv = ::testing::AddGlobalTestEnvironment(new TreesAppEnvironment);

#pragma once
// A program folder of its own for tests of the start-up services.
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetAppFileName(dir.path() + QStringLiteral("/app"));
        SetAppIniName(QString());
    }
    void TearDown() override
    {
        SetAppFileName(QString());
        SetHintHandler({});
    }
    QString root() const { return dir.path() + QLatin1Char('/'); }

    QTemporaryDir dir;
};

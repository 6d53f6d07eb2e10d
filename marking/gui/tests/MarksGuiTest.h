#pragma once
// The windows of the mark lists on a database: a data module on the suite's
// database, local settings in a temporary file, and the closed windows freed.
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QTemporaryDir>

// The data module on the suite's database and the local settings of a
// window suite (also for suites on another fixture).
struct TMarksGuiContext {
    static void Start(TestDatabase* Database)
    {
        s_dir = new QTemporaryDir;
        s_ini = new TAppIniFile(s_dir->filePath(QStringLiteral("local.ini")));
        SetAppIniFile(s_ini);
        s_dm = new TDM(nullptr);
        Database->Configure(s_dm->FibDB());
        Database->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
    }
    static void Stop()
    {
        SetDM(nullptr);
        delete s_dm;
        s_dm = nullptr;
        SetAppIniFile(nullptr);
        delete s_ini;
        s_ini = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    static inline TDM* s_dm = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
};

class MarksGuiTest : public DbTest, protected TMarksGuiContext {
public:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "marking_gui_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp) new QApplication(argc, argv);
        DbTest::SetUpTestSuite();
        Start(Database());
    }
    static void TearDownTestSuite()
    {
        Stop();
        DbTest::TearDownTestSuite();
    }

protected:
    static void freeClosed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

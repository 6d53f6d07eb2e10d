/*
 * Gives database tests a filled demo shop with a connected data module, built once per suite and
 * published through the global setters for settings and data module. Teardown withdraws each
 * global before deleting the object behind it. Around each test a handler collects hints instead
 * of showing them, and the helpers read single values in a transaction of their own or run a
 * background thread to its end under a local event loop.
 */
#pragma once
// The demo shop with a data module for the registries' database tests: local
// settings in a temporary folder, alerts collected ("header|text"), small
// helpers for values and background threads.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

class RegistriesDbTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps references to argc and argv for its whole life. The
        // application is created once and left in place for later suites, as Qt allows a single
        // instance.
        static int argc = 1;
        static char arg0[] = "registries_db_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        s_dir = new QTemporaryDir;
        s_ini = new TAppIniFile(s_dir->filePath(QStringLiteral("local.ini")));
        // Installed before the data module is built and withdrawn after it is deleted, so the
        // module has settings throughout its life.
        SetAppIniFile(s_ini);
        s_dm = new TDM(ApplicationRoot());
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
    }
    static void TearDownTestSuite()
    {
        SetDM(nullptr);
        delete s_dm;
        s_dm = nullptr;
        SetAppIniFile(nullptr);
        delete s_ini;
        delete s_dir;
        DbTest::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        // The handler captures this test object, so TearDown has to remove it before the object
        // goes away. A blank header leaves just the message, without the bar.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << (Header.trimmed().isEmpty() ? Msg : Header.trimmed() + QStringLiteral("|") + Msg);
            return nullptr;
        });
    }
    void TearDown() override { SetHintHandler(nullptr); }

    static TDM* dm() { return s_dm; }
    static QString Folder() { return s_dir->path(); }
    // Returns the first column of the first row, or Null when there is no row or no open result.
    // An empty p means nothing is bound. The commit also keeps changes made by a writing
    // statement.
    static Variant Value(const QString& sql, const Variant& p = Variant())
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        if (!p.IsEmpty()) q.SetParam(0, p);
        q.ExecQuery();
        Variant v = q.Open() && !q.Eof() ? q.FieldValue(0) : Variant::Null();
        q.Close();
        tr.Commit();
        return v;
    }
    // Gives 0 both for a missing row and for a null value.
    static int64_t Id(const QString& sql, const Variant& p = Variant())
    {
        const Variant v = Value(sql, p);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    // Starts the thread and runs the event loop until its end handler ran;
    // returns the run's error text (empty when none).
    static QString RunThread(TDBThread* th)
    {
        QString error;
        QEventLoop loop;
        // The thread object outlives its run and is not deleted here, so it stays with the caller.
        th->FreeOnTerminate = false;
        th->OnTerminate = [&](TDBThread* T) {
            error = T->ExceptionMessage();
            // Quitting from a queued call still works if the handler runs before exec() is
            // entered, where a direct quit would be lost and the loop would never end.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        th->Start();
        loop.exec();
        return error;
    }
    QStringList hints;

private:
    static inline TDM* s_dm = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
};

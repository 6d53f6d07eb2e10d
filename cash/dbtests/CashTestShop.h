#pragma once
// The suite database of the cash tests: the demo shop, an offscreen
// application, the idle attachments of the batch-choice query closed at the end.
#include <QCoreApplication>
#include <QEvent>
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"

#include "cash/CashModel.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

// The offscreen application of the window tests (made once).
inline void StartOffscreenApplication()
{
    static int argc = 1;
    static char name[] = "cash_db_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp)
        new QApplication(argc, argv);
}

class CashShopTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        StartOffscreenApplication();
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static void TearDownTestSuite()
    {
        ClearCardsQueryAttachments();
        DbTest::TearDownTestSuite();
    }
};

// A receipt model of the test workstation with every right, its files in
// Dir, at noon of 14 December 2026, an empty receipt open.
inline std::unique_ptr<TCashModel> NewTestCashModel(TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local, ICashDialogs* Dialogs,
                                                    const QTemporaryDir& Dir)
{
    auto model = std::make_unique<TCashModel>(DB, Ini, Local, Dialogs);
    model->SessionFolder = Dir.filePath("cashtmp");
    model->UserLogFileName = Dir.filePath("cashuserlog");
    model->HasRight = [](const QString&) { return true; };
    model->Clock = [] { return EncodeDate(2026, 12, 14) + EncodeTime(12, 0, 0, 0); };
    model->ReadStorage();
    model->OpenNaklad();
    return model;
}

// The shared settings (table INI) as a test found them, put back after it.
class TSavedSharedSettings {
public:
    void Save(TFbDatabase* DB)
    {
        m_rows.clear();
        for (const TLkRow& r : LkRows(DB, nullptr, QStringLiteral("select fsection, ident, fvalue from ini")))
            m_rows.push_back({r[QStringLiteral("fsection")], r[QStringLiteral("ident")], r[QStringLiteral("fvalue")]});
    }
    void Restore(TFbDatabase* DB)
    {
        LkExec(DB, nullptr, QStringLiteral("delete from ini"));
        for (const auto& s : m_rows)
            LkExec(DB, nullptr, QStringLiteral("insert into ini (fsection, ident, fvalue) values (:s, :i, :v)"),
                   {{QStringLiteral("s"), s[0]}, {QStringLiteral("i"), s[1]}, {QStringLiteral("v"), s[2]}});
    }

private:
    std::vector<std::array<Variant, 3>> m_rows;
};

// Window tests of the till: alerts caught ("header | message"), the shared
// settings and a workstation selling from the sales floor ST1.
class CashWindowTest : public CashShopTest {
protected:
    void SetUp() override
    {
        alerts.clear();
        SetHintHandler([this](const QString& msg, const QString& header, int, const QString&, TMsgDlgType) -> QObject* {
            alerts << header + QStringLiteral(" | ") + msg;
            return nullptr;
        });
        ini = std::make_unique<TMyDBIniFile>(DB());
        local = std::make_unique<TAppIniFile>(dir.filePath("orvcash.ini"));
        local->SetCurrentStorage(LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'")));
        local->SetCheckRosnUserLog(false);
    }
    void TearDown() override
    {
        // Windows closed by the test go now, while the settings they read still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetHintHandler({});
    }
    // A picture of the window into ORV_SHOT_DIR when that is set.
    static void Shot(QWidget* w, const char* name)
    {
        const QString d = qEnvironmentVariable("ORV_SHOT_DIR");
        if (d.isEmpty())
            return;
        QDir().mkpath(d);
        w->grab().save(QDir(d).filePath(QLatin1String(name)));
    }
    bool saw(const QString& part) const
    {
        for (const QString& a : alerts)
            if (a.contains(part))
                return true;
        return false;
    }
    QStringList alerts;
    QTemporaryDir dir;
    std::unique_ptr<TMyDBIniFile> ini;
    std::unique_ptr<TAppIniFile> local;
};

// Window tests whose client fields name their client through the data module.
class CashDMWindowTest : public CashWindowTest {
public:
    static void SetUpTestSuite()
    {
        CashShopTest::SetUpTestSuite();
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
        CashShopTest::TearDownTestSuite();
    }
    static inline TDM* s_dm = nullptr;
};

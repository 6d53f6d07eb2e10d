#pragma once
// The suite database of the cash tests: the demo shop, an offscreen
// application, the idle attachments of the batch-choice query closed at the end.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"

#include "core/ErrorHandler.h"
#include "datamodule/LookupSql.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class CashShopTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "cash_db_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qApp)
            new QApplication(argc, argv);
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static void TearDownTestSuite()
    {
        ClearCardsQueryAttachments();
        DbTest::TearDownTestSuite();
    }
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
    void TearDown() override { SetHintHandler({}); }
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

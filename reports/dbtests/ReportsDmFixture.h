#pragma once
// The demo shop with a data module on the suite's database, the program's
// folders in a temporary place and the alerts collected ("header|text").
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QApplication>
#include <memory>

class ReportsDmTest : public DbTest {
protected:
    // Each test starts from the demo shop: the layouts and packets saved by
    // one test would show in the next one's lists.
    void SetUp() override
    {
        printtest::EnsureTestApp<QApplication>();
        ASSERT_TRUE(folders.Valid());
        RenewDatabase();
        FillDemoShop(DB());
        dm = std::make_unique<TDM>();
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        SetDM(dm.get());
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << (Header.trimmed().isEmpty() ? Msg : Header.trimmed() + QStringLiteral("|") + Msg);
            return nullptr;
        });
    }
    void TearDown() override
    {
        SetHintHandler(nullptr);
        SetDM(nullptr);
        dm.reset();
    }
    Variant value(const QString& SQL, const TVariantDynArray& P = {}) { return dm->Statements().QueryValue(SQL, P); }
    std::unique_ptr<TDM> dm;
    printtest::TPrintTestFolders folders{QStringLiteral("/shared/")};
    QStringList hints;
};

#pragma once
// Shared pieces of the goods database tests: the offscreen application and
// a suite database holding the demo shop.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"
#include "db/DBThread.h"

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

// One demo shop per suite; the idle attachments of the batch-choice query
// are closed before the database goes.
class GoodsDemoTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        EnsureGoodsTestApp();
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    static void TearDownTestSuite()
    {
        CloseIdleAttachments();
        DbTest::TearDownTestSuite();
    }
};

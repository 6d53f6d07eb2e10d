#pragma once
// The suite database of the cash tests: the demo shop, an offscreen
// application, the idle attachments of the batch-choice query closed at the end.
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "goods/CardsQuery.h"

#include <QApplication>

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

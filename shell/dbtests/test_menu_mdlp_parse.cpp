// Маркировка → Загрузить и обработать документы МДЛП on the demo shop with
// the MDLP address on the stub of the service: the journals are loaded, then
// incoming documents, outgoing documents and tickets are processed, each
// step closing with its alert and counters.
#include "core/gui/DesktopAlert.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpModule.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/dbtests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

namespace {
class MenuMdlpParseTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};
}  // namespace

TEST_F(MenuMdlpParseTest, LoadsAndProcessesEverything)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'"))});

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* a = main->Action(QStringLiteral("ActionMDLPLoadAndParseDocs"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Загрузить и обработать документы МДЛП"));
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadAndParseDocs"));

    QStringList alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->isVisible()) alerts << alert->Message();
    const QString all = alerts.join("\n");
    // The stub's twelve notifications name no invoice of the shop: each is processed with its error.
    EXPECT_TRUE(all.contains("Импорт журнала входящих документов завершен\rВсего: 12")) << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки входящих документов завершена \rВсего: 12, обработано: 0, ошибок: 12"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки исходящих документов  завершена \rВсего: 0, обработано: 0, ошибок: 0"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки исходящих тикетов завершена \rВсего: ")) << all.toStdString();
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from mdlp_income_docs where result_processed = 2")), 12);
    CloseHints();
    EndMdlpModule();
}

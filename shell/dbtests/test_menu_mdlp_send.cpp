// Маркировка → Отправить документы в МДЛП on the demo shop with the MDLP
// addresses pointed at the stub: the batch sends the move of one pack
// between the pharmacy's own places (431) and shows the summary of each of
// its four steps.
#include "core/gui/DesktopAlert.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpModule.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

namespace {
// Fills the shop with its marks once for the suite; the test then runs the send command with two
// of the shop's places pointed at the stub. The outcome is checked from both ends: the summaries
// on screen, compared as one text, and the exchange row that the move leaves in the database.
class MenuMdlpSendTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
    }
    static int64_t Value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
};
}  // namespace

TEST_F(MenuMdlpSendTest, MarkingMenuSendsTheDueDocuments)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({Value("select id from orgs where code = 'ST1'"), Value("select id from orgs where code = 'ST2'")});

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* a = main->Action(QStringLiteral("ActionMDLPOutcomeDocs"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->text(), QStringLiteral("Отправить документы в МДЛП"));
    main->ExecuteAction(QStringLiteral("ActionMDLPOutcomeDocs"));

    QStringList alerts;
    // The summaries are picked out by their blank header; one made of spaces counts as blank too.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->HeaderText().trimmed().isEmpty())
            alerts << alert->Message();
    // Top-level widgets come in no promised order, so sorting fixes the sequence. The expected
    // list is written in sorted order as well, and a new text has to go in its sorted place.
    alerts.sort();
    // The whole text is compared, so a missing, extra or reworded summary fails the test.
    EXPECT_EQ(alerts.join("\n").toStdString(),
              QStringList({"Отправка внутренних перемещений завершена\rДокументов: 1 из всего: 1, ошибок: 0",
                           "Отправка обратных акцептов завершена\rДокументов: 0 из 0, ошибок: 0",
                           "Отправка подтверждений обратных акцептов завершена\rДокументов: 0 из всего: 0, ошибок: 0",
                           "Отправка подтверждений прямых акцептов завершена\rДокументов: 0 из всего: 0, ошибок: 0"})
                  .join("\n")
                  .toStdString());
    // The moved pack's exchange row on the receiving side.
    const QString mark = DemoMark(0, 3, false);
    // The SGTIN is 14 characters of the mark from position 2 and 13 from position 18. The
    // condition io_type = 1 leaves out exchange rows of other types for the same pack.
    EXPECT_EQ(Value("select count(*) from in_invoices_marks_io io join in_invoices_marks m on m.id = "
                    "io.id_in_invoices_marks where io.doc_type = '431' and io.io_type = 1 and m.sgtin = '" +
                    mark.mid(2, 14) + mark.mid(18, 13) + "'"),
              1);
    EndMdlpModule();
}

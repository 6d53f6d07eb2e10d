// Документы → Приходная накладная on the demo shop: the menu command opens
// the incoming invoice window in the main window, closed, with "Новый" and
// "Открыть" at hand; a new invoice on the demo storage takes a typed barcode.
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/gui/ExceptForm.h"
#include "settings/UserProgram.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/ShellContext.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {
// Works the incoming invoice window from its menu command to a scanned line. The suite fills the
// demo shop once, the test starts a program on that same database, and the form returned by the
// command is driven through its named actions. Questions and messages go to a prompt object and
// the barcode comes from the AskCode hook, both set before the action that needs them.
class MenuInInvoiceTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        // A static set-up hides the base class's one, so it is called by hand, before DB() is
        // used.
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

class CollectPrompt : public IInInvoicePrompt {
public:
    QStringList Alerts;
    bool Confirm(const QString&) override { return true; }
    void Alert(const QString& Msg, const QString&, TMsgDlgType) override { Alerts << Msg; }
};
}  // namespace

TEST_F(MenuInInvoiceTest, DocumentsMenuOpensTheIncomingInvoiceWindow)
{
    // Declared before the start-up object, so the folder is removed only after the program is
    // destroyed.
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* a = main->Action(QStringLiteral("ActionInInvoice"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->text(), QStringLiteral("Приходная накладная"));
    auto* f = qobject_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(f->parentWidget()) != nullptr);
    EXPECT_FALSE(f->IsOpened());
    EXPECT_TRUE(f->Action(QStringLiteral("ActionNew"))->isEnabled());
    EXPECT_TRUE(f->Action(QStringLiteral("SpButtonOpen"))->isEnabled());

    CollectPrompt prompt;
    f->SetPrompt(&prompt);
    TFbTransaction tr(nullptr, DB());
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // Two scalar subqueries over a one-row table give one row with both values; an unknown code
    // would give a null there, not an empty result.
    q.SetSQL(QStringLiteral("select (select id from orgs where code = 'ST1'), (select barcode from goods where code = '0101001') "
                            "from rdb$database"));
    q.ExecQuery();
    const int64_t storage = q.FieldValue(0).ToInt64();
    const QString barcode = q.FieldValue(1).ToString();
    q.Close();
    tr.Commit();
    f->SetIDStorage(storage);
    f->Action(QStringLiteral("ActionNew"))->trigger();
    ASSERT_TRUE(f->IsOpened()) << prompt.Alerts.join('\n').toStdString();
    f->AskCode = [&](QString& c) {
        c = barcode;
        return true;
    };
    f->Action(QStringLiteral("ActionBarcodeByHand"))->trigger();
    EXPECT_EQ(f->Doc().TaThis.RecordCount(), 1) << prompt.Alerts.join('\n').toStdString();
    f->Doc().DocIsChanged = false;
    // The prompt is a local declared after the start-up object and dies before it, so the form
    // lets go of it first.
    f->SetPrompt(nullptr);
    f->close();
}

// Документы → Расходная накладная on the demo shop with the MDLP and GIS MT
// addresses pointed at the stubs: the sale of "Нурофен" to the hospital is
// sent by "МДЛП обмен" after its question (direct acceptance), its marks come
// back with the send kind written, and "ГИС ?" shows the check servers'
// remarks on the bottled water.
#include "core/DataFolder.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "marking/GisMTCash.h"
#include "marking/tests/GisMTStubs.h"
#include "settings/MyDBIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Runs the outgoing invoice form end to end on a demo database that is filled once for the suite.
// The program opens that same database by its path, so the test can read through the fixture what
// the form has written. Both outside services must be redirected to the local stubs before the
// form is opened. The modal question raised by the first button is answered by a timer, while the
// second button's result is read from a log window.
class MenuOutInvoiceStateTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoSaleWaterMarks(DB());
    }
    static int64_t Value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
    static void Click(QWidget* Window, const char* Button)
    {
        // The button is looked up as a plain widget and then cast, so a wrong name and a widget of
        // another class both end in the same null check. A fatal assertion leaves only this
        // helper, not the test that called it.
        auto* b = qobject_cast<QToolButton*>(Window->findChild<QWidget*>(QString::fromLatin1(Button)));
        ASSERT_NE(b, nullptr) << Button;
        b->click();
    }
};
}  // namespace

TEST_F(MenuOutInvoiceStateTest, TheHospitalSaleGoesToMdlpAndItsWaterIsCheckedInGisMT)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({Value("select id from orgs where code = 'ST1'"), Value("select id from orgs where code = 'ST2'")});
    gismtstub::Stubs gis;
    TJson table = TJson::object();
    // This is the single entry in the stub's answers: one water mark is blocked for sale, and the
    // log window must later name that mark and that reason.
    table[DemoMark(1, 3, true).toStdString()] = {{"isBlocked", true}};
    ASSERT_TRUE(gis.Start(table, {"fast"}));
    AppIniFile()->SetGisMTCdnAddress(gis.Url("cdn"));
    AppIniFile()->SetESMAddress(QString());
    // The host list is static state, so it is reset after the addresses change; hosts found
    // earlier would otherwise stay in use.
    TGisMTCashUtils::ResetHostList();

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    auto* f = dynamic_cast<TOutInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
    ASSERT_NE(f, nullptr);
    // The newest sale is taken by its highest id, and the receiver check below confirms that it is
    // the hospital's.
    const int64_t sale = Value("select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'OUT'");
    f->SetActiveID(sale);
    ASSERT_TRUE(f->IsOpened());
    EXPECT_EQ(f->GetIDORG(), Value("select id from orgs where code = 'CL1'"));  // ГБУЗ «Городская больница №3»

    QString asked;
    QTimer answer;
    answer.setInterval(10);
    // The click below does not return while the question is open, so the answer has to come from
    // the dialog's own event loop. The timer must therefore be started before the click. It stops
    // itself before pressing OK, so one question gets one answer.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<TConfirmForm1*>(QApplication::activeModalWidget())) {
            answer.stop();
            asked = w->LabelText->text();
            w->BtnOk->click();
        }
    });
    answer.start();
    Click(f, "BtnMDLP");
    // Had no question appeared, the text would still be empty and this comparison would fail.
    EXPECT_EQ(asked, QStringLiteral("Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?"));
    // The medicine's marks again, with the send kind of direct acceptance and their exchange records.
    TClientDataSet& m = f->Document().CDSMarks;
    ASSERT_TRUE(m.Locate(QStringLiteral("BARCODE"), Variant(DemoMark(0, 4, true))));
    EXPECT_EQ(m.FieldByName(QStringLiteral("SENT_TYPE"))->AsInteger(), 0);
    EXPECT_EQ(Value("select count(*) from out_invoices_marks_io where doc_type = '415'"), 2);

    Click(f, "BtnGisMTCheck");
    TShowLogForm* log = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<TShowLogForm*>(w); l && l->isVisible()) log = l;
    ASSERT_NE(log, nullptr);
    const QString text = log->MemoText->toPlainText();
    for (const QString& part : {QStringLiteral("Вода питьевая детская 0,5л:"), QStringLiteral("КИЗ: ") + DemoMark(1, 3, true),
                                QStringLiteral("Продажа заблокирована")})
        EXPECT_TRUE(text.contains(part)) << text.toStdString();
    EXPECT_EQ(gis.Stats()["bad_json"].get<int>(), 0);
    log->close();
    f->SetNoDialog(true);
    // Clears the static list again so that the stub's hosts do not outlive this test.
    TGisMTCashUtils::ResetHostList();
}

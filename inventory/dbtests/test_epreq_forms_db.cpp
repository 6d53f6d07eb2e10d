// The internet orders window offscreen on the demo's orders: acceptance,
// receipt statuses with their questions, the journal window and selection by
// conditions; the supplier's parameters dialog.
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "gridviews/SelectionRows.h"
#include "inventory/EPreqEngine.h"
#include "inventory/dbtests/InventoryFixture.h"
#include "inventory/gui/EPreqForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

// Drives the order list window and the supplier's parameters dialog through their actions, then
// checks the window's dataset, the stored rows and the engine's parameters. The suite setup loads
// the demo orders and gives supplier SUP1 a small script, so that sending a status has a fixed
// outcome. The first test is one long scenario: its later steps count on the dates, statuses and
// journal rows left by the earlier ones, so their order matters. Questions and the selection
// dialog are answered by lambdas assigned to the form. The second test works on SUP2 and clears
// the script name it stored there.
class EPreqFormsTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        // A static SetUpTestSuite hides the one of the base class, so the base setup has to be
        // called by hand.
        InventoryFixture::SetUpTestSuite();
        FillDemoEPreq(DB());
        RegisterEPreqForms();
        // The engine is given only a path, so the directory has to outlive this method; it stays
        // until the suite is torn down.
        s_dir = new QTemporaryDir;
        const QString path = s_dir->filePath(QStringLiteral("epreq.pas"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The script reports success whatever status type and ID it gets: code 1, text "ok",
        // result True. The receipt checks below rely on these values.
        f.write("function EPREQ_EXPORT_STATUS(StatusType: Integer; ID: Int64; var ResultCode: Integer;\n"
                "  var ResultText: string; var ErrorMessage: string): Boolean;\n"
                "begin ResultCode := 1; ResultText := 'ok'; Result := True; end;\nbegin end.\n");
        // Closing flushes the buffered text, so the script is complete on disk before its path is
        // handed over.
        f.close();
        TEPreqEngine::SetParamScriptName(storage("SUP1"), path);
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir also removes the script from disk.
        delete s_dir;
        InventoryFixture::TearDownTestSuite();
    }

protected:
    static inline QTemporaryDir* s_dir = nullptr;
    static int64_t orderID(const char* Prefix)
    {
        return num(QStringLiteral("select id from in_invoices where info_preq starting with :p"), {Variant(QString::fromUtf8(Prefix))});
    }
    // Reads from the window's dataset and not from the database, so a check passes only when the
    // window itself has been refreshed. It moves the cursor to the row it reads, so steps that act
    // on the current row locate it again first.
    static Variant listValue(TEPreqListForm* F, int64_t ID, const char* Field)
    {
        TClientDataSet* l = F->List();
        EXPECT_TRUE(l->Locate(QStringLiteral("ID"), Variant(ID)));
        return l->FieldByName(QLatin1String(Field))->Value();
    }
};

TEST_F(EPreqFormsTest, AcceptingTwoOrdersAndSendingTheirReceiptStatusesShowsTheResultsAndTheJournal)
{
    Alerts alerts;
    // The form is created by its registered name; the cast gives null for an unknown name or
    // another class.
    auto* f = qobject_cast<TEPreqListForm*>(CreateProjectForm(QStringLiteral("TEPreqListForm"), nullptr));
    ASSERT_NE(f, nullptr);
    f->show();
    QStringList questions;
    QList<int> answers;
    // Records each question and answers it from the queue. An unplanned question gets 2, the
    // answer with which the shipment step below declines.
    f->Confirm = [&](const QString& T, const QString&, const QString&, const QString&) {
        questions << T;
        return answers.isEmpty() ? 2 : answers.takeFirst();
    };
    // Nothing shown yet.
    f->NSelectAll->setEnabled(true);
    // trigger() does nothing on a disabled action, hence the enabling above. The handler must then
    // notice by itself that no list is open.
    f->NSelectAll->trigger();
    EXPECT_EQ(alerts.texts.value(0), QStringLiteral("Таблица не открыта"));
    f->ActionOpen->trigger();
    ASSERT_NE(f->List(), nullptr);
    ASSERT_EQ(f->List()->RecordCount(), 3);
    EXPECT_FALSE(f->LabSummaryIn->text().isEmpty());
    EXPECT_TRUE(f->ActionSetDTAccepted->isEnabled());
    const int64_t first = orderID("ИМ-24001"), second = orderID("ИМ-24002"), third = orderID("ИМ-24003");
    EXPECT_TRUE(listValue(f, first, "DT_ACCEPTED").IsNull());

    // Two deliveries accepted: the rows take the date; a second marking keeps it.
    f->Selection->SetIsSelected(QString::number(first), true);
    f->Selection->SetIsSelected(QString::number(second), true);
    answers = {1};  // "Все выделенные"
    f->ActionSetDTAccepted->trigger();
    EXPECT_EQ(listValue(f, first, "DT_ACCEPTED").ToDateTime(), Date());
    EXPECT_EQ(listValue(f, second, "DT_ACCEPTED").ToDateTime(), Date());
    // The stored date is moved to a fixed past day, so a second marking that overwrote it would
    // give today's date and fail the check.
    exec(QStringLiteral("update in_invoices set dt_accepted = '2026-01-02' where id = :id"), {Variant(first)});
    answers = {5};  // "Все накладные"
    f->ActionSetDTAccepted->trigger();
    EXPECT_EQ(DateTimeToQDate(value(QStringLiteral("select dt_accepted from in_invoices where id = :id"), {Variant(first)}).ToDateTime()),
              QDate(2026, 1, 2));

    // Their receipt statuses: the rows show the result without a reopen.
    questions.clear();
    answers = {1};
    f->ActionExportStatusIn->trigger();
    EXPECT_EQ(questions.value(0), QStringLiteral("Вы хотите отправить статус прихода в выделенных накладных?"));
    // The script's success appears as a readable name, and its text "ok" is passed on unchanged.
    EXPECT_EQ(listValue(f, first, "IN_STATUS_RESULT_NAME").ToString(), QStringLiteral("Успешно"));
    EXPECT_EQ(listValue(f, second, "IN_STATUS_RESULT_TEXT").ToString(), QStringLiteral("ok"));
    EXPECT_FALSE(listValue(f, second, "IN_STATUS_DT").IsNull());
    // Again: the successful ones are asked about and left out.
    questions.clear();
    answers = {1, 1};  // "Все выделенные", then "Пропустить их"
    f->ActionExportStatusIn->trigger();
    EXPECT_EQ(questions.value(1), QStringLiteral("Некоторые из накладных (2) уже имеют успешный статус получения\r\nПродолжить операцию?"));
    // The first sending wrote one journal row and the skipped repeat added none; a repeat that
    // went through would make it 2.
    EXPECT_EQ(num(QStringLiteral("select count(*) from in_invoices_epreq_journal where id_in_invoices = :id"), {Variant(first)}), 1);

    // The shipment of the current row without a selection: a sale without an outgoing document is asked about.
    f->Selection->Clear();
    // With the selection cleared the action takes the current row, so the cursor is put on it
    // explicitly. The second answer, 2, declines, and the shipment status stays null.
    ASSERT_TRUE(f->List()->Locate(QStringLiteral("ID"), Variant(first)));
    questions.clear();
    answers = {1, 2};
    f->ActionExportStatusOut->trigger();
    EXPECT_EQ(questions.value(1),
              QStringLiteral("По данному документу не найдена отгрузка\r\nВы уверены, что хотите повторить операцию отправки?"));
    EXPECT_TRUE(listValue(f, first, "OUT_STATUS_RESULT").IsNull());

    // The journal of the current row in a window of its own.
    ASSERT_TRUE(f->List()->Locate(QStringLiteral("ID"), Variant(first)));
    f->ActionDocJournal->trigger();
    auto* j = FindFormByClass<TEPreqShowDocJournalForm>();
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(j->windowTitle().contains(QStringLiteral("заказ: ИМ-24001")));
    ASSERT_NE(j->Journal(), nullptr);
    // This is the receipt sent above; neither the skipped repeat nor the declined shipment left a
    // row.
    EXPECT_EQ(j->Journal()->RecordCount(), 1);
    EXPECT_EQ(j->Journal()->FieldByName(QStringLiteral("IN_OUT_TYPE_NAME"))->AsString(), QStringLiteral("Получение"));
    j->close();

    // Selection by conditions: sent successfully on receipt and sold out.
    f->RunSelectDialog = [](TEPreqSelectParamsForm& D) {
        D.EditInStatusExistsSuccess->setChecked(true);
        D.EditOutInvoiceSoldOrReturn->setChecked(true);
        return true;
    };
    f->NSelectParams->trigger();
    // The first two orders have a successful receipt as well, so the sold-out condition is what
    // drops them. The third was not sent in this test and meets both conditions from the demo
    // data.
    EXPECT_EQ(f->Selection->GetSelectionIDInt64Arr(), QList<qint64>{third});
    f->RunSelectDialog = [](TEPreqSelectParamsForm& D) {
        EXPECT_TRUE(D.EditOutInvoiceSoldOrReturn->isChecked());  // as kept after the last "Принять"
        // Only the outgoing condition is widened; the kept one, a successful receipt, still
        // applies. All three orders meet it by now, which gives the 3 below.
        D.EditOutInvoiceAll->setChecked(true);
        return true;
    };
    f->NSelectParams->trigger();
    EXPECT_EQ(f->Selection->SelectionCount(), 3);
    // Cancelled: the selection and the kept choices stay.
    f->RunSelectDialog = [](TEPreqSelectParamsForm& D) {
        D.EditDTAcceptedNone->setChecked(true);
        return false;
    };
    f->NSelectParams->trigger();
    EXPECT_EQ(f->Selection->SelectionCount(), 3);
    // A new dialog made outside the window still comes up with the last accepted choices, so they
    // don't live in the dialog object. EditDTAcceptedAll being checked shows that the cancelled
    // change was not kept.
    TEPreqSelectParamsForm kept;
    EXPECT_TRUE(kept.EditInStatusExistsSuccess->isChecked());
    EXPECT_TRUE(kept.EditDTAcceptedAll->isChecked());
    f->close();
}

TEST_F(EPreqFormsTest, TheOrganisationsItemOpensTheParametersDialogThatWritesOnlyOnAccept)
{
    const int64_t sup = storage("SUP2");
    const TProjectFormClass* c = FindProjectFormClass(QStringLiteral("TEditParamsEPreqForm"));
    ASSERT_NE(c, nullptr);
    // Created without a parent, so the unique_ptr is the only owner.
    std::unique_ptr<QObject> o(c->Create(nullptr));
    // The supplier reaches the dialog through a property looked up by name, so "OrgID" must match
    // what the form reads.
    o->setProperty("OrgID", QVariant::fromValue<qlonglong>(sup));
    auto* d = qobject_cast<TParamsEPreqForm*>(o.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Параметры взаимодействия с интернет-заявками "));
    d->EditScriptName->setText(QStringLiteral("sup2.pas"));
    d->reject();
    // Nothing is stored after reject(), but the typed name stays in the edit, and the later
    // accept() writes it with the other two values.
    EXPECT_EQ(TEPreqEngine::GetParamScriptName(sup), QString());
    d->EditDocReasons->setText(QStringLiteral("IN; 'ИМ*'"));
    d->CheckAutoExportInCash->setChecked(true);
    d->accept();
    EXPECT_EQ(TEPreqEngine::GetParamScriptName(sup), QStringLiteral("sup2.pas"));
    EXPECT_EQ(TEPreqEngine::GetParamDocReasons(sup), QStringLiteral("IN; 'ИМ*'"));
    EXPECT_TRUE(TEPreqEngine::GetParamAutoExportInCash(sup));
    TEPreqEngine::SetParamScriptName(sup, QString());
}

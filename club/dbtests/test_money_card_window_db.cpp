// The money card used as a person would, offscreen on a fresh database: the
// hospital's card with its two contracts, its invoice and its payment; a new
// incoming payment of 1000 spread over the oldest open contract; a contract
// paid by "Опл.док."; the new payment deleted again; the editors' checks and
// the excess over a contract's open amount; the commands without rights.
#include "club/MoneyCard.h"
#include "club/PaymentEdit.h"
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaymentEditForms.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/VarUtils.h"
#include "db/demo/DemoData.h"
#include "reports/manager/RepoManager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/SmallComponents.h"
#include "refbooks/gui/ComboEdit.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The outgoing invoice window as the card reaches it: by class name and its ID interface.
struct FakeOutInvoiceForm : QWidget, IInterfaceID {
    // Static because the card creates the window itself and the test has no pointer to it; the
    // last id handed to an instance stays readable here.
    static inline int64_t Shown = 0;
    void SetActiveID(int64_t V) override { Shown = V; }
    int64_t GetActiveID() override { return Shown; }
};

// Opens the real card window on one seeded hospital and presses its commands, with the modal parts
// replaced by callbacks: the payment editor, the excess question, the delete confirmation and the
// report run. Commands act on the table's current row, so a test first moves there with GoTo,
// refreshes the buttons where their state matters, triggers, and waits for InRefresh() to drop
// before reading again. The data is seeded once for the suite, so documents a test adds should not
// be counted on as absent by another.
class MoneyCardWindowTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        // A class already registered under this name is left in place, so the registration happens
        // at most once.
        if (!FindProjectFormClass(S("TOutInvoiceForm")))
            RegisterProjectForm(S("TOutInvoiceForm"), [](QObject*) -> QObject* { return new FakeOutInvoiceForm; });
        Exec(S("insert into orgs (id, name, is_out_orgs) values (9001, 'ГБУЗ «Городская больница №3»', 1)"));
        Exec(S("insert into orgs (id, name, is_storage) values (9002, 'Склад', 1)"));
        Exec(S("insert into doc_reasons (id, name, is_money_client, invoice_type) values (9003, 'Оптовая продажа', 1, 0)"));
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary, pay_deadline) "
               "values (9011, 9001, '2025-03-03', 'Д-4/25', 15000, '2025-06-30')"));
        // The far deadline keeps this contract out of the overdue sum, so only the open part of
        // Д-4/25 counts as late.
        Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, number_doc, summary, pay_deadline) "
               "values (9012, 9001, '2026-01-12', 'Д-17/26', 60000, '2099-12-31')"));
        Exec(S("insert into in_payments (id, id_orgs, date_doc, number_doc, summary, type_doc) values (9021, 9001, '2026-02-10', 'ПП-118', 20000, 0)"));
        // Leaves 15000 - 14000 = 1000 of Д-4/25 open, the amount the later payment of 1000 closes
        // exactly.
        Exec(S("insert into in_payment_joins (id_in_payments, id_out_orgs_contracts, summary) values (9021, 9011, 14000)"));
        Exec(S("insert into out_invoices (id, id_orgs, id_storage, date_doc, time_doc, id_doc_reasons, date_shipping) "
               "values (9031, 9001, 9002, '2026-03-02', '10:00', 9003, '2026-03-02')"));
        // The invoice is seeded without rows, so its amount is written directly.
        Exec(S("update out_invoices set summary_price = 2500 where id = 9031"));
    }

protected:
    // The runner and the question are held outside the test and may capture its locals by
    // reference, so they are emptied before the next test can reach them.
    void TearDown() override {
        SetPaymentEditorRunner({});
        SetPaymentExcessQuestion({});
        ClubDbTest::TearDown();
    }
    // The organisation and the start date must be set before Open, which reads them. The date lies
    // before the earliest document, so both contracts count as turnover and not as opening
    // balance. Callers read the table straight away, without waiting, so this form of Open has to
    // return with the data loaded.
    TMoneyOrgCardForm* OpenCard() {
        QObject* o = FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr);
        auto* f = dynamic_cast<TMoneyOrgCardForm*>(o);
        f->show();
        f->SetOrgID(9001);
        f->EditMindate->setDate(QDate(2025, 1, 1));
        f->Open(0, -1, true);
        return f;
    }
    // Walks a cloned cursor, so the card's current row, on which its commands act, stays where it
    // was. A row reads as "300:Д-4/25"; rows without a number end at the colon, as in "0:".
    static QStringList Kinds(TMoneyOrgCardForm* F) {
        QStringList k;
        TClientDataSet c;
        c.CloneCursor(F->Table(), true);
        for (c.First(); !c.Eof(); c.Next())
            k << QStringLiteral("%1:%2").arg(c.FieldByName(S("TYPE_DOC"))->AsInteger()).arg(c.FieldByName(S("NUMBER_DOC"))->AsString());
        return k;
    }
    // Moves the card's own cursor on purpose, so the next command works on the row found. Kind and
    // id are compared together because ids of different document tables may coincide. On false the
    // cursor is left at the end, hence the ASSERT_TRUE around the calls.
    static bool GoTo(TMoneyOrgCardForm* F, int Kind, int64_t Id) {
        for (F->Table()->First(); !F->Table()->Eof(); F->Table()->Next())
            if (F->CurrentKind() == Kind && F->CurrentID() == Id) return true;
        return false;
    }
    // Reads the current row, so it means something only after a successful GoTo.
    static Currency Money(TMoneyOrgCardForm* F, const char* Field) { return F->Table()->FieldByName(QString::fromLatin1(Field))->AsCurrency(); }
};
}  // namespace

TEST_F(MoneyCardWindowTest, TheHospitalsCardPaymentsPayingAContractAndDeletingAPayment) {
    TMoneyOrgCardForm* f = OpenCard();
    EXPECT_EQ(f->windowTitle(), S("Карточка контрагента"));
    ASSERT_FALSE(f->InRefresh());
    // Between the opening row (0) and the closing row (1) the documents stand by date: March 2025,
    // then January, February and March 2026.
    EXPECT_EQ(Kinds(f).join(u','), S("0:,300:Д-4/25,300:Д-17/26,200:ПП-118,500:,1:"));
    // 15000 + 60000 + 2500 = 77500 owed; less the 20000 paid, the closing debit is 57500.
    EXPECT_EQ(f->LabTurnDebet->Value(), 77500.0);
    EXPECT_EQ(f->LabTurnKredit->Value(), 20000.0);
    EXPECT_EQ(f->LabCloseDebet->Value(), 57500.0);
    EXPECT_EQ(f->LabLateDebet->Value(), 1000.0) << "Д-4/25 is due since 2025 and 1000 of it is open";
    EXPECT_EQ(f->Table()->FieldByName(S("TYPE_DOC"))->AsInteger(), 0);
    EXPECT_TRUE(f->SpButtonAddKredit->isEnabled());
    EXPECT_FALSE(f->SpButtonDoNakl->isEnabled()) << "nothing to pay on the opening row";

    // "Документ" on the invoice row opens "Расходная накладная" on it.
    ASSERT_TRUE(GoTo(f, 500, 9031));
    // The card finds the window by its registered class name and passes the id through
    // SetActiveID, which is what Shown records.
    f->SpButtonDo->trigger();
    EXPECT_EQ(FakeOutInvoiceForm::Shown, 9031);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<FakeOutInvoiceForm*>(w)) w->deleteLater();
    // Back to the opening row, so the payment below is made without a document selected.
    f->Table()->First();

    // "Оплата нам" of 1000: spread over the oldest open contract.
    SetPaymentEditorRunner([](TEditPayForm& E) {
        EXPECT_EQ(E.windowTitle(), S("Получение средств"));
        // The counterparty comes from the card, so the editor must not let it be changed.
        EXPECT_FALSE(E.EditOrg->isEnabled());
        E.EditSumma->setValue(1000);
        return true;
    });
    // The runner answers at once, but the reload after saving goes on in the background; rows read
    // before the wait could still be the old ones.
    f->SpButtonAddKredit->trigger();
    WaitUntil([&] { return !f->InRefresh(); });
    // The amount is enough to find the new payment, since the seeded one is 20000.
    const int64_t pay = One(S("select id from in_payments where id_orgs = 9001 and summary = 1000")).ToInt64();
    // The whole 1000 fits the open part of Д-4/25, so nothing passes on to Д-17/26, whose balance
    // is still 60000 further down.
    EXPECT_EQ(One(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = %1 and id_out_orgs_contracts = 9011").arg(pay)).ToCurrency(),
              Currency::FromInt(1000));
    EXPECT_TRUE(IsMoneyCardPayment(f->CurrentKind()));
    EXPECT_EQ(f->CurrentID(), pay) << "the card reloads on the new payment";
    ASSERT_TRUE(GoTo(f, 300, 9011));
    EXPECT_EQ(Money(f, "DOC_BALANCE"), Currency());

    // "Опл.док." on Д-17/26: a payment of its remainder joined to it.
    ASSERT_TRUE(GoTo(f, 300, 9012));
    // Brings the buttons in line with the row just reached; triggering a disabled QAction does
    // nothing, so a stale state would make the command below silently skip.
    f->UpdateButtons();
    ASSERT_TRUE(f->SpButtonDoNakl->isEnabled());
    EXPECT_EQ(Money(f, "DOC_BALANCE"), Currency::FromInt(60000));
    // Nothing is typed in: the editor must arrive filled with the contract's remainder, and
    // accepting it as it stands pays the contract off.
    SetPaymentEditorRunner([](TEditPayForm& E) {
        EXPECT_EQ(E.EditSumma->value(), 60000.0);
        // Money as money, whatever the machine's locale: not "60000.00".
        EXPECT_EQ(E.EditSumma->text(), QStringLiteral("60") + QChar(0x00A0) + QStringLiteral("000,00"));
        return true;
    });
    f->SpButtonDoNakl->trigger();
    WaitUntil([&] { return !f->InRefresh(); });
    // Unlike "Оплата нам", this command comes back to the document that was paid and not to the
    // new payment.
    EXPECT_EQ(f->CurrentKind(), 300);
    EXPECT_EQ(f->CurrentID(), 9012);
    EXPECT_EQ(Money(f, "DOC_BALANCE"), Currency());

    // A cancelled editor changes nothing and does not reload.
    SetPaymentEditorRunner([](TEditPayForm&) { return false; });
    const int payments = One(S("select count(*) from in_payments")).ToInt64();
    f->SpButtonAddKredit->trigger();
    // Checked without a wait: a reload, had one been started, would still be running at this
    // point.
    EXPECT_FALSE(f->InRefresh());
    EXPECT_EQ(One(S("select count(*) from in_payments")).ToInt64(), payments);

    // "Удалить" on a contract is refused; on the new payment it reloads on the row before.
    f->Confirm = [](const QString&) { return true; };
    // The current row is still contract 9012. Confirm already answers yes, so the refusal can only
    // come from the kind of the document.
    g_alerts.clear();
    f->SpButtonDel->trigger();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Удалить можно только документы оплаты")));
    ASSERT_TRUE(GoTo(f, 200, pay));
    // Steps back to note the neighbour that should become current, then forward again, because the
    // delete command works on the current row.
    f->Table()->Prior();
    const int beforeKind = f->CurrentKind();
    const int64_t beforeId = f->CurrentID();
    f->Table()->Next();
    f->SpButtonDel->trigger();
    WaitUntil([&] { return !f->InRefresh(); });
    EXPECT_EQ(One(S("select count(*) from in_payments where id = ") + QString::number(pay)).ToInt64(), 0);
    EXPECT_EQ(f->CurrentKind(), beforeKind);
    EXPECT_EQ(f->CurrentID(), beforeId);
    f->close();
}

TEST_F(MoneyCardWindowTest, WithoutThePaymentRightThePaymentCommandsStayOff) {
    // Only this one right is refused, so whatever is off below is off because of it. It is
    // installed before the card opens, so the card never sees the right granted.
    SetAccessRightCheck([](const QString& K) { return K != QLatin1String("MONEYS:PAY"); });
    TMoneyOrgCardForm* f = OpenCard();
    // More than the opening and closing rows must be there, otherwise the buttons could be off
    // merely for want of documents.
    ASSERT_GT(f->Table()->RecordCount(), 2);
    // Stands on a payment, the kind of row that can be deleted, so the disabled "Удалить" is owed
    // to the right and not to the row.
    ASSERT_TRUE(GoTo(f, 200, 9021)) << Kinds(f).join(u',').toStdString();
    f->UpdateButtons();
    for (QAction* a : {f->SpButtonAddKredit, f->SpButtonAddDebet, f->SpButtonDel, f->SpButtonDo, f->SpButtonDoNakl})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(f->SpButtonPrint->isEnabled());
    f->close();
}

// SetOrgID is never called here. Open must warn and leave the table closed, and DeletePayment must
// then stop at its own check instead of reading a current row that does not exist.
TEST_F(MoneyCardWindowTest, ACardWithoutAnOrganisationWarnsAndLoadsNothing) {
    QObject* o = FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr);
    auto* f = dynamic_cast<TMoneyOrgCardForm*>(o);
    g_alerts.clear();
    f->Open(0, -1, true);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Необходимо указать контрагента, чья карточка в данный момент должна быть открыта")));
    EXPECT_FALSE(f->Table()->Active());
    f->DeletePayment();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Карточка не открыта!")));
    // Created without a parent, so the test frees the form itself.
    delete f;
}

TEST_F(MoneyCardWindowTest, EditorChecksAndTheExcessOverAContractsOpenAmount) {
    // The checks come back in the window; the values stay.
    int shown = 0;
    // The first run accepts an amount of 0, which the check rejects with an alert, and the editor
    // is shown again with its values. The second run cancels, and EditInPay then returns 0 for "no
    // payment saved".
    SetPaymentEditorRunner([&](TEditPayForm& E) {
        ++shown;
        if (shown == 1) return true;  // amount 0
        if (shown == 2) {
            EXPECT_EQ(E.EditSumma->value(), 0.0);
            return false;
        }
        // Any further run is cancelled too, so a repeated check cannot loop for ever; the count of
        // 2 below would show it.
        return false;
    });
    g_alerts.clear();
    EXPECT_EQ(EditInPay(nullptr, 9001, 0, 0, 0, Currency()), 0);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Необходимо указать сумму")));
    TPaymentValues v;
    // CheckPayment returns one message at a time. With the amount and date filled the missing
    // client is named; once the client is set and the date emptied, the date is.
    v.Summary = Currency::FromInt(5);
    v.Date = QDate(2026, 3, 1);
    EXPECT_EQ(CheckPayment(v), S("Необходимо указать клиента"));
    v.Org = 9001;
    v.Date = QDate();
    EXPECT_EQ(CheckPayment(v), S("Необходимо указать дату"));

    // 2000 for a contract with 1000 open: the question; yes joins 1000 and spreads the rest.
    Exec(S("insert into orgs (id, name) values (9101, 'Клиент')"));
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (9111, 9101, '2026-01-01', 1000)"));
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (9112, 9101, '2026-02-01', 5000)"));
    QString asked;
    TPaymentValues p;
    p.IsIn = true;
    p.Org = 9101;
    p.Date = QDate(2026, 3, 1);
    p.Summary = Currency::FromInt(2000);
    p.TypeDoc = 0;
    // Type 2 makes JoinDoc the id of a contract, here 9111.
    p.JoinType = 2;
    p.JoinDoc = 9111;
    // The callback is given the amount still open on the document, 1000, and not the excess.
    // Answering yes caps the join at that and sends the other 2000 - 1000 = 1000 to the client's
    // next open contract, 9112.
    const int64_t a = SavePayment(dm->Statements(), p, [&](Currency Open) {
        asked = ExcessQuestion(Open);
        return true;
    });
    EXPECT_EQ(asked, S("Сумма больше остатка по документу (1\u00A0000,00). Привязать излишек к другим документам?"));
    EXPECT_EQ(One(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = %1 and id_out_orgs_contracts = 9111").arg(a)).ToCurrency(), Currency::FromInt(1000));
    EXPECT_EQ(One(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = %1 and id_out_orgs_contracts = 9112").arg(a)).ToCurrency(), Currency::FromInt(1000));
    // No: the whole amount goes to the contract, as before.
    Exec(S("insert into out_orgs_contracts (id, id_orgs, date_doc, summary) values (9113, 9101, '2026-02-02', 300)"));
    // 400 against a contract of 300: after "no" the payment's joins must come to the full 400, not
    // to the 300 that was open.
    p.JoinDoc = 9113;
    p.Summary = Currency::FromInt(400);
    p.Id = 0;  // a new payment (the values took the first one's)
    const int64_t b = SavePayment(dm->Statements(), p, [](Currency) { return false; });
    EXPECT_EQ(One(QStringLiteral("select sum(summary) from in_payment_joins where id_in_payments = %1").arg(b)).ToCurrency(), Currency::FromInt(400));
    // A failing join leaves no payment behind.
    const int64_t before = One(S("select count(*) from in_payments")).ToInt64();
    p.JoinType = 1;  // invoice rows are not joined from here
    p.JoinDoc = 1;
    p.Id = 0;
    // The throw alone is not enough: the unchanged count shows that the payment row written along
    // with the join is not kept either.
    EXPECT_THROW(SavePayment(dm->Statements(), p, {}), Exception);
    EXPECT_EQ(One(S("select count(*) from in_payments")).ToInt64(), before);
    // Without joins: the payment's joins are deleted and the flag kept.
    p.Id = b;
    // p still carries the client, date and amount from above, so this saves over payment b and
    // changes only its joins and the flag.
    p.WithoutJoins = true;
    p.JoinType = 0;
    SavePayment(dm->Statements(), p, {});
    EXPECT_EQ(Row(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = %1").arg(b)), S("0"));
    EXPECT_EQ(Row(QStringLiteral("select is_without_joins from in_payments where id = %1").arg(b)), S("1"));
}

TEST_F(MoneyCardWindowTest, PrintingTheCardHandsTheReportItsRowsAndTotals) {
    QObject* o = FindProjectFormClass(S("TMoneyOrgCardForm"))->Create(nullptr);
    auto* closed = dynamic_cast<TMoneyOrgCardForm*>(o);
    int runs = 0;
    // RunReport stands in for the print dialog; counting its calls shows that a card without data
    // stops before reaching it.
    closed->RunReport = [&](TRepoManager&) { ++runs; };
    closed->Print();
    // Compared whole and not with contains, so it also requires that no other alert came before.
    EXPECT_EQ(g_alerts.join(u'\n'), S(" |Данные не открыты"));
    EXPECT_EQ(runs, 0);
    delete closed;

    TMoneyOrgCardForm* f = OpenCard();
    ASSERT_TRUE(f->HasData());
    QMap<QString, QString> vars;
    QString group, caption;
    f->RunReport = [&](TRepoManager& M) {
        // The suffix folds a second check into the comparison below: the name matches only if the
        // report was given the card's own table and not a copy.
        group = M.GroupName + (M.DataSet == f->Table() ? "" : " other data");
        caption = M.Caption;
        for (int i = 0; i < M.VarList().Count(); ++i) {
            auto* v = dynamic_cast<TVarListObject*>(M.VarList().GetObject(i));
            // Empty values get a visible mark, so a variable passed without a value can be told
            // from a name that was never passed.
            vars[M.VarList().Names(i)] = v && !v->Value.IsEmptyOrNull() ? v->Value.ToString() : S("<null>");
        }
    };
    f->SpButtonPrint->trigger();
    EXPECT_EQ(group, S("Карточка покупателя"));
    // The hospital buys only: its print dialog says so.
    EXPECT_EQ(caption, S("Карточка покупателя"));
    // The exact count has to change together with the variables the card passes. It also matters
    // for the sums below, where a missing name would read as 0 and could match a label that shows
    // 0.
    EXPECT_EQ(vars.size(), 21) << QStringList(vars.keys()).join(u',').toStdString();
    // Both sides become Currency, so amounts are compared as money and not as binary fractions.
    auto money = [&](const char* n) { return Currency::FromDouble(vars.value(QString::fromLatin1(n)).toDouble()); };
    auto label = [](TZNCurrencyLabel* L) { return Currency::FromDouble(L->Value()); };
    EXPECT_EQ(vars.value(S("VARORG")), S("9001"));
    EXPECT_EQ(vars.value(S("VARORGNAME")), f->EditORG->text());
    // The variable arrives as text, so either date order is accepted, and only its beginning is
    // compared in case a time follows.
    EXPECT_TRUE(vars.value(S("VARMINDATE")).startsWith(S("2025-01-01")) || vars.value(S("VARMINDATE")).startsWith(S("01.01.2025")))
        << vars.value(S("VARMINDATE")).toStdString();
    EXPECT_EQ(vars.value(S("VARMAXDATE")), S("<null>"));
    EXPECT_EQ(money("VARDEBET_SUMMARY"), label(f->LabTurnDebet));
    EXPECT_EQ(money("VARKREDIT_SUMMARY"), label(f->LabTurnKredit));
    EXPECT_EQ(money("VARSUMMARY"), label(f->LabTurnDiff));
    EXPECT_EQ(money("VARDEBET_BALANCE2"), label(f->LabCloseDebet));
    EXPECT_EQ(money("VARBALANCE2"), label(f->LabCloseDiff));
    EXPECT_EQ(money("VARDEBET_BALANCE1"), label(f->LabOpenDebet));
    EXPECT_EQ(money("VARDEBET_CONTRACTS"), label(f->LabContrDebet));
    EXPECT_EQ(money("VARKREDIT_PAYMENTS"), label(f->LabPayKredit));
    EXPECT_EQ(money("VARDEBET_INVOICES"), label(f->LabInvDebet));
    EXPECT_EQ(money("VARDEBET_SERVICE_JOBS"), label(f->LabServDebet));
    // The sums above are compared with the window's own labels; this fixed figure, 15000 + 60000 +
    // 2500, ties them to the seeded documents.
    EXPECT_EQ(money("VARDEBET_SUMMARY"), Currency::FromInt(77500));

    // The demo printed form of the group makes a PDF of the card's rows.
    StoreDemoScripts(DB());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(S("card.pdf"));
    // Sets by code what the dialog would otherwise choose, the form and the target file, and must
    // do so before Execute.
    f->RunReport = [&](TRepoManager& M) {
        M.ExportFileName = pdf;
        M.CurrentReportName = S("Основной");
        M.CurrentReportType = rtQR;
        M.Execute(5);
    };
    // Emptied so that the failure message below shows only what this print reported.
    g_alerts.clear();
    f->Print();
    ASSERT_TRUE(QFile::exists(pdf)) << g_alerts.join(u'\n').toStdString();
    // The text is checked only where the tool is installed; that the PDF exists is checked
    // everywhere. With -layout each printed row stays on one line, which the row comparison
    // further down depends on.
    if (printtest::HaveTool(S("pdftotext"))) {
        const QString text = printtest::Tool(S("pdftotext"), {S("-layout"), pdf, S("-")});
        EXPECT_TRUE(text.contains(S("Д-17/26"))) << text.toStdString();
        EXPECT_TRUE(text.contains(S("ПП-118"))) << text.toStdString();
    }

    // From February the contracts are the opening balance: the printed form
    // shows what the window shows, the opening balance, each row's running
    // balance and the closing one, as money.
    f->EditMindate->setDate(QDate(2026, 2, 1));
    // Both contracts are dated before February and the payment of 20000 after its start, so the
    // opening debit is 15000 + 60000 = 75000.
    f->Open(0, -1, true);
    ASSERT_TRUE(f->HasData());
    ASSERT_EQ(label(f->LabOpenDebet), Currency::FromInt(75000));
    // The old file must go first, or its mere presence would pass for a successful second print.
    QFile::remove(pdf);
    f->Print();
    ASSERT_TRUE(QFile::exists(pdf)) << g_alerts.join(u'\n').toStdString();
    if (printtest::HaveTool(S("pdftotext"))) {
        const QString text = printtest::Tool(S("pdftotext"), {S("-layout"), pdf, S("-")});
        // Blanks (the thousands separator too) as plain spaces.
        auto money = [](double V) { return FormatFloat(S(",0.00"), V).simplified(); };
        const QString flat = text.simplified();
        // The card names whose it is and over which days.
        EXPECT_TRUE(flat.contains(f->EditORG->text().simplified())) << text.toStdString();
        EXPECT_TRUE(flat.contains(S("Период: с 01.02.2026 без конечной даты"))) << text.toStdString();
        QStringList lines;
        for (const QString& l : text.split(u'\n'))
            if (!l.trimmed().isEmpty()) lines << l.simplified();
        // Each row of the window as a line of the form: its kind, its turnover
        // and its running balance.
        TClientDataSet c;
        // A clone again, so reading the rows for comparison does not move the card.
        c.CloneCursor(f->Table(), true);
        int rows = 0;
        for (c.First(); !c.Eof(); c.Next(), ++rows) {
            QStringList want{c.FieldByName(S("TYPE_DOC_NAME"))->AsString().simplified()};
            for (const char* n : {"DEBET_SUMMARY", "KREDIT_SUMMARY", "DEBET_BALANCE", "KREDIT_BALANCE"}) {
                const double v = c.FieldByName(QString::fromLatin1(n))->AsFloat();
                // Zero amounts are not looked for, so the form may leave those cells blank.
                if (v != 0) want << money(v);
            }
            // One printed line must hold all the pieces, each at or after the place of the one
            // before, so the right amounts in the wrong order, or spread over several lines, do
            // not count.
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& L) {
                int at = 0;
                for (const QString& w : want)
                    if ((at = int(L.indexOf(w, at))) < 0) return false;
                return true;
            });
            EXPECT_TRUE(found) << want.join(S(" | ")).toStdString() << "\n" << text.toStdString();
        }
        EXPECT_GE(rows, 4);  // the opening row, the payment, the invoice, the closing row
        for (TZNCurrencyLabel* l : {f->LabOpenDebet, f->LabCloseDebet, f->LabTurnDebet, f->LabTurnKredit})
            EXPECT_TRUE(flat.contains(money(l->Value()))) << money(l->Value()).toStdString();
        // The payment must appear only as "20 000,00"; bare digits would mean an amount printed
        // without the money format.
        EXPECT_FALSE(text.contains(S("20000"))) << text.toStdString();
    }
    // Over every date: from the start, with no end.
    f->EditMindate->setDate(QDate(1900, 1, 1));  // the field's blank
    f->Open(0, -1, true);
    QFile::remove(pdf);
    f->Print();
    ASSERT_TRUE(QFile::exists(pdf)) << g_alerts.join(u'\n').toStdString();
    if (printtest::HaveTool(S("pdftotext"))) {
        const QString text = printtest::Tool(S("pdftotext"), {S("-layout"), pdf, S("-")}).simplified();
        // Simplified as a whole, so the phrase is found even if the form breaks it over two lines.
        EXPECT_TRUE(text.contains(S("Период: с начала учета без конечной даты"))) << text.toStdString();
    }
    f->close();
}

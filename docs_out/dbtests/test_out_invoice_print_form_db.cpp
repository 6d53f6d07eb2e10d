// Printing from the outgoing invoice window and from the journal on the demo
// shop, with a fake report manager that records each run (and calls the
// data step and the after-print step as the real one does) and a fake
// register script: the print menu and its data, the after-print script's
// save request, the receipt order, packets, the fiscal receipt, and packet
// printing and receipts over the journal's selection.
#include "docs_out/dbtests/OutInvoiceFormFixture.h"
#include "cash/CashRegister.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/VarUtils.h"
#include "docs_common/AdvInfo.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/GetOrgsDialogForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "docs_out/gui/OutInvoicesListForm.h"
#include "gridviews/SelectionRows.h"
#include "refbooks/gui/ComboEdit.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace {
// One run of the report manager as the fake saw it.
struct TRun {
    // The values are copied out during the run, because the manager is merely passed to the hook
    // and its fields may change afterwards.
    QString Group, Advanced, Report, Printer;
    // Mode is 0 when the user is to choose the report and 1 when a packet row names it; -1 is
    // never a recorded mode in these tests.
    int Type = 0, Copies = 0, Mode = -1;
    // Variables by name, as text; a NULL or empty value is kept as an empty string, so its name
    // can still be found.
    QMap<QString, QString> Vars;
    // Stays -1 when the run had no dataset, which keeps that apart from a dataset with 0 rows.
    int DataRows = -1;
};

// The caller sets Summary, runs CASH_Execute and reads the Result variables. On a fresh script the
// first receipt answers serial VR-1, session 2, number 1 and sign FP1, the values the tests look
// for in the database.
constexpr const char kFormRegister[] = R"(
var Summary: Currency; IsCorrection: Boolean; ResultSerialNumber, ResultSessionNumber, ResultDocumentSignFN: string;
    ResultDocumentNumber: Integer; Doc: Integer; Log: string;
procedure CASH_Execute;
begin
  Doc := Doc + 1;
  ResultSerialNumber := 'VR-1'; ResultSessionNumber := '2'; ResultDocumentNumber := Doc; ResultDocumentSignFN := 'FP' + IntToStr(Doc);
  Log := Log + FormatFloat('0.00', Summary) + ';';
end;
begin end.
)";
}  // namespace

// Opens the real windows and replaces their outer edges through hooks: reports are recorded
// instead of printed, dialogs are answered by lambdas and the register is a script. Settings and
// rows outlive a test, so TearDown has to undo them.
class OutInvoicePrintFormDbTest : public OutInvoiceFormFixture {
public:
    static void SetUpTestSuite()
    {
        OutInvoiceFormFixture::SetUpTestSuite();
        RegisterOutInvoiceForm();
        RegisterOutInvoicesListForm();
    }

protected:
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v); }
    static int64_t id(const QString& sql, const TVariantDynArray& v = {})
    {
        const Variant r = value(sql, v);
        return r.IsEmptyOrNull() ? 0 : r.ToInt64();
    }
    // Gives 0 when no sale has that number, so a wrong number shows up as a window opened on
    // nothing.
    static int64_t sale(int number) { return id(QStringLiteral("select id from out_invoices where number_doc = %1").arg(number)); }
    void TearDown() override
    {
        Exec(QStringLiteral("update out_invoices set cash_serial_num = null, cash_number_doc = null, cash_session = null"));
        // Some tests select from in_payments without a condition and count on their own order
        // being the sole one.
        Exec(QStringLiteral("delete from in_payments"));
        Exec(QStringLiteral("delete from invoices_print_pack"));
        // The settings are shared by the tests of the suite; a script left here would run after
        // the next test's prints.
        DM()->Ini()->SetScriptInvoiceAfterPrint(QString());
        DM()->Ini()->SetAutoGenFactura(false);
        ini()->SetCashScriptName(QString());
        // Changing the script name goes together with a reset throughout these tests, so that the
        // next use does not get the script loaded before.
        ResetCashScript();
    }
    // The fake manager: records the run, asks for data, then "prints".
    void fake(TOutInvoiceForm* f)
    {
        // The hook captures the fixture and not the window, so the same function serves windows
        // that the journal opens by itself.
        f->RunReport = [this](TRepoManager& m, int mode) {
            TRun r;
            r.Group = m.GroupName;
            r.Advanced = m.AdvancedName;
            r.Report = m.CurrentReportName;
            r.Type = int(m.CurrentReportType);
            r.Copies = m.Copies;
            r.Printer = m.PrinterName;
            r.Mode = mode;
            // The data step fills the variable list and the dataset, so it has to run before both
            // are read below. The report's name, type, copies and printer are already set when the
            // hook is called.
            if (m.OnNeedData) m.OnNeedData(&m);
            for (int i = 0; i < m.VarList().Count(); ++i)
                if (auto* v = dynamic_cast<TVarListObject*>(m.VarList().GetObject(i)))
                    r.Vars[m.VarList().Names(i)] = v->Value.IsEmptyOrNull() ? QString() : v->Value.ToString();
            // Counted after the data step, since the step may be what sets the dataset.
            if (m.DataSet) r.DataRows = m.DataSet->RecordCount();
            runs << r;
            // The run is recorded first, so it stays in the list whatever the after-print step
            // does. That step is where the shop's after-print script gets its turn.
            if (m.AfterPrint) m.AfterPrint(&m);
        };
    }
    TOutInvoiceForm* window(int64_t ID)
    {
        auto* f = new TOutInvoiceForm;
        f->resize(1100, 500);
        f->show();
        // The hook is in place before the invoice is opened, so no print from this window can
        // reach a real report manager.
        fake(f);
        f->SetActiveID(ID);
        return f;
    }
    QString file(const char* name, const char* text)
    {
        const QString path = s_dir->filePath(QLatin1String(name));
        QFile out(path);
        // A fatal assertion cannot be used in a function that returns a value, so a failed open is
        // reported and the function goes on.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        // The file is closed by its destructor on return, which writes the text out before the
        // caller uses the path.
        return path;
    }
    // Starts empty in each test, because the framework builds a new fixture object for every one.
    QList<TRun> runs;
};

TEST_F(OutInvoicePrintFormDbTest, PrintMenuRunsTheReportWithTheInvoicesVariables)
{
    TOutInvoiceForm* f = window(sale(3));
    ASSERT_TRUE(f->IsOpened());
    // The items are looked up by object name, so renaming an action in the form breaks these tests
    // although the code still compiles.
    QAction* naklad = f->MenuPrint->findChild<QAction*>(QStringLiteral("NpPrintNaklad"));
    ASSERT_TRUE(naklad);
    EXPECT_TRUE(naklad->isEnabled());
    EXPECT_TRUE(f->SpButtonPrintOtherDoc->isEnabled());
    // popup() returns at once, unlike exec(), so the events must be processed by hand before the
    // picture shows the open menu.
    f->MenuPrint->popup(f->SpButtonPrintOtherDoc->mapToGlobal(QPoint(0, f->SpButtonPrintOtherDoc->height())));
    QApplication::processEvents();
    shot(f, QStringLiteral("out_invoice_print_menu.png"));
    f->MenuPrint->hide();

    naklad->trigger();
    ASSERT_EQ(runs.size(), 1);
    // The reference is good until the next print: adding to the list may move its elements, so r
    // is not used after the second run.
    const TRun& r = runs[0];
    EXPECT_EQ(r.Group, QStringLiteral("Расходная накладная"));
    EXPECT_EQ(r.Mode, 0);
    EXPECT_EQ(r.Vars.value(QStringLiteral("VARNUMBER_DOC")), QStringLiteral("3"));
    EXPECT_EQ(r.Vars.value(QStringLiteral("VARID")), QString::number(sale(3)));
    EXPECT_EQ(r.Vars.value(QStringLiteral("VARNAME_ORG")), f->EditOrg->text());
    // The stem is enough, because the ending of the word changes with the amount: рубль, рубля,
    // рублей.
    EXPECT_TRUE(r.Vars.value(QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS")).contains(QStringLiteral("рубл")));
    // The report must get as many rows as the open document has.
    EXPECT_EQ(r.DataRows, f->Document().TaThis.RecordCount());

    // The protocol item hands its own variables; a changed document prints nothing.
    f->MenuPrint->findChild<QAction*>(QStringLiteral("NPrintProtocolIsLiveNeed"))->trigger();
    ASSERT_EQ(runs.size(), 2);
    // The second run has a variable list of its own, in which the protocol item sets this flag.
    EXPECT_EQ(runs[1].Vars.value(QStringLiteral("VARPRINTONLYISLIVENEED")), QStringLiteral("1"));
    f->SetDocIsChanged(true);
    EXPECT_FALSE(naklad->isEnabled());
    EXPECT_FALSE(f->BtnPrintCash->isEnabled());
    // Nothing was really edited; clearing the flag must bring the print item back.
    f->SetDocIsChanged(false);
    EXPECT_TRUE(naklad->isEnabled());
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, AfterPrintScriptAsksForASaveAndABrokenOneChangesNothing)
{
    // The script asks for a save just when it sees an outgoing invoice printed outside a packet,
    // so the flag checked below also proves that both variables reached it with the right values.
    DM()->Ini()->SetScriptInvoiceAfterPrint(file("after.pas", R"(
var VARNeedSave: Boolean; VARIsOutInvoice: Boolean; VARPacketPrinting: Integer;
begin
  if VARIsOutInvoice and (VARPacketPrinting = 0) then VARNeedSave := True;
end.
)"));
    TOutInvoiceForm* f = window(sale(3));
    f->MenuPrint->findChild<QAction*>(QStringLiteral("NFactura"))->trigger();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(f->AfterPrintNeedSave);
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Накладная сохранена"))) << alerts.texts.join(u'|').toStdString();
    // The menu never creates a factura number.
    EXPECT_TRUE(f->EditNumberFact->text().isEmpty());

    // The earlier message has to go, or the check that no save is reported would find it.
    alerts.texts.clear();
    // The assignment has no right-hand side, so this script cannot compile.
    DM()->Ini()->SetScriptInvoiceAfterPrint(file("broken.pas", "begin x := ; end."));
    f->MenuPrint->findChild<QAction*>(QStringLiteral("NFactura"))->trigger();
    // The flag was true after the first print, so false here shows that each print starts it
    // afresh and does not keep the old request.
    EXPECT_FALSE(f->AfterPrintNeedSave);
    EXPECT_FALSE(f->DocIsChanged());
    EXPECT_FALSE(alerts.texts.join(u'|').contains(QStringLiteral("Накладная сохранена")));
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, ReceiptOrderIsCreatedOnceAndPrintedEvenWhenCancelled)
{
    TOutInvoiceForm* f = window(sale(3));
    // Collects the number the dialog is offered each time, before the lambda changes it.
    QStringList shown;
    bool confirm = true;
    f->PrihOrdDialog = [&](TDateTime&, QString& number) {
        shown << number;
        // The first call replaces the offered number with ПО-7; the second leaves it as it came,
        // so shown[1] is what the program proposed.
        if (shown.size() == 1) number = QStringLiteral("ПО-7");
        return confirm;
    };
    QAction* item = f->MenuPrint->findChild<QAction*>(QStringLiteral("NPrintPrihOrd"));
    item->trigger();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].Group, QStringLiteral("Приходный ордер"));
    // No condition is needed, as this test's order is the one row in the table.
    const int64_t order = id(QStringLiteral("select id from in_payments"));
    ASSERT_NE(order, 0);
    // The order report is given the order's own id under the name ID, where the invoice report has
    // the invoice's id in VARID.
    EXPECT_EQ(runs[0].Vars.value(QStringLiteral("ID")), QString::number(order));
    EXPECT_EQ(value(QStringLiteral("select number_doc from in_payments")).ToString(), QStringLiteral("ПО-7"));

    // The next print finds the order; a cancelled dialog still prints it.
    confirm = false;
    item->trigger();
    ASSERT_EQ(shown.size(), 2);
    // The dialog is offered the stored number, which shows that the order was found and not
    // numbered anew.
    EXPECT_EQ(shown[1], QStringLiteral("ПО-7"));
    EXPECT_EQ(id(QStringLiteral("select count(*) from in_payments")), 1);
    // The cancelled dialog neither added an order nor stopped the print: the second run carries
    // the same id.
    EXPECT_EQ(runs[1].Vars.value(QStringLiteral("ID")), QString::number(order));
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, PacketPrintsEachRowOnThePacketsPrinter)
{
    // With this setting on, printing the factura from a packet gives the invoice a factura number,
    // which the menu test shows does not happen from the menu.
    DM()->Ini()->SetAutoGenFactura(true);
    TOutInvoiceForm* f = window(sale(3));
    // The second row of the packet is a receipt order. Declining its dialog must not end the
    // packet, so four runs are still expected.
    f->PrihOrdDialog = [](TDateTime&, QString&) { return false; };
    // Each row is a document type, a report and a number of copies. The prefix picks the report
    // type and the rest is its name: "FR: Основная" with 2 copies becomes type rtFR, report
    // "Основная", 2 copies. The printer given here goes to all four runs.
    f->PrintPacket({{1, QStringLiteral("FR: Основная"), 2}, {7, QString(), 1}, {3, QStringLiteral("QR: Фактура"), 1}, {8, QString(), 1}},
                   QStringLiteral("PDF"), false, 0);
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[0].Group, QStringLiteral("Расходная накладная"));
    EXPECT_EQ(runs[0].Type, int(rtFR));
    EXPECT_EQ(runs[0].Report, QStringLiteral("Основная"));
    EXPECT_EQ(runs[0].Copies, 2);
    EXPECT_EQ(runs[0].Mode, 1);
    EXPECT_EQ(runs[1].Group, QStringLiteral("Приходный ордер"));
    EXPECT_EQ(runs[1].Mode, 0);  // no report named: the chooser
    EXPECT_EQ(runs[2].Group, QStringLiteral("Счет-фактура"));
    EXPECT_EQ(runs[2].Type, int(rtQR));
    // The row of type 8 is recognised by the manager's advanced name, which is "1" in its run.
    EXPECT_EQ(runs[3].Advanced, QStringLiteral("1"));
    for (const TRun& r : runs) EXPECT_EQ(r.Printer, QStringLiteral("PDF")) << r.Group.toStdString();
    // In a packet the factura number is made when the shop wants it.
    EXPECT_FALSE(f->EditNumberFact->text().isEmpty());

    // A stored packet that has no rows.
    runs.clear();
    // The packet exists but gets no rows, so the call below with an empty list and id 501 has
    // nothing to print and must say so.
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (501, 1, 'Пустой')"));
    alerts.texts.clear();
    f->PrintPacket({}, QString(), false, 501);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Набор печатных форм пуст!")));
    // The flag is cleared so that the window is closed as an unchanged one.
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, PacketDialogChoosesTheBuyersFixedPacket)
{
    const int64_t inv = sale(3);
    const int64_t buyer = id(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(inv)});
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (601, 1, 'Опт: накладная и счет')"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (601, 1, 'QR: Основная', 2)"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (601, 9, '', 1)"));
    // This link ties the packet to the buyer of the sale, and the dialog has to open with it
    // already chosen.
    Exec(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) values (601, %1, 1)").arg(buyer));
    TOutInvoiceForm* f = window(inv);
    // Stands in for running the dialog: it checks what the form has prepared, takes the picture
    // and answers as if the user had accepted.
    f->PacketDialog = [&](TPrintNakladPacketForm& d) {
        EXPECT_EQ(d.GetCurrID(), 601);
        EXPECT_TRUE(d.CurrOrgDown());
        EXPECT_EQ(d.Rows().size(), 2);
        d.resize(700, 380);
        d.show();
        shot(&d, QStringLiteral("out_invoice_print_packet.png"));
        return int(QDialog::Accepted);
    };
    f->ActionPrintPacket->trigger();
    // The packet has two rows, so accepting it gives two runs: the invoice in 2 copies, then type
    // 9, whose group is "Счет".
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].Copies, 2);
    EXPECT_EQ(runs[1].Group, QStringLiteral("Счет"));
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, FiscalReceiptStoresTheRegistersNumbersAtOnce)
{
    // The script is named and reset before the window opens, and the receipt button is expected to
    // be enabled from the start.
    ini()->SetCashScriptName(file("register.pas", kFormRegister));
    ResetCashScript();
    const int64_t inv = sale(3);
    TOutInvoiceForm* f = window(inv);
    ASSERT_TRUE(f->BtnPrintCash->isEnabled());
    f->PrintCash(false, false);
    // Read from the database with no save in between, so the numbers were written by the print
    // itself.
    EXPECT_EQ(value(QStringLiteral("select cash_serial_num from out_invoices where id = :id"), {Variant(inv)}).ToString(),
              QStringLiteral("VR-1"));
    EXPECT_EQ(value(QStringLiteral("select cash_sign_doc_fn from out_invoices where id = :id"), {Variant(inv)}).ToString(),
              QStringLiteral("FP1"));
    // The open document must hold the numbers as well, or a later save could write its old blank
    // values over them.
    EXPECT_EQ(f->Document().Header.CashSerialNum, QStringLiteral("VR-1"));
    // The numbers are already stored, so taking them into the header must not mark the document as
    // changed.
    EXPECT_FALSE(f->DocIsChanged());
    // A save afterwards keeps them.
    f->SetDocIsChanged(true);
    f->ActionSave->trigger();
    // The flag goes down when the save succeeds; if it stays up, the collected messages tell why.
    EXPECT_FALSE(f->DocIsChanged()) << alerts.texts.join(u'|').toStdString();
    EXPECT_EQ(value(QStringLiteral("select cash_number_doc from out_invoices where id = :id"), {Variant(inv)}).ToString(),
              QStringLiteral("1"));
    f->SetDocIsChanged(false);
    f->close();
}

TEST_F(OutInvoicePrintFormDbTest, VirtualRegisterOfTheDemoPrintsTheSaleOnce)
{
    // The current directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(s_dir->path());  // the register's paper goes here
    ini()->SetCashScriptName(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/scripting/scripts/virtual_register.pas"));
    ResetCashScript();
    const int64_t inv = sale(3);
    TOutInvoiceForm* f = window(inv);
    f->PrintCash(false, false);
    // The expected serial number is asked of the script itself instead of being repeated here.
    const QString serial = GetCashScript()->GetVariable(QStringLiteral("ResultSerialNumber")).ToString();
    // Two empty strings would also compare equal, so the serial number must first be shown to
    // exist.
    EXPECT_FALSE(serial.isEmpty());
    EXPECT_EQ(value(QStringLiteral("select cash_serial_num from out_invoices where id = :id"), {Variant(inv)}).ToString(), serial);
    EXPECT_EQ(value(QStringLiteral("select cash_serial_number_fn from out_invoices where id = :id"), {Variant(inv)}).ToString(),
              QStringLiteral("9999078900001234"));
    // The number of the first receipt, compared later with the last one the register gave out.
    const QString doc = value(QStringLiteral("select cash_number_doc from out_invoices where id = :id"), {Variant(inv)}).ToString();
    // A second plain receipt is refused (the offered correction declined).
    alerts.texts.clear();
    // Set up before the call, because PrintCash waits inside the question and nothing after it
    // would run until the dialog is closed.
    WhenModal<QDialog>([](QDialog* d) { d->reject(); });
    f->PrintCash(false, false);
    // The register still shows the first receipt's number, so the declined question led to no
    // second one.
    EXPECT_EQ(GetCashScript()->GetVariable(QStringLiteral("ResultDocumentNumber")).ToString(), doc);
    f->close();
    QDir::setCurrent(cwd);
}

TEST_F(OutInvoicePrintFormDbTest, AfterReceiptScriptMayChangeTheAdditionalFields)
{
    // The id of the additional field becomes part of the script variable's name: field 801 is
    // VARAdvInfo_801.
    Exec(QStringLiteral("insert into out_invoices_adv_names (id, typeid, name) values (801, 0, 'Рейс')"));
    ini()->SetCashScriptName(file("register.pas", kFormRegister));
    ResetCashScript();
    // Assigning the field is one half; the script also raises VARNeedChangeParams to say that its
    // values are to be taken over.
    DM()->Ini()->SetScriptInvoiceAfterPrintCash(file("aftercash.pas", R"(
var VARAdvInfo_801: Variant; VARNeedChangeParams: Boolean; VARID: Int64;
begin
  VARAdvInfo_801 := 'Рейс ' + IntToStr(VARID);
  VARNeedChangeParams := True;
end.
)"));
    const int64_t inv = sale(3);
    TOutInvoiceForm* f = window(inv);
    f->PrintCash(false, false);
    Variant v;
    // Read from the window, since the new value is not saved yet.
    GetAdvInfoValue(f, 801, v);
    EXPECT_EQ(v.ToString(), QStringLiteral("Рейс ") + QString::number(inv)) << alerts.texts.join(u'|').toStdString();
    // Unlike the receipt's numbers, a field changed by the script is an edit of the document and
    // waits for a save.
    EXPECT_TRUE(f->DocIsChanged());
    f->SetDocIsChanged(false);
    f->close();
    // TearDown resets the other after-print script but not this one, so the test clears it, along
    // with its field name below.
    DM()->Ini()->SetScriptInvoiceAfterPrintCash(QString());
    Exec(QStringLiteral("delete from out_invoices_adv_names"));
}

namespace {
// Handles events until the journal has finished loading or the time limit is reached, and returns
// false if it is still busy then.
bool waitIdle(TOutInvoicesListForm* f)
{
    QElapsedTimer t;
    t.start();
    while (f->Busy() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass lets through events that were queued just as the loading ended.
    QApplication::processEvents();
    return !f->Busy();
}
}  // namespace

TEST_F(OutInvoicePrintFormDbTest, JournalPrintsPacketsAndReceiptsForTheSelection)
{
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (701, 1, 'Накладная')"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (701, 1, 'QR: Основная', 1)"));
    auto* j = new TOutInvoicesListForm;
    j->resize(1200, 600);
    j->show();
    // The period runs from a week ago to today, which must take in the three demo sales counted
    // below.
    j->EditMinDate->SetValue(Date() - 7);
    j->EditMaxDate->SetValue(Date());
    j->ActionRefresh->trigger();
    // The refresh goes on after trigger() returns, so the table may be read once the journal is
    // idle.
    ASSERT_TRUE(waitIdle(j));
    ASSERT_EQ(j->MainTable()->RecordCount(), 3);
    j->MainTable()->First();
    // The first two rows are marked one by one, each while it is the current row.
    j->Selection->InvertCurrent();
    j->MainTable()->Next();
    j->Selection->InvertCurrent();
    j->MainTable()->Next();  // the current row is not selected: it is left out
    const QList<int64_t> docs = j->Documents();
    ASSERT_EQ(docs.size(), 2);
    QList<TOutInvoiceForm*> windows;
    // Called with an invoice window the journal uses for the run, so the fake manager is in place
    // before anything is printed.
    j->OnInvoiceForm = [&](TOutInvoiceForm& f) {
        fake(&f);
        windows << &f;
    };
    j->MultiPrintDialog = [&](TGetMultiPrintInvoicesParamsForm& d) {
        // Fixed packets are preferred here, but this test ties none to an organisation, so both
        // documents fall back to packet 701. It has one row, which gives two runs in all.
        d.CheckUseFixedOrgs->setChecked(true);
        d.CheckOpenDoc->setChecked(false);
        d.SetVariantID(701);
        d.show();
        shot(&d, QStringLiteral("out_invoices_list_packet_params.png"));
        return true;
    };
    j->NPrintPacket->trigger();
    ASSERT_EQ(runs.size(), 2);
    // The documents are printed in the order in which Documents() lists them.
    EXPECT_EQ(runs[0].Vars.value(QStringLiteral("VARID")), QString::number(docs[0]));
    EXPECT_EQ(runs[1].Vars.value(QStringLiteral("VARID")), QString::number(docs[1]));
    EXPECT_EQ(windows.size(), 1) << "one window for the whole run";
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Печать пакетов завершена")));

    // Receipts for both documents, their numbers stored.
    ini()->SetCashScriptName(file("register.pas", kFormRegister));
    ResetCashScript();
    alerts.texts.clear();
    j->NPrintCashClick(false);
    for (int64_t d : docs)
        EXPECT_EQ(value(QStringLiteral("select cash_serial_num from out_invoices where id = :id"), {Variant(d)}).ToString(),
                  QStringLiteral("VR-1"));
    // The cursor still stands on the third, unselected row. Its id serves twice: it must have no
    // receipt, and the automation script below must be given it.
    const int64_t other = j->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    EXPECT_TRUE(value(QStringLiteral("select cash_serial_num from out_invoices where id = :id"), {Variant(other)}).IsNull());
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Операция печати чеков завершена.")));
    // The list's report gets the period and a copy of the totals.
    QMap<QString, QString> listVars;
    j->RunReport = [&](TRepoManager& m) {
        EXPECT_EQ(m.GroupName, QStringLiteral("Реестр расходных накладных"));
        // The data step is called without a check, as the list report is expected to have one; the
        // hook then just reads the variables and prints nothing.
        m.OnNeedData(&m);
        for (int i = 0; i < m.VarList().Count(); ++i)
            if (auto* v = dynamic_cast<TVarListObject*>(m.VarList().GetObject(i))) {
                // A value that cannot be turned into text makes ToString throw. The placeholder
                // keeps its name in the map, so the checks below can still see that the variable
                // was passed.
                QString text = QStringLiteral("<object>");
                try {
                    text = v->Value.IsEmptyOrNull() ? QString() : v->Value.ToString();
                } catch (const Exception&) {
                }
                listVars[m.VarList().Names(i)] = text;
            }
    };
    j->ActionPrint->trigger();
    EXPECT_FALSE(listVars.value(QStringLiteral("VARMAXDATE")).isEmpty());
    EXPECT_TRUE(listVars.contains(QStringLiteral("VARSummary")));
    EXPECT_TRUE(listVars.contains(QStringLiteral("VARStorageList")));

    // An automation script sees the current row's ID although rows are selected.
    QAction script(QStringLiteral("Check"), j);
    // The action carries the script: its text is the variant's name and its tooltip is the path of
    // the file. The script writes both its name and the ID it was given to a file next to itself.
    script.setToolTip(file("auto.pas", R"(
var ID: Integer; VariantName, VariantFile: string; L: TStringList;
begin
  L := TStringList.Create;
  L.Add(VariantName + ':' + IntToStr(ID));
  L.SaveToFile(VariantFile + '.out');
  L.Free;
end.
)"));
    j->pmAutomationListNClick(&script);
    QFile result(script.toolTip() + QStringLiteral(".out"));
    // No output file means that the script did not run to its end, and the collected messages say
    // why.
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << alerts.texts.join(u'|').toStdString();
    EXPECT_EQ(QString::fromUtf8(result.readAll()).trimmed(), QStringLiteral("Check:") + QString::number(other));

    // "Отправить в документ" without a window that takes invoices.
    alerts.texts.clear();
    j->NAddToWayBills->trigger();
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Не найдены открытые документы для вставки накладных")));
    j->close();
}

TEST(OrgsForIncomeRefusal, NeedsAReasonThatIsNoMovementAndAReceiver)
{
    // One row of the table: the receiver, the reason, whether that reason is an internal movement,
    // and the refusal expected, empty when the choice is allowed.
    struct Case { int64_t receiver, reason; bool transfer; const char* refusal; };
    // Each refused case breaks a single rule, so the table does not fix which message comes first
    // when two are broken. Reason 7 appears both refused and allowed; the transfer flag alone
    // makes the difference.
    const Case cases[] = {
        {5, 0, false, "Необходимо указать основание в накладной"},
        {5, 7, true, "Нельзя выбирать внутренние перемещения"},
        {0, 7, false, "Необходимо указать получателя накладной, это будет склад прихода"},
        {5, 7, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrgsForIncomeRefusal(c.receiver, c.reason, c.transfer), QString::fromUtf8(c.refusal)) << c.receiver << c.reason;
}

TEST_F(OutInvoicePrintFormDbTest, CounterpartyDialogKeepsARefusedChoiceOpen)
{
    TGetOrgsDialogForm d;
    const int64_t store = id(QStringLiteral("select id from orgs where code = 'ST1'"));
    const int64_t reason = id(QStringLiteral("select id from doc_reasons where name = 'Оптовая продажа'"));
    // The arguments are sender, receiver and reason; the receiver is left at 0 to provoke the
    // refusal.
    d.SetIDs(store, 0, reason);
    d.show();
    EXPECT_EQ(d.Sender(), store);
    EXPECT_EQ(d.Reason(), reason);
    d.accept();
    // A refused accept() must leave the dialog on screen, so that the user can correct the choice.
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(alerts.texts.join(u'|').contains(QStringLiteral("Необходимо указать получателя накладной")));
    // The same store is both sender and receiver here, and that is accepted: the check wants a
    // receiver, not a different one.
    d.SetIDs(store, store, reason);
    d.accept();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(d.Receiver(), store);
}

TEST_F(OutInvoicePrintFormDbTest, WindowKeepsItsAutoSearchAndParentFilterChoices)
{
    auto* f = new TOutInvoiceForm;
    // Takes the opposite of the present state, so the second window cannot pass by just showing a
    // default.
    const bool autoFields = !f->NAutoFields->isChecked();
    f->NAutoFields->setChecked(autoFields);
    f->CheckAutoParent->setChecked(true);
    // The choices must be stored by the time the window is gone, as the next one is built from
    // what was kept.
    delete f;
    auto* g = new TOutInvoiceForm;
    EXPECT_EQ(g->NAutoFields->isChecked(), autoFields);
    EXPECT_TRUE(g->CheckAutoParent->isChecked());
    g->CheckAutoParent->setChecked(false);  // as the other tests expect it
    // The opposite of autoFields is the state found at the start, so the setting ends as it was.
    g->NAutoFields->setChecked(!autoFields);
    delete g;
}

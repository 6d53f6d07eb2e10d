// Printing an outgoing invoice on the demo shop: the organisations behind
// the report variables, the receipt order kept with the invoice, the print
// packets fixed to buyers, and the fiscal receipt through a fake register
// script with its numbers stored in the invoice at once.
#include "core/ClientDataSet.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "db/demo/DemoData.h"
#include "docs_out/OutInvoicePrint.h"
#include "reports/gui/PrintPacketForms.h"
#include "scripting/MyFastScript.h"

#include <QFile>

// Runs the printing functions of an outgoing invoice against the demo database and checks both
// what they return and the rows they leave. The suite fills the demo shop once, and the tests all
// work on the sale numbered 3, so receipt numbers and orders are cleared after each test. Checks
// of report variables, orders and packets go straight to those functions. The receipt tests use a
// derived fixture that compiles a register script, wires it into the host callbacks and reads the
// script's own log to see whether the register was really called.
class OutInvoicePrintDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        // This static method hides the base one, and the framework calls just the most derived, so
        // the base set-up has to be called by name, before the shop is filled.
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v); }
    // An absent row and a NULL both come back as 0, so a test that must tell NULL from 0 reads the
    // Variant through value() instead.
    static int64_t id(const QString& sql, const TVariantDynArray& v = {})
    {
        const Variant r = value(sql, v);
        return r.IsEmptyOrNull() ? 0 : r.ToInt64();
    }
    static int64_t wholesale() { return id(QStringLiteral("select id from out_invoices where number_doc = 3")); }
    void TearDown() override
    {
        // Each test starts from a sale without a receipt or an order.
        Exec(QStringLiteral("update out_invoices set cash_serial_num = null, cash_number_doc = null, cash_session = null"));
        // A leftover order would be found by FindPrihOrder in the next test, which expects ID 0
        // before it stores its own.
        Exec(QStringLiteral("delete from in_payments"));
    }
};

TEST_F(OutInvoicePrintDbTest, OrganisationsOfTheSaleFillTheirVariables)
{
    const int64_t inv = wholesale();
    // The header is filled by hand with ids alone; the names and the INN must come through the
    // lookup, which reads the database.
    TOutInvoicePrintHeader h;
    h.ID = inv;
    h.IdOrg = id(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(inv)});
    h.IdStorage = id(QStringLiteral("select id_storage from out_invoices where id = :id"), {Variant(inv)});
    // Without a buyer the two comparisons with the orgs table would prove nothing.
    ASSERT_NE(h.IdOrg, 0);
    const TReportVariables v = OutInvoiceReportVariables(h, DbOutPrintLookup(DM()));
    EXPECT_EQ(v.value(QStringLiteral("VARNAME_ORG")).ToString(),
              value(QStringLiteral("select name from orgs where id = :id"), {Variant(h.IdOrg)}).ToString());
    // The coalesce makes the expected value an empty string when the buyer has no INN.
    EXPECT_EQ(v.value(QStringLiteral("VARINN_ORG")).ToString(),
              value(QStringLiteral("select coalesce(inn, '') from orgs where id = :id"), {Variant(h.IdOrg)}).ToString());
    EXPECT_FALSE(v.value(QStringLiteral("VARNAME_STORAGE")).ToString().isEmpty());
}

TEST_F(OutInvoicePrintDbTest, ReceiptOrderIsJoinedToTheInvoiceAndFoundAgain)
{
    const int64_t inv = wholesale();
    // ID 0 means that no order is joined to the invoice yet. StorePrihOrder takes the same 0 as
    // the request for a new order.
    EXPECT_EQ(FindPrihOrder(DM(), inv).ID, 0);
    TPrihOrderData d;
    d.InvoiceID = inv;
    d.IdStorage = id(QStringLiteral("select id_storage from out_invoices where id = :id"), {Variant(inv)});
    d.IdOrg = 0;  // a private person: NULL, not 0
    d.NameOrg = QStringLiteral("Иванов И.И.");
    d.Number = QStringLiteral("12");
    d.DateDoc = EncodeDate(2026, 3, 4);
    d.Summary = Currency::FromDouble(300);
    d.NDS = Currency::FromDouble(27.27);
    d.InvoiceNumber = QStringLiteral("3");
    d.FacturaNumber = QStringLiteral("Ф3");
    const int64_t order = StorePrihOrder(DM(), 0, d);
    ASSERT_NE(order, 0);
    // Read as a Variant, because id() would turn a NULL into 0 and the two could not be told
    // apart.
    EXPECT_TRUE(value(QStringLiteral("select id_orgs from in_payments where id = :id"), {Variant(order)}).IsNull());
    EXPECT_EQ(value(QStringLiteral("select nm_org from in_payments where id = :id"), {Variant(order)}).ToString(), d.NameOrg);
    // The storage was given by id, and its name column must stay NULL, unlike the buyer's name,
    // which is kept as text.
    EXPECT_TRUE(value(QStringLiteral("select nm_storage from in_payments where id = :id"), {Variant(order)}).IsNull());
    // The reason is built from the invoice number 3 and the factura number Ф3. The one date set
    // above, 4 March 2026, appears in both parts, and a single carriage return parts them.
    EXPECT_EQ(value(QStringLiteral("select doc_reason_ext from in_payments where id = :id"), {Variant(order)}).ToString(),
              QStringLiteral("Накладная N 3 от 04.03.2026\rСчет-фактура N Ф3 от 04.03.2026"));
    // The order is joined to the invoice row by row, so the number of joins must equal the number
    // of invoice rows.
    const int64_t rows = id(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = :id"), {Variant(inv)});
    EXPECT_EQ(id(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = :id"), {Variant(order)}), rows);

    // The next print finds it; storing again keeps the order and its number.
    const TPrihOrder found = FindPrihOrder(DM(), inv);
    EXPECT_EQ(found.ID, order);
    EXPECT_EQ(found.NumberDoc, QStringLiteral("12"));
    d.Number = QStringLiteral("12а");
    // A non-zero ID updates that order in place: the same id comes back, the table still holds one
    // order, and its number becomes the new one.
    EXPECT_EQ(StorePrihOrder(DM(), found.ID, d), order);
    EXPECT_EQ(id(QStringLiteral("select count(*) from in_payments")), 1);
    EXPECT_EQ(FindPrihOrder(DM(), inv).NumberDoc, QStringLiteral("12а"));
    // A second store that added its joins to the old ones would give twice the rows here.
    EXPECT_EQ(id(QStringLiteral("select count(*) from in_payment_joins where id_in_payments = :id"), {Variant(order)}), rows);

    // A failing write leaves nothing behind.
    d.Number = QString(60, QLatin1Char('9'));  // longer than the column
    EXPECT_ANY_THROW(StorePrihOrder(DM(), 0, d));
    // The one order left is the one stored earlier; the insert asked for with ID 0 has been
    // undone.
    EXPECT_EQ(id(QStringLiteral("select count(*) from in_payments")), 1);
}

TEST_F(OutInvoicePrintDbTest, PacketFixedToTheConsigneeWinsOverTheBuyers)
{
    const int64_t inv = wholesale();
    const int64_t buyer = id(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(inv)});
    // This must be a different organisation from the buyer, or both packets would hang on the same
    // one and the order of choice could not be seen.
    const int64_t other = id(QStringLiteral("select first 1 id from orgs where id <> :id and is_storage = 0"), {Variant(buyer)});
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (901, 1, 'Покупателю')"));
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (902, 1, 'Грузополучателю')"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (901, 1, 'FR: Основная', 2)"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (901, 3, '', 1)"));
    Exec(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) values (901, %1, 1)").arg(buyer));
    // At this point just the buyer has a packet, so 901 is the answer.
    EXPECT_EQ(FixedPrintPacketOf(1, inv), 901);
    Exec(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) values (902, %1, 1)").arg(other));
    // The buyer's link to 901 stays in place, so both packets now match the invoice and the
    // consignee's 902 has to win.
    Exec(QStringLiteral("update out_invoices set id_orgs_consignee = %1 where id = %2").arg(other).arg(inv));
    EXPECT_EQ(FixedPrintPacketOf(1, inv), 902);
    // TearDown does not restore the consignee, so it is put back here for the tests that share
    // this sale.
    Exec(QStringLiteral("update out_invoices set id_orgs_consignee = null where id = %1").arg(inv));
    // The rows are expected in the order they were inserted, document type 1 and then 3.
    const QList<TPrintPacketRow> rows = ReadPrintPacketRows(DM(), 901);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].DocType, 1);
    EXPECT_EQ(rows[0].Caption, QStringLiteral("FR: Основная"));
    EXPECT_EQ(rows[0].Copies, 2);
    EXPECT_EQ(rows[1].DocType, 3);
    // TearDown of this fixture leaves packets alone, so the test removes its own.
    Exec(QStringLiteral("delete from invoices_print_pack"));
}

namespace {
// A register that records what it was told and answers with fixed numbers.
constexpr const char kRegister[] = R"(
var Summary: Currency; IsCorrection: Boolean; CORRECTION_NUMBER_DOC, CORRECTION_SERIAL_NUMBER: string;
    DOC_TYPE_CLOSE, CurrentSection: Integer; ClientName, CODE_DOC_REASONS: string; Dataset: TDataSet;
    ResultSerialNumber, ResultSessionNumber, ResultSerialNumberFN, ResultRegNumberFN, ResultDocumentNumberFN,
    ResultDocumentSignFN: string; ResultDocumentNumber: Integer; Doc: Integer; Log: string; Fail: Boolean;
procedure CASH_Execute;
begin
  if Fail then raise Exception.Create('нет бумаги');
  Doc := Doc + 1;
  ResultSerialNumber := 'KKM7'; ResultSessionNumber := '4'; ResultDocumentNumber := Doc;
  ResultSerialNumberFN := 'FN1'; ResultRegNumberFN := 'RN1'; ResultDocumentNumberFN := IntToStr(100 + Doc);
  ResultDocumentSignFN := 'FP' + IntToStr(Doc);
  if IsCorrection then Log := Log + 'corr ' + CORRECTION_SERIAL_NUMBER + '/' + CORRECTION_NUMBER_DOC + ';'
  else Log := Log + 'sale ' + FormatFloat('0', Summary) + '/' + IntToStr(Dataset.RecordCount) + '/' + ClientName + ';';
end;
begin end.
)";
}  // namespace

// Each test gets a freshly compiled register, so the script's Doc counter and Log start anew and
// the first receipt has number 1. The printing code hands over its data in the script's global
// variables, calls CASH_Execute and reads the Result variables back.
class OutInvoiceCashDbTest : public OutInvoicePrintDbTest {
protected:
    void SetUp() override
    {
        const QString path = s_dir->filePath(QStringLiteral("register.pas"));
        QFile f(path);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // script.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kRegister);
        // Closing writes the buffered text to disk before the script is loaded from the same path.
        f.close();
        script = std::make_unique<TMyFastScript>();
        script->LoadFromFile(path);
        ASSERT_TRUE(script->Compile());
        script->Execute();
        // The host gets a plain pointer; the fixture keeps ownership of the script.
        host.Script = [this] { return script.get(); };
        host.Error = [this](const QString& t, int) { errors << t; };
        // Records the question and replies with the answer field, which starts as false, so an
        // offered correction is declined until a test sets it to true.
        host.Ask = [this](const QString& q) { questions << q; return answer; };
        receipt.ID = wholesale();
        receipt.Summary = Currency::FromDouble(250);
        receipt.SummaryWithoutDiscount = Currency::FromDouble(250);
        receipt.ClientName = QStringLiteral("Покупатель");
        receipt.Reason = id(QStringLiteral("select id_doc_reasons from out_invoices where id = :id"), {Variant(receipt.ID)});
        // One record is enough: the register logs the record count, which gives the 1 in "sale
        // 250/1/Покупатель;".
        rows.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
        rows.CreateDataSet();
        rows.AppendRecord({Variant(int64_t(1))});
        // The receipt points at the fixture's dataset, so a copy of the receipt shares the same
        // rows.
        receipt.Rows = &rows;
    }
    QString log() const { return script->GetVariable(QStringLiteral("Log")).ToString(); }
    std::unique_ptr<TMyFastScript> script;
    TClientDataSet rows;
    TOutCashHost host;
    TOutCashReceipt receipt;
    QStringList errors, questions;
    bool answer = false;
};

TEST_F(OutInvoiceCashDbTest, ReceiptStoresTheRegisterNumbersAtOnceAndIsNotPrintedTwice)
{
    const TOutCashResult r = PrintOutInvoiceCash(DM(), receipt, false, host);
    ASSERT_TRUE(r.Printed) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log(), QStringLiteral("sale 250/1/Покупатель;"));
    const TOutCashNumbers n = ReadOutCashNumbers(DM(), receipt.ID);
    EXPECT_EQ(n.SerialNum, QStringLiteral("KKM7"));
    EXPECT_EQ(n.Session, QStringLiteral("4"));
    EXPECT_EQ(n.NumberDoc, QStringLiteral("1"));
    // The script answers 100 + Doc, so the first receipt gives 101, and its sign is FP1.
    EXPECT_EQ(n.NumberDocFN, QStringLiteral("101"));
    EXPECT_EQ(n.SignDocFN, QStringLiteral("FP1"));

    // A second plain receipt is refused with the offer of a correction.
    const TOutCashResult again = PrintOutInvoiceCash(DM(), receipt, false, host);
    EXPECT_FALSE(again.Printed);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("чек коррекции")));
    // The log has not grown, so the refusal came before the register was called.
    EXPECT_EQ(log(), QStringLiteral("sale 250/1/Покупатель;"));

    // Accepting the offer prints the correction with the stored numbers, which stay.
    answer = true;
    // The call still asks for a plain receipt; the accepted question alone turns it into a
    // correction.
    const TOutCashResult corr = PrintOutInvoiceCash(DM(), receipt, false, host);
    EXPECT_TRUE(corr.Printed);
    EXPECT_TRUE(corr.Correction);
    EXPECT_EQ(log(), QStringLiteral("sale 250/1/Покупатель;corr KKM7/1;"));
    // The correction raised the register's counter to 2, yet the invoice keeps number 1 of the
    // original receipt.
    EXPECT_EQ(ReadOutCashNumbers(DM(), receipt.ID).NumberDoc, QStringLiteral("1"));
}

TEST_F(OutInvoiceCashDbTest, RefusalsAndRegisterErrorsKeepTheStoredNumbers)
{
    // A correction without stored numbers.
    EXPECT_FALSE(PrintOutInvoiceCash(DM(), receipt, true, host).Printed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.last().startsWith(QStringLiteral("Ошибка: в накладной не указаны серийный номер кассы")));
    // A zero total.
    TOutCashReceipt zero = receipt;
    // Just Summary is cleared while the total without discount stays 250, so the refusal depends
    // on Summary.
    zero.Summary = Currency();
    EXPECT_FALSE(PrintOutInvoiceCash(DM(), zero, false, host).Printed);
    EXPECT_EQ(errors.last(), QStringLiteral("Попытка сохранить пустой чек с нулевой суммой. Операция невозможна."));
    // No register script.
    TOutCashHost none = host;
    // The script callback would still return a working register; the flag alone must stop the
    // print.
    none.ScriptConfigured = false;
    EXPECT_FALSE(PrintOutInvoiceCash(DM(), receipt, false, none).Printed);
    EXPECT_EQ(errors.last(), QStringLiteral("Не указан скрипт для работы с кассой"));
    // An empty log shows that none of the three refusals reached CASH_Execute.
    EXPECT_EQ(log(), QString());
    // A register error reaches the caller and nothing is stored.
    script->SetVariable(QStringLiteral("Fail"), QStringLiteral("boolean"), Variant(true));
    // With Fail set the script raises before it counts the document, and the exception must pass
    // through PrintOutInvoiceCash.
    EXPECT_ANY_THROW(PrintOutInvoiceCash(DM(), receipt, false, host));
    EXPECT_TRUE(ReadOutCashNumbers(DM(), receipt.ID).IsEmpty());
}

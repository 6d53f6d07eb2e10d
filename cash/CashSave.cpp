/*
 * Saves cash receipts to the Firebird database in one transaction on a pooled attachment. Begin
 * takes the attachment, locks the batches and marks being sold and checks the stock;
 * ReserveDocumentIDs may then draw document IDs; Commit writes the documents through WriteCashDoc,
 * applies the balances and commits. Both later steps refuse to run unless Begin has left its
 * transaction open. Whatever the outcome, Rollback is what hands the attachment back, and it also
 * undoes a save that was not committed. SaveCashDocs and SaveCashDoc run the sequence in one call,
 * without the stock check or the locks.
 */
#include "cash/CashSave.h"

#include "cash/CashJournal.h"
#include "cash/CashPrint.h"
#include "core/ClientDataSet.h"
#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/Zip.h"
#include "datamodule/Balances.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Marks.h"
#include "db/AttachmentPool.h"
#include "db/FbClient.h"

#include <QElapsedTimer>
#include <optional>
#include <algorithm>
#include <memory>
#include "cash/CashHelpers.h"

namespace {

// Zero stands for "not set" in the receipt's IDs, so it is stored as null and not as a reference
// to a row 0.
Variant intOrNull(int64_t V) { return V == 0 ? Variant::Null() : Variant(V); }
// A whole quantity is stored without a denominator: 0 and 1 both become null. The readers here
// turn a missing denominator back into 1.
Variant dnmrOrNull(int64_t D) { return D == 0 || D == 1 ? Variant::Null() : Variant(D); }

// A field the data set lacks and a null field both read as 0, so callers can pass row sets that
// carry only some of the optional columns.
int64_t cashSaveI64(TClientDataSet& R, const char* Name)
{
    TField* f = R.FindField(QLatin1String(Name));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}
QString cashSaveStr(TClientDataSet& R, const char* Name)
{
    TField* f = R.FindField(QLatin1String(Name));
    return f ? f->AsString() : QString();
}

void cashSaveLog(const QString& S) { SaveCashLog(QStringLiteral("SaveCashDoc: ") + S); }

// The error again with the step's message, keeping its kind (an engine
// error stays one, so that the cashier reads it in Russian).
[[noreturn]] void raisePrefixed(const Exception& E, const QString& Message)
{
    // The clone keeps the error's own class, which a plain Exception built from the message would
    // lose; callers can still catch it by kind.
    std::unique_ptr<Exception> e(E.Clone());
    e->SetMessage(Message);
    e->Raise();
    throw Exception(Message);  // not reached: Raise throws
}

std::vector<TLkRow> rowsOf(TFbTransaction* TR, const QString& SQL, const TLkParams& Params)
{
    return LkRows(TR->DefaultDatabase(), TR, SQL, Params);
}

// Gives the first column of the first row, or null when nothing comes back. The inserts and
// updates below run through it as well: with a "returning" clause it yields the new ID, otherwise
// the result is ignored.
Variant cashSaveValueOf(TFbTransaction* TR, const QString& SQL, const TLkParams& Params = {})
{
    const std::vector<TLkRow> rows = rowsOf(TR, SQL, Params);
    return rows.empty() || rows.front().Values.empty() ? Variant::Null() : rows.front().Values.front();
}

// The stock of a batch as committed: the register's balance and what the
// balance queue holds for it (sales saved, not yet applied to the register).
TRational batchStock(TFbDatabase* DB, TFbTransaction* TR, int64_t Batch)
{
    (void)DB;
    // Summed as fractions, so parts of a pack stay exact: a balance of 5 with a queued -1/2 gives
    // 9/2. A batch with no balance row starts at 0.
    TRational stock(0);
    for (const TLkRow& b : rowsOf(TR, QStringLiteral("select balance, balance_dnmr from get_balances(:id, null)"),
                                  {{QStringLiteral("id"), Variant(Batch)}})) {
        const int64_t d = LkInt64(b[QStringLiteral("balance_dnmr")]);
        stock = TRational(LkInt64(b[QStringLiteral("balance")]), int32_t(d > 0 ? d : 1));
    }
    // Every queued change is added to the balance, and the sign of diff decides the direction.
    for (const TLkRow& q : rowsOf(TR, QStringLiteral("select diff, diff_dnmr from goods_reg_curr where id_in_invoices_rows = :id"),
                                  {{QStringLiteral("id"), Variant(Batch)}})) {
        const int64_t d = LkInt64(q[QStringLiteral("diff_dnmr")]);
        stock = stock + TRational(LkInt64(q[QStringLiteral("diff")]), int32_t(d > 0 ? d : 1));
    }
    return stock;
}

}  // namespace

// Builds the line from the data set's current row and does not move the cursor, so it can be
// called inside a loop over Rows. RowID is 0 when the line is written before the row has been
// inserted.
TDayJournalLine CashJournalLine(TClientDataSet& Rows, const TCashDocArgs& A, int64_t Invoice, int64_t RowID)
{
    TDayJournalLine l;
    l.Name = cashSaveStr(Rows, "NAME");
    l.Amount = cashSaveI64(Rows, "QUANTITY");
    l.AmountDnmr = int(cashSaveI64(Rows, "QUANTITY_DNMR"));
    if (l.AmountDnmr == 0)
        l.AmountDnmr = 1;
    // The barcode comes first; the SGTIN stands in only when the row has no barcode.
    l.Mark = cashSaveStr(Rows, "MARKS_BARCODES").trimmed();
    if (l.Mark.isEmpty())
        l.Mark = cashSaveStr(Rows, "MARKS_SGTIN").trimmed();
    l.InoutRows = cashSaveI64(Rows, "ID");
    l.Seria = cashSaveStr(Rows, "SERIA");
    l.Card = cashSaveI64(Rows, "ID_CARDS");
    if (TField* f = Rows.FindField(QStringLiteral("DISCOUNTPERCENT")); f && !f->IsNull())
        l.DiscountPerc = f->AsFloat();
    if (TField* f = Rows.FindField(QStringLiteral("PRICE")); f && !f->IsNull())
        l.Price = f->AsCurrency();
    l.Code = cashSaveI64(Rows, "ID_GOODS");
    l.ID = RowID;
    l.DiscountWithSummaryInv = A.DiscountWithSummary;
    l.DiscountPercInv = A.Discount;
    l.Invoice = Invoice;
    l.Storage = A.Storage;
    return l;
}

// The code is the 1-based position in the list, so the order of the list must not change: "Бк"
// gives 2. Unknown text gives 0, because indexOf returns -1, and WriteCashDoc stores a pay type of
// 0 as null.
int CashPayTypeCode(const QString& Text)
{
    static const QStringList k{QStringLiteral("Нал"), QStringLiteral("Бк"), QStringLiteral("Бн"), QStringLiteral("Се")};
    return int(k.indexOf(Text)) + 1;
}

// Numbered the same way as the pay types: "Ди" gives 1, "Зак" gives 6 and unknown text 0. New
// types can only be added at the end without shifting the existing codes.
int CashClientTypeCode(const QString& Text)
{
    static const QStringList k{QStringLiteral("Ди"),  QStringLiteral("Ди1"), QStringLiteral("Пн"),
                               QStringLiteral("VIP"), QStringLiteral("Ст."), QStringLiteral("Зак")};
    return int(k.indexOf(Text)) + 1;
}

// Writes one receipt inside the caller's transaction and neither commits nor rolls back. The
// header goes first because every other record refers to its ID; it starts with doc_status 0, and
// Commit sets 1 once all documents are written. Journal failures are collected in A.JournalErrors,
// while a database error or a spent coupon ends the save with an exception.
void WriteCashDoc(TFbTransaction* TR, TCashDocArgs& A, TClientDataSet& Rows, TDateTime Now)
{
    // Cleared first, so that a failed header insert does not leave the ID of an earlier attempt.
    A.InvoiceID = 0;
    const TCashNumbers& n = A.Answers;
    cashSaveLog(QStringLiteral("шапка"));
    // "returning ID" gives the ID actually stored, whether it was reserved beforehand or null was
    // passed for the database to fill in. The shipping date is the document date, and name_org is
    // written only when there is no client ID to carry the name.
    A.InvoiceID = LkInt64(cashSaveValueOf(
        TR,
        QStringLiteral(
            "insert into out_invoices (id,doc_status,date_doc,date_shipping,time_doc,number_doc,id_storage,id_doc_reasons,"
            "id_orgs,discount_percent,info_org,info_reason,Cash_serial_num,Cash_session,cash_number_doc,info_preq,"
            "cash_pay_type,cash_client_type,name_org,recept_seria,recept_number,recept_date,cash_serial_number_fn,"
            "cash_reg_number_fn,cash_number_doc_fn,cash_sign_doc_fn) values (:id,0,:date_doc,:date_doc,:time_doc,null,"
            ":id_storage,:id_doc_reasons,:id_orgs,:discount_percent,:info_org,:info_reason,:Cash_serial_num,"
            ":Cash_session,:cash_number_doc,:info_preq,:cash_pay_type,:cash_client_type,:name_org,:recept_seria,"
            ":recept_number,:recept_date,:cash_serial_number_fn,:cash_reg_number_fn,:cash_number_doc_fn,"
            ":cash_sign_doc_fn) returning ID"),
        {{QStringLiteral("id"), intOrNull(A.ReservedID)},
         {QStringLiteral("date_doc"), Variant::FromDateTime(DateOf(Now))},
         {QStringLiteral("time_doc"), Variant::FromDateTime(TimeOf(Now))},
         {QStringLiteral("id_storage"), Variant(A.Storage)},
         {QStringLiteral("id_doc_reasons"), intOrNull(A.DocReason)},
         {QStringLiteral("id_orgs"), intOrNull(A.ClientID)},
         {QStringLiteral("discount_percent"), A.Discount == 0 ? Variant::Null() : Variant(A.Discount)},
         {QStringLiteral("info_org"), cashTextOrNull(A.EMail)},
         {QStringLiteral("info_reason"), cashTextOrNull(A.AddInfo)},
         {QStringLiteral("Cash_serial_num"), cashTextOrNull(n.SerialNumber)},
         {QStringLiteral("Cash_session"), cashTextOrNull(n.Session)},
         {QStringLiteral("cash_number_doc"), n.NumberDoc == 0 ? Variant::Null() : Variant(QString::number(n.NumberDoc))},
         {QStringLiteral("info_preq"), cashTextOrNull(A.InfoPreq)},
         {QStringLiteral("cash_pay_type"), A.PayType == 0 ? Variant::Null() : Variant(QString::number(A.PayType))},
         {QStringLiteral("cash_client_type"), A.ClientType == 0 ? Variant::Null() : Variant(QString::number(A.ClientType))},
         {QStringLiteral("name_org"), A.ClientID == 0 ? cashTextOrNull(A.ClientName) : Variant::Null()},
         {QStringLiteral("recept_seria"), cashTextOrNull(A.ReceptSeria)},
         {QStringLiteral("recept_number"), cashTextOrNull(A.ReceptNumber)},
         {QStringLiteral("recept_date"), A.ReceptDate == 0 ? Variant::Null() : Variant::FromDateTime(A.ReceptDate)},
         {QStringLiteral("cash_serial_number_fn"), cashTextOrNull(n.SerialNumberFN)},
         {QStringLiteral("cash_reg_number_fn"), cashTextOrNull(n.RegNumberFN)},
         {QStringLiteral("cash_number_doc_fn"), cashTextOrNull(n.NumberDocFN)},
         {QStringLiteral("cash_sign_doc_fn"), cashTextOrNull(n.SignDocFN)}}));
    cashSaveLog(QStringLiteral("id: ") + QString::number(A.InvoiceID));
    // Mode 2 puts the whole receipt into the journal before its rows are inserted, hence row ID 0.
    // An error stops the remaining journal lines but not the save.
    if (A.JournalMode == 2) {
        cashSaveLog(QStringLiteral("резервный журнал (2)"));
        try {
            for (Rows.First(); !Rows.Eof(); Rows.Next())
                WriteDayJournalLine(CashJournalLine(Rows, A, A.InvoiceID, 0), A.JournalFolder);
        } catch (const Exception& e) {
            A.JournalErrors << QStringLiteral("Резервный журнал (2)\n") + e.Message();
            cashSaveLog(e.Message());
        }
    }

    // A record is added only when there is a signature. The cheque text is stored zipped as
    // Cheque.xml, and PACKDATA stays null when there is no text.
    if (!A.EgaisSign.isEmpty()) {
        cashSaveLog(QStringLiteral("ЕГАИС"));
        Variant pack = Variant::Null();
        if (!A.EgaisChequeData.isEmpty()) {
            QByteArray zip;
            ZipAddStream(QString(), &zip, A.EgaisChequeData.toUtf8(), QStringLiteral("Cheque.xml"));
            pack = Variant::FromBytes(zip);
        }
        cashSaveValueOf(TR, QStringLiteral("insert into out_invoices_egais (ID,FSIGN,URL,PACKDATA) values (:ID,:FSIGN,:URL,:PACKDATA)"),
               {{QStringLiteral("ID"), Variant(A.InvoiceID)},
                {QStringLiteral("FSIGN"), cashTextOrNull(A.EgaisSign)},
                {QStringLiteral("URL"), cashTextOrNull(A.EgaisURL)},
                {QStringLiteral("PACKDATA"), pack}});
    }
    // The issued coupon belongs to the receipt's transaction: a failed save
    // leaves no coupon behind.
    if (!A.CouponGUIDGenerated.isEmpty())
        cashSaveValueOf(TR,
               QStringLiteral("insert into discount_coupons (ID_OUT_INVOICES_GEN, GUID, ID_DISCOUNT_COUPON_TYPES, ISDISABLED) "
                              "values (:ID_OUT_INVOICES_GEN, :GUID, :T, 0)"),
               {{QStringLiteral("ID_OUT_INVOICES_GEN"), Variant(A.InvoiceID)},
                {QStringLiteral("GUID"), A.CouponGUIDGenerated},
                {QStringLiteral("T"), intOrNull(A.CouponTypeGenerated)}});
    // A coupon is spent once: another till that spent it first leaves no row to change.
    if (A.CouponUsed != 0) {
        // The condition on ID_OUT_INVOICES_USED makes the check and the marking one statement. An
        // unknown coupon ID also changes no row and is refused in the same way.
        TFbQuery q(nullptr, TR);
        q.SetSQL(QStringLiteral("update discount_coupons set ID_OUT_INVOICES_USED = :U where ID = :ID and ID_OUT_INVOICES_USED is null"));
        q.SetParamByName(QStringLiteral("U"), Variant(A.InvoiceID));
        q.SetParamByName(QStringLiteral("ID"), Variant(A.CouponUsed));
        q.ExecQuery();
        if (q.RowsAffected() == 0) {
            // Read only for the message, so that the cashier sees the coupon's own code; its ID is
            // shown when no code is found.
            const QString code = LkStr(cashSaveValueOf(TR, QStringLiteral("select guid from discount_coupons where id = :id"),
                                               {{QStringLiteral("id"), Variant(A.CouponUsed)}}));
            throw Exception(QStringLiteral("Указанный дисконтный купон уже использовался ранее (") +
                            (code.isEmpty() ? QString::number(A.CouponUsed) : code) + QStringLiteral(")"));
        }
    }

    cashSaveLog(QStringLiteral("товар:"));
    // With no index fields the rows are walked in the data set's own order, and writing ID_NEW
    // below cannot move a row under the loop.
    Rows.SetIndexFieldNames(QString());
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        const int64_t goods = cashSaveI64(Rows, "ID_GOODS");
        cashSaveLog(QStringLiteral("товар:") + QString::number(goods));
        // QUANTITY and QUANTITY_DNMR form a fraction: 3 and 10 mean three tenths of a pack. A
        // denominator of 0 would break the arithmetic of the payment joins, so it is read as 1.
        const int64_t q = cashSaveI64(Rows, "QUANTITY");
        int64_t qd = cashSaveI64(Rows, "QUANTITY_DNMR");
        if (qd == 0)
            qd = 1;
        TField* price = Rows.FindField(QStringLiteral("PRICE"));
        // A missing or null price is stored as 0. The same value goes into the payment joins of
        // this row.
        const Variant priceV = price && !price->IsNull() ? Variant(price->AsFloat()) : Variant(0.0);
        // The batch's purchase and retail prices as the row read them from the
        // batch; a row without them takes them from its batch in the database.
        TField* batchPrice = Rows.FindField(QStringLiteral("PRICE_IN"));
        TField* batchPriceOut = Rows.FindField(QStringLiteral("PRICE_OUT"));
        // The two batch prices are stored together or not at all: a row without a batch, or with
        // only one of the prices, passes null for both.
        const bool batchPrices = cashSaveI64(Rows, "ID") != 0 && batchPrice && !batchPrice->IsNull() && batchPriceOut &&
                                 !batchPriceOut->IsNull();
        const int64_t rowID = LkInt64(cashSaveValueOf(
            TR,
            QStringLiteral("insert into out_invoices_rows (id_out_invoices, quantity, quantity_dnmr, id_goods, "
                           "id_in_invoices_rows, nds, price, cash_section, id_in_preq_rows, comments, batch_price, "
                           "batch_price_out) values (:id_out_invoices, :quantity, :quantity_dnmr, :id_goods, "
                           ":id_in_invoices_rows, :nds, :price, :cash_section, :id_in_preq_rows, :comments, :batch_price, "
                           ":batch_price_out) returning ID"),
            {{QStringLiteral("id_out_invoices"), Variant(A.InvoiceID)},
             {QStringLiteral("quantity"), Variant(q)},
             {QStringLiteral("quantity_dnmr"), dnmrOrNull(qd)},
             {QStringLiteral("id_goods"), intOrNull(goods)},
             {QStringLiteral("id_in_invoices_rows"), intOrNull(cashSaveI64(Rows, "ID"))},
             {QStringLiteral("nds"), Variant(cashSaveI64(Rows, "NDS"))},
             {QStringLiteral("price"), priceV},
             {QStringLiteral("cash_section"), Variant(cashSaveI64(Rows, "CASH_SECTION"))},
             {QStringLiteral("id_in_preq_rows"), intOrNull(cashSaveI64(Rows, "ID_IN_PREQ_ROWS"))},
             {QStringLiteral("comments"), cashTextOrNull(cashSaveStr(Rows, "COMMENTS"))},
             {QStringLiteral("batch_price"), batchPrices ? Variant(batchPrice->AsFloat()) : Variant::Null()},
             {QStringLiteral("batch_price_out"), batchPrices ? Variant(batchPriceOut->AsFloat()) : Variant::Null()}}));
        // The new row ID is kept in the data set because the gift pass at the end links rows by
        // it.
        if (TField* f = Rows.FindField(QStringLiteral("ID_NEW"))) {
            Rows.Edit();
            f->SetValue(Variant(rowID));
            Rows.Post();
        }
        // Mode 1 writes each line just after its row is inserted, so the line carries the real row
        // ID. A failure is noted for this row and the loop goes on to the next.
        if (A.JournalMode == 1) {
            cashSaveLog(QStringLiteral("Резервный журнал (1)"));
            try {
                WriteDayJournalLine(CashJournalLine(Rows, A, A.InvoiceID, rowID), A.JournalFolder);
            } catch (const Exception& e) {
                A.JournalErrors << QStringLiteral("Резервный журнал (1)\n") + e.Message();
                cashSaveLog(e.Message());
            }
        }
        // Marks, one per barcode line.
        const QString barcodes = cashSaveStr(Rows, "MARKS_BARCODES").trimmed();
        if (!barcodes.isEmpty()) {
            // Barcodes and SGTINs are parallel lists joined by line breaks and paired by position.
            // Where the SGTIN list is shorter, the mark gets a null SGTIN.
            const QStringList bl = barcodes.split(QStringLiteral("\r\n"));
            const QStringList sl = cashSaveStr(Rows, "MARKS_SGTIN").split(QStringLiteral("\r\n"));
            // Equal numerator and denominator mean exactly one whole pack, as in 1/1 or 10/10. The
            // mark's quantity is then left null; for 3/10 the values 3 and 10 are written.
            const bool one = q == qd;
            // Check data is stored only when the row is flagged as checked; text left in the field
            // without the flag is ignored.
            const QString check = cashSaveI64(Rows, "GISMT_CHECKED") != 0 ? cashSaveStr(Rows, "GISMT_CHECKDATA") : QString();
            for (int i = 0; i < bl.size(); ++i)
                cashSaveValueOf(TR,
                       QStringLiteral("insert into out_invoices_marks (ID_OUT_INVOICES_ROWS, barcode, sgtin, quantity, "
                                      "quantity_dnmr, gismt_checkdata) values (:r, :b, :s, :q, :d, :c)"),
                       {{QStringLiteral("r"), Variant(rowID)},
                        {QStringLiteral("b"), cashTextOrNull(bl[i])},
                        {QStringLiteral("s"), i < sl.size() ? cashTextOrNull(sl[i]) : Variant::Null()},
                        {QStringLiteral("q"), one ? Variant::Null() : Variant(q)},
                        {QStringLiteral("d"), one ? Variant::Null() : dnmrOrNull(qd)},
                        {QStringLiteral("c"), check.isEmpty() ? Variant::Null() : Variant(check)}});
        }
        // Payment joins.
        const int64_t rowPayment = cashSaveI64(Rows, "ID_PAYMENT");
        const int64_t dq = cashSaveI64(Rows, "DIVIDE_QUANTITY");
        // By default the payment covers the whole row; a non-zero DIVIDE_QUANTITY replaces that
        // with the divided part and its own denominator.
        int64_t jq = q, jd = qd;
        if (dq != 0) {
            jq = dq;
            jd = cashSaveI64(Rows, "DIVIDE_QUANTITY_DNMR");
            if (jd == 0)
                jd = 1;
        }
        // Adds one payment record for the current row, with the row's price; only the payment and
        // the quantity differ between calls.
        const auto join = [&](int64_t Payment, int64_t Q, int64_t D) {
            cashSaveValueOf(TR,
                   QStringLiteral("insert into in_payment_joins (id_in_payments, id_out_invoices_rows, quantity, quantity_dnmr, price) "
                                  "values (:p, :r, :q, :d, :price)"),
                   {{QStringLiteral("p"), Variant(Payment)},
                    {QStringLiteral("r"), Variant(rowID)},
                    {QStringLiteral("q"), Variant(Q)},
                    {QStringLiteral("d"), dnmrOrNull(D)},
                    {QStringLiteral("price"), priceV}});
        };
        if (A.PaymentID != 0 || rowPayment != 0)
            join(A.PaymentID != 0 ? A.PaymentID : rowPayment, jq, jd);
        // The rest of a divided row goes to the receipt's payment; with none there is nothing to join.
        if (rowPayment != 0 && dq >= 1 && A.PaymentID != 0) {
            // rest = q/qd - jq/jd
            const int64_t restN = q * jd - jq * qd, restD = qd * jd;
            if (restN > 0)
                join(A.PaymentID, restN, restD);
        }
    }
    // Gifts: the gift row points at its parent.
    for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        // This needs its own pass: the gift row may stand after its parent, and ID_NEW is known
        // for all rows only when the insert loop is done. The row that carries IDPRIMARY_GIFT is
        // the parent, and the value is the IDPRIMARY of the gift row.
        const int64_t giftKey = cashSaveI64(Rows, "IDPRIMARY_GIFT");
        if (giftKey == 0)
            continue;
        const int64_t parent = cashSaveI64(Rows, "ID_NEW");
        // The search below moves the same cursor the outer loop runs on. Without restoring the
        // record number, the outer loop would continue from the gift row and skip or repeat
        // parents.
        const int recNo = Rows.RecNo();
        int64_t giftRow = 0, giftGoods = 0;
        for (Rows.First(); !Rows.Eof(); Rows.Next())
            if (cashSaveI64(Rows, "IDPRIMARY") == giftKey) {
                giftRow = cashSaveI64(Rows, "ID_NEW");
                giftGoods = cashSaveI64(Rows, "ID_GOODS_GIFTS");
                break;
            }
        Rows.SetRecNo(recNo);
        // A key that matches no row adds no link, and the receipt is saved without it.
        if (giftRow != 0)
            cashSaveValueOf(TR,
                   QStringLiteral("insert into out_invoices_rows_gifts (id_out_invoices_rows, id_out_invoices_rows_parent, id_goods_gifts) "
                                  "values (:r, :p, :g)"),
                   {{QStringLiteral("r"), Variant(giftRow)}, {QStringLiteral("p"), Variant(parent)}, {QStringLiteral("g"), intOrNull(giftGoods)}});
    }
}

// A stock already below zero is shown as 0, so the cashier does not see a negative remainder.
QString NegativeStockText(const QString& GoodsName, const TRational& Left)
{
    return QStringLiteral("Запрещены отрицательные остатки!\r\nТовар «%1»: остаток %2")
        .arg(GoodsName.trimmed(), (Left < TRational(0) ? TRational(0) : Left).AsNormString());
}

QString CashSoldElsewhereMessage() { return QStringLiteral("Товар продается на другой кассе, повторите попытку"); }

// ---- the save attachments -------------------------------------------------------------------

// A save's attachment from the program's pool with the logged-in user's
// login and context. It keeps the save's transaction and the statements
// prepared in it for the next receipt on that attachment; one whose rollback
// failed is dropped.
struct TCashSaveLink {
    // The lease holds the attachment on which TR was created, so TR must not be used after the
    // link is gone.
    TAttachmentLease Lease;
    TFbTransaction* TR = nullptr;  // kept with the attachment
};

namespace {
// Members are destroyed in reverse order of declaration, so Cache must stay declared after TR,
// whose statements it holds.
struct TCashSaveKept {
    std::unique_ptr<TFbTransaction> TR;
    std::unique_ptr<TLkStatementCache> Cache;  // of TR, destroyed first
};

// A non-zero AsUser asks for an attachment under that user; otherwise the current user's is taken.
// The transaction object and its statement cache are created on the first use of an attachment and
// found again on later ones. The transaction is not started here.
std::unique_ptr<TCashSaveLink> takeLink(TFbDatabase* Source, int64_t AsUser)
{
    auto link = std::make_unique<TCashSaveLink>();
    link->Lease = AsUser != 0 && Source ? TakeAttachmentAs(*Source, AsUser) : TakeUserAttachment(Source);
    TFbDatabase* db = link->Lease.DB();
    link->TR = link->Lease
                   .Kept<TCashSaveKept>("cash-save",
                                        [db] {
                                            auto k = std::make_unique<TCashSaveKept>();
                                            k->TR = std::make_unique<TFbTransaction>(nullptr, db);
                                            k->Cache = std::make_unique<TLkStatementCache>(k->TR.get());
                                            return k;
                                        })
                   .TR.get();
    return link;
}
}  // namespace

// Only remembers where to take the attachment from; Begin does the taking, so an object that is
// never begun holds nothing.
TCashReceiptSave::TCashReceiptSave(TFbDatabase* DB, int64_t AsUser) : m_source(DB), m_asUser(AsUser) {}

// A save left unfinished is undone here. The exception is swallowed because one that leaves a
// destructor ends the program.
TCashReceiptSave::~TCashReceiptSave()
{
    try {
        Rollback();
    } catch (const Exception&) {
    }
}

// May be called at any point and more than once. After a successful commit there is nothing to
// undo, and it only gives the attachment back.
void TCashReceiptSave::Rollback()
{
    if (!m_link)
        return;
    // Moved out first, so the object has no link whatever happens below; the lease ends when the
    // local goes out of scope.
    std::unique_ptr<TCashSaveLink> link = std::move(m_link);
    try {
        if (link->TR->InTransaction())
            link->TR->Rollback();
    } catch (const Exception&) {
        // The attachment broke (cut by the wait window or lost): it goes.
        link->Lease.Discard();
    }
}

QString CashMarkSoldMessage(const QString& Mark)
{
    return QStringLiteral("Марка уже продавалась! Отгрузка невозможна. (") + Mark + QStringLiteral(")");
}

// Leaves an open transaction that holds the locks, or throws with nothing held. Batches gives the
// quantity sold per batch, and it is used only when NoMinus is set; Marks are locked and checked
// in either case.
void TCashReceiptSave::Begin(const std::map<int64_t, TRational>& Batches, bool NoMinus, int LockTimeout, const QStringList& Marks,
                             int64_t Storage)
{
    try {
        Rollback();
        cashSaveLog(QStringLiteral("Сохранение документа"));
        // An idle attachment may have been cut meanwhile: then another one.
        for (;;) {
            m_link = takeLink(m_source, m_asUser);
            // With read_committed, each statement sees what others have committed by then, and the
            // retries and the mark check below rely on that. "wait" with lock_timeout limits how
            // long a statement waits for a row another transaction holds.
            m_link->TR->Params = {QStringLiteral("write"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                  QStringLiteral("wait"), QStringLiteral("lock_timeout=") + QString::number(LockTimeout)};
            try {
                m_link->TR->StartTransaction();
                break;
            } catch (const Exception&) {
                // A failed start discards the attachment, so the next round cannot get the same
                // one. The loop ends either with a started transaction or when a newly opened
                // attachment fails too, because then the database itself is the problem and the
                // error goes to the caller.
                std::unique_ptr<TCashSaveLink> broken = std::move(m_link);
                broken->Lease.Discard();
                if (!broken->Lease.Reused())
                    throw;
            }
        }
        m_attachment = m_link->Lease.AttachmentID();
        TFbTransaction* tr = m_link->TR;
        TFbDatabase* db = m_link->Lease.DB();
        // Where the stock is checked a batch is sold by one till at a time:
        // its row stays locked until this receipt is committed or given up
        // (ascending IDs: no deadlock). A till that held the batch and
        // committed meanwhile leaves an update conflict: the lock is taken
        // again on the version it committed, and the stock check below then
        // sees its sale. Only a batch held past the time-out is sold
        // elsewhere. Where a negative stock is allowed the lock would guard
        // nothing: two tills sell the same batch without waiting for each
        // other's whole save.
        for (const auto& [batch, quantity] : NoMinus ? Batches : std::map<int64_t, TRational>()) {
            // At most five tries: an update conflict on tries 1 to 4 repeats the statement in the
            // same transaction, and the fifth is reported like any other lock conflict.
            for (int attempt = 1;; ++attempt) {
                try {
                    rowsOf(tr, QStringLiteral("select id from in_invoices_rows where id = :id with lock"),
                           {{QStringLiteral("id"), Variant(batch)}});
                    break;
                } catch (const EDatabaseError& e) {
                    // Tested before the conflict code, so a wait that has already run its full
                    // time is not started again.
                    const bool timedOut = e.HasCode(335544878 /* isc_lock_timeout */);
                    if (!timedOut && e.HasCode(FbCodes::UpdateConflict) && attempt < 5)
                        continue;
                    if (e.IsLockConflict() || timedOut)
                        throw Exception(CashSoldElsewhereMessage());
                    throw;
                }
            }
        }
        if (NoMinus && !Batches.empty()) {
            // The balance and its queue are read in one snapshot started after
            // the locks: another till's balance update may move a sale from
            // the queue into the balance between two read-committed reads,
            // and the sale would then be counted in neither. Every sale of
            // these batches committed before the locks were taken is seen.
            TFbTransaction snap(nullptr, db);
            snap.SetParams(false, true, true);
            snap.StartTransaction();
            try {
                // A result of exactly zero passes: stock 3 less quantity 3 is allowed, while stock
                // 5/2 less 3 gives -1/2 and is refused. The message names the goods and the stock
                // before this sale.
                for (const auto& [batch, quantity] : Batches)
                    if (const TRational stock = batchStock(db, &snap, batch); stock - quantity < TRational(0))
                        throw Exception(NegativeStockText(
                            LkStr(LkValue(db, &snap, QStringLiteral("select g.name from in_invoices_rows r join goods g on "
                                                                    "g.id = r.id_goods where r.id = :id"),
                                          {{QStringLiteral("id"), Variant(batch)}})),
                            stock));
                snap.Commit();
            } catch (...) {
                // The snapshot is closed before the error moves on; the outer handler then rolls
                // back the save's transaction and frees the batch locks.
                if (snap.Active())
                    snap.Rollback();
                throw;
            }
        }
        // A mark is sold once: its stock rows stay locked like the batches,
        // and one another till has sold meanwhile refuses the receipt.
        QStringList marks;
        // Marks are brought to the same form the query below compares with, and those with nothing
        // left are dropped.
        for (const QString& m : Marks)
            if (const QString u = MarkPrintableUpper(m); !u.isEmpty())
                marks << u;
        // Sorting gives every receipt the same lock order, as the ascending IDs do for batches.
        // Removing duplicates keeps a mark listed twice from being locked and looked up twice.
        marks.sort();
        marks.removeDuplicates();
        TMarks lookup(db, nullptr, nullptr, tr);
        for (const QString& mark : marks) {
            try {
                // The hash narrows the search, and the text comparison then rules out other
                // barcodes with the same hash. Character 29, the group separator, is removed from
                // the stored barcode before comparing.
                rowsOf(tr,
                       QStringLiteral("select id from in_invoices_marks where barcode_hash = hash(cast(:mark as varchar(200))) "
                                      "and upper(replace(barcode, ascii_char(29), '')) = :mark with lock"),
                       {{QStringLiteral("mark"), mark}});
            } catch (const EDatabaseError& e) {
                // There is no retry here, unlike for the batches: a conflict on a mark is reported
                // at once.
                if (e.IsLockConflict() || e.HasCode(335544878 /* isc_lock_timeout */))
                    throw Exception(CashSoldElsewhereMessage());
                throw;
            }
            // Looked up only after the lock and in the same transaction, so a sale committed while
            // this one waited is seen.
            if (lookup.MarkFindInOutInvoices(mark, Storage))
                throw Exception(CashMarkSoldMessage(mark));
        }
    } catch (const Exception& e) {
        // Rolled back first, so the locks are released before the message is logged and the error
        // reaches the caller.
        Rollback();
        cashSaveLog(e.Message());
        throw;
    }
}

// Draws Count new IDs inside the transaction opened by Begin. Generator steps are not undone by a
// rollback, so a receipt given up after this leaves a gap in the IDs but never a repeated one.
QList<int64_t> TCashReceiptSave::ReserveDocumentIDs(int Count, const QList<int64_t>& Kept)
{
    QList<int64_t> ids;
    if (!m_link || !m_link->TR->InTransaction())
        throw Exception(QStringLiteral("Транзакция сохранения не начата"));
    // A generator step is durable only with a commit that follows it: after
    // a crash the generator may stand below an ID kept in the state file.
    if (!Kept.isEmpty()) {
        // The generator is moved up to the largest kept ID and never down. If it stands at 100 and
        // the largest kept ID is 105, it is stepped by 5 and the next new ID is 106.
        const int64_t kept = *std::max_element(Kept.begin(), Kept.end());
        // A step of 0 reads the generator without changing it.
        const int64_t now = LkInt64(cashSaveValueOf(m_link->TR, QStringLiteral("select gen_id(gen_out_invoices_id, 0) from rdb$database")));
        if (now < kept)
            cashSaveValueOf(m_link->TR, QStringLiteral("select gen_id(gen_out_invoices_id, cast(:step as bigint)) from rdb$database"),
                    {{QStringLiteral("step"), Variant(kept - now)}});
    }
    for (int i = 0; i < Count; ++i)
        ids << LkInt64(cashSaveValueOf(m_link->TR, QStringLiteral("select gen_id(gen_out_invoices_id, 1) from rdb$database")));
    return ids;
}

TCashSaveResult TCashReceiptSave::Commit(std::vector<TCashSaveGroup>& Groups)
{
    TCashSaveResult result;
    QList<int64_t> docs;
    // Stays false until the balances have gone in with the receipt; it decides whether the second
    // balance pass after the commit is needed.
    bool balancedInside = false;
    try {
        if (!m_link || !m_link->TR->InTransaction())
            throw Exception(QStringLiteral("Транзакция сохранения не начата"));
        try {
            TFbTransaction* tr = m_link->TR;
            // Taken once, so that all documents of one save carry the same date and time.
            const TDateTime now = Now();
            for (TCashSaveGroup& g : Groups) {
                WriteCashDoc(tr, g.Args, *g.Rows, now);
                docs << g.Args.InvoiceID;
            }
            cashSaveLog(QStringLiteral("doc_status"));
            // The status changes only after the rows of all documents are in, so no document is
            // marked done while a later one can still fail to be written.
            for (int64_t id : docs)
                cashSaveValueOf(tr, QStringLiteral("update out_invoices set doc_status = 1 where id = :id"), {{QStringLiteral("id"), Variant(id)}});
            // Runs while everything can still be undone: an exception from this hook cancels the
            // whole save.
            if (BeforeCommit)
                BeforeCommit();
            // The balances go in with the receipt: one commit, and the
            // register rows are held only from here to the commit, never for
            // the whole save. What another transaction holds stays queued
            // and is applied after the commit.
            cashSaveLog(QStringLiteral("Остатки"));
            QElapsedTimer timer;
            timer.start();
            // False means that part of the balances was left in the queue; this does not stop the
            // commit.
            balancedInside = ApplyGoodsBalancesInTransaction(m_link->Lease.DB(), tr, docs);
            result.BalanceMs = double(timer.nsecsElapsed()) / 1e6;
            cashSaveLog(QStringLiteral("commit"));
            tr->Commit();
        } catch (...) {
            // The rollback below removes the documents, so their IDs must not reach the caller as
            // saved ones.
            for (TCashSaveGroup& g : Groups)
                g.Args.InvoiceID = 0;
            // A statement the server cut off reports only its own failure
            // ("Cursor is not open"): the attachment tells whether it is gone.
            std::optional<EDatabaseError> lost;
            // Asked before Rollback, which gives up the link and with it the attachment to ask.
            // Only a lost connection replaces the original error; any other failure of the ping is
            // ignored.
            try {
                m_link->Lease.DB()->Ping();
            } catch (const EDatabaseError& p) {
                if (p.IsConnectionLost())
                    lost = p;
            } catch (const Exception&) {
            }
            Rollback();
            // Thrown after the rollback, so the caller learns of the lost connection and not of
            // the statement that happened to fail on it.
            if (lost)
                throw *lost;
            throw;
        }
        // From here on the receipt is stored. An exception is still passed on, but the document
        // IDs stay set and nothing written is undone.
        if (AfterCommit)
            AfterCommit();
        if (!balancedInside) {
            cashSaveLog(QStringLiteral("Остатки после фиксации"));
            TSetGoodsBalancesRequest req;
            req.OutInvoices = docs;
            req.ShowErrors = false;
            // On the save's own transaction object: its statements stay prepared
            // from one receipt to the next.
            m_link->TR->SetParams(true, false, false);
            req.Transaction = m_link->TR;
            QElapsedTimer timer;
            timer.start();
            const bool balanced = SetGoodsBalances(m_link->Lease.DB(), req);
            // Added to the time of the first pass, so BalanceMs covers both.
            result.BalanceMs += double(timer.nsecsElapsed()) / 1e6;
            // Not an error, because the receipt is already committed: the caller is told through
            // PartialBalance.
            if (!balanced) {
                result.PartialBalance = true;
                cashSaveLog(QStringLiteral("-сохранение остатков прошло частично"));
            }
        }
        // Returns the attachment to the pool at once instead of waiting for the destructor; the
        // committed receipt is not affected.
        Rollback();
    } catch (const Exception& e) {
        const QString m = QStringLiteral("Сохранение чека розницы: ") + e.Message();
        cashSaveLog(m);
        // The prefix names the failed operation, and the error keeps its kind, including the lost
        // connection thrown above.
        raisePrefixed(e, m);
    }
    return result;
}

TCashSaveResult SaveCashDocs(TFbDatabase* DB, std::vector<TCashSaveGroup>& Groups, int64_t AsUser)
{
    // A local object, so when either step throws, its destructor undoes what is still open.
    TCashReceiptSave save(DB, AsUser);
    try {
        // Empty batches and no NoMinus mean that no batch is locked and no stock is checked.
        save.Begin({}, false);
    } catch (const Exception& e) {
        // Only Begin is wrapped here: Commit adds the same prefix itself, and wrapping both would
        // put it in the message twice.
        const QString m = QStringLiteral("Сохранение чека розницы: ") + e.Message();
        cashSaveLog(m);
        raisePrefixed(e, m);
    }
    return save.Commit(Groups);
}

// Saves a single receipt as a list of one group, under the user given in Args.UserID.
TCashSaveResult SaveCashDoc(TFbDatabase* DB, TCashDocArgs& Args, TClientDataSet& Rows)
{
    std::vector<TCashSaveGroup> g{{Args, &Rows}};
    const TCashSaveResult r = SaveCashDocs(DB, g, Args.UserID);
    // Carries the new document ID back to the caller. When the save throws, this line is not
    // reached.
    Args.InvoiceID = g[0].Args.InvoiceID;
    return r;
}

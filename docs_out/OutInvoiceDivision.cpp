/*
 * Splits rows off a stored outgoing invoice into one or more new ones. A first pass reads what is
 * needed to classify each stored row and refuses impossible quantities before anything is written.
 * Each new invoice is then made in its own transaction: the source is locked and its stamp
 * compared, the header is copied under new numbers, and the matching rows are moved whole or in
 * part. The stamp left by one part is what the next part expects to find. Goods balances are
 * recalculated after each commit.
 */
#include "docs_out/OutInvoiceDivision.h"

#include "core/Exceptions.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocStamp.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/Numbering.h"
#include "db/FbClient.h"
#include "docs_out/OutInvoiceDocument.h"
#include "docs_out/OutInvoiceMarksWrite.h"
#include "settings/MyDBIniFile.h"

#include <memory>

// Decides whether a row goes into the new invoice with the zero-based number InvoiceNo. The number
// matters only when each reason gets an invoice of its own: with reasons {5, 8}, invoice 0 takes
// the rows whose incoming document has reason 5 and invoice 1 those with reason 8. Without
// ManyNakl a single invoice takes the rows of all listed reasons.
bool DivideRowMatches(const TDivideRequest& R, int InvoiceNo, const TDivideRowState& S, const TDivideRowFacts& F)
{
    switch (R.Kind) {
    case dkSelected: return S.Selected;
    case dkQuantityDiv: return S.DivQuantity != TRational(0);
    case dkLiveNeed: return F.LiveNeed;
    // Marks on the incoming row count as marking only when the request's setting allows it,
    // otherwise the card's flag decides alone.
    case dkMarking: return F.Marking || (R.MarkingIfHasMarks && S.MarksCountIn > 0);
    case dkNarcotic: return F.Narcotic || F.Precursor;
    case dkReasons:
        if (R.ManyNakl) return InvoiceNo < R.Reasons.size() && F.IdReasonSup == R.Reasons[InvoiceNo];
        return R.Reasons.contains(F.IdReasonSup);
    case dkGisMT: return F.GisMT;
    default: return false;
    }
}

// Returns an empty string when the quantity is acceptable. Dividing off the full quantity is
// allowed and moves the whole row, while a negative quantity is refused with the same text as one
// that is too large.
QString DivideQuantityRefusal(const TDivideRowState& S, const TRational& RowQuantity, const QString& RowName)
{
    if (S.DivQuantity > RowQuantity || S.DivQuantity < TRational(0))
        return QStringLiteral("Количество на разделение (") + S.DivQuantity.AsNormString() +
               QStringLiteral(") больше количества в строке (") + RowQuantity.AsNormString() + QStringLiteral("): ") + RowName;
    return QString();
}

namespace {
// This list both builds the insert statement and drives the copying from the source, so each name
// must exist as a column and is used as a parameter too. A header column that isn't listed is not
// carried over to the new invoice.
const char* const kHeaderColumns[] = {
    "NUMBER_DOC", "NUMBER_DOC_EXT", "DATE_DOC", "NUMBER_FACT", "ID_STORAGE", "ID_DOC_REASONS", "DISCOUNT_PERCENT",
    "PAY_DEADLINE", "ID_ORGS", "ID_ORGS_CONSIGNEE", "ID_ORGS_AGENT", "DATE_SHIPPING", "INFO_ORG", "INFO_STORAGE",
    "INFO_REASON", "TIME_DOC", "DOC_STATUS", "CAN_EXPORT", "NAME_ORG", "ID_OUT_ORGS_CONTRACTS", "ID_ORGS_ACCOUNTS",
    "CASH_SERIAL_NUM", "CASH_SESSION", "CASH_NUMBER_DOC", "INFO_PREQ"};
// The link to the invoice is deliberately not among these, because it must take the new invoice's
// ID and is passed to insertSql as the separate first column.
const char* const kRowColumns[] = {"ID_IN_INVOICES_ROWS", "ID_GOODS", "QUANTITY", "QUANTITY_DNMR", "PLACE_CAP", "PLACE_CAP1",
                                   "PRICE", "NDS", "SUMMARY_PRICE", "SUMMARY_NDS", "SUMMARY_PRICE_MANUAL",
                                   "SUMMARY_NDS_MANUAL", "COMMENTS", "CASH_SECTION"};

// Builds an insert whose parameters are named after their columns, so a caller can fill them in a
// loop over the same list. First "ID_OUT_INVOICES" and a list starting with QUANTITY give
// "(ID_OUT_INVOICES,QUANTITY,...) values (:ID_OUT_INVOICES,:QUANTITY,...) returning id". A null
// First is left out.
QString insertSql(const char* Table, const char* const* Cols, size_t N, const char* First)
{
    QStringList names, params;
    if (First) {
        names << QString::fromLatin1(First);
        params << QLatin1Char(':') + QString::fromLatin1(First);
    }
    for (size_t i = 0; i < N; ++i) {
        names << QString::fromLatin1(Cols[i]);
        // The time of the new document is the server's.
        params << (qstrcmp(Cols[i], "TIME_DOC") == 0 ? QStringLiteral("current_time") : QLatin1Char(':') + QString::fromLatin1(Cols[i]));
    }
    return QStringLiteral("insert into ") + QString::fromLatin1(Table) + QLatin1Char('(') + names.join(QLatin1Char(',')) +
           QStringLiteral(") values (") + params.join(QLatin1Char(',')) + QStringLiteral(") returning id");
}

// A whole quantity is stored with a null denominator, so 4/1 writes null and 3/10 writes 10.
// Reading below reverses this by taking null or 0 as 1.
Variant dnmrVar(const TRational& Q) { return Q.Denominator == 0 || Q.Denominator == 1 ? Variant::Null() : Variant(Q.Denominator); }

TRational outInvoiceDivisionRowQuantity(const TFbQuery& Q)
{
    const Variant d = Q.FieldByName(QStringLiteral("QUANTITY_DNMR"));
    const int32_t dn = d.IsEmptyOrNull() ? 1 : d.ToInt();
    return TRational(Q.FieldByName(QStringLiteral("QUANTITY")).ToInt64(), dn == 0 ? 1 : dn);
}
}  // namespace

// Returns the IDs of the invoices created. Parts commit one by one, so after a failure the list
// holds the parts that succeeded before it while Error explains the stop. A caller has to look at
// both.
QList<int64_t> DivideOutInvoice(TDM* DM, int64_t SourceID, const QList<TDivideRowState>& Rows, const TDivideRequest& R,
                                QString& Error)
{
    QList<int64_t> made;
    Error.clear();
    if (SourceID <= 0) {
        Error = QStringLiteral("Не найдена данная накладная в реестре накладных!");
        return made;
    }
    TFbDatabase* db = DM->UIBDB();
    TMyDBIniFile* ini = DM->Ini();
    // What decides the kind of each stored row, and the refusal of a quantity
    // to divide above the row's, before anything is written.
    QHash<int64_t, TDivideRowFacts> facts;
    {
        // The facts are read in a short transaction of their own, finished before any writing
        // starts. They are keyed by the stored row's ID and serve all parts.
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // The left joins keep a row whose goods, batch or card is absent. Its missing values
        // arrive as null and are read below as false or 0, so such a row fails the checks that
        // depend on them instead of vanishing from the facts.
        q.SetSQL(QStringLiteral(
            "select r.id, r.id_goods, r.quantity, r.quantity_dnmr, g.isliveneed, g.isnarcotic, g.isprecursor, "
            "c.ismarking, i.id_doc_reasons, g.name from out_invoices_rows r left join goods g on g.id = r.id_goods "
            "left join in_invoices_rows ir on ir.id = r.id_in_invoices_rows left join in_invoices i on i.id = ir.id_in_invoices "
            "left join cards c on c.id = ir.id_cards where r.id_out_invoices = :id"));
        q.SetParamByName(QStringLiteral("id"), Variant(SourceID));
        QHash<int64_t, QString> names;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            TDivideRowFacts f;
            f.ID = q.FieldValue(0).ToInt64();
            f.IdGoods = q.FieldValue(1).IsEmptyOrNull() ? 0 : q.FieldValue(1).ToInt64();
            f.Quantity = outInvoiceDivisionRowQuantity(q);
            f.LiveNeed = !q.FieldValue(4).IsEmptyOrNull() && q.FieldValue(4).ToInt() != 0;
            f.Narcotic = !q.FieldValue(5).IsEmptyOrNull() && q.FieldValue(5).ToInt() != 0;
            f.Precursor = !q.FieldValue(6).IsEmptyOrNull() && q.FieldValue(6).ToInt() != 0;
            f.Marking = !q.FieldValue(7).IsEmptyOrNull() && q.FieldValue(7).ToInt() != 0;
            f.IdReasonSup = q.FieldValue(8).IsEmptyOrNull() ? 0 : q.FieldValue(8).ToInt64();
            facts.insert(f.ID, f);
            names.insert(f.ID, q.FieldValue(9).ToString());
        }
        tr.Commit();
        // The group of each item is looked up only for this kind of division, since no other kind
        // reads GisMT.
        if (R.Kind == dkGisMT) {
            TGoodsGroups groups(db, ini);
            for (auto it = facts.begin(); it != facts.end(); ++it)
                it->GisMT = it->IdGoods != 0 && !groups.GetGISMT_GROUP(it->IdGoods).GisMTGroupCode.isEmpty();
        }
        // All rows are checked before the first write, so one wrong quantity refuses the whole
        // request and no invoice is made. Rows no longer stored in the invoice are passed over.
        if (R.Kind == dkQuantityDiv)
            for (const TDivideRowState& s : Rows) {
                const auto f = facts.constFind(s.ID);
                if (f == facts.cend()) continue;
                const QString refusal = DivideQuantityRefusal(s, f->Quantity, names.value(s.ID));
                if (!refusal.isEmpty()) {
                    Error = refusal;
                    return made;
                }
            }
    }
    // Three reasons with ManyNakl make three passes and so three invoices, while any other request
    // makes one.
    const int parts = R.Kind == dkReasons && R.ManyNakl ? int(R.Reasons.size()) : 1;
    int64_t stamp = R.Stamp;  // the source as the window read it, then as each part left it
    for (int p = 0; p < parts; ++p) {
        TFbTransaction tr(nullptr, db);
        tr.SetParams(true, false, false);
        try {
            tr.StartTransaction();
            // The rows to move are the window's: another save since it read them refuses.
            TDocStamp now;
            // The lock comes before the stamp comparison, so the source can't be changed by
            // another save between the check and the moving of its rows.
            if (!LockStoredOutInvoice(&tr, SourceID, &now))
                throw Exception(QStringLiteral("Не найдена накладная с ID = ") + QString::number(SourceID));
            CheckDocStamp(now, stamp, R.What);
            TFbQuery src(nullptr, &tr), exec(nullptr, &tr), ins(nullptr, &tr), row(nullptr, &tr);
            src.SetSQL(QStringLiteral("select * from out_invoices where id = :id"));
            src.SetParamByName(QStringLiteral("id"), Variant(SourceID));
            src.ExecQuery();
            if (src.Eof()) throw Exception(QStringLiteral("Не найдена накладная с ID = ") + QString::number(SourceID));
            // Both statuses set on the source belong to this transaction, so a rollback also
            // brings back the one it had before.
            exec.SetSQL(QStringLiteral("update out_invoices set doc_status = 2 where id = :id"));
            exec.SetParamByName(QStringLiteral("id"), Variant(SourceID));
            exec.ExecQuery();
            const int64_t reason = src.FieldByName(QStringLiteral("ID_DOC_REASONS")).IsEmptyOrNull()
                                       ? 0 : src.FieldByName(QStringLiteral("ID_DOC_REASONS")).ToInt64();
            const int64_t storage = src.FieldByName(QStringLiteral("ID_STORAGE")).ToInt64();
            const TDateTime date = src.FieldByName(QStringLiteral("DATE_DOC")).ToDateTime();
            TNewDocNumberRequest num;
            num.Type = dtOutInvoice;
            num.FieldName = QStringLiteral("NUMBER_DOC");
            num.ReasonID = reason;
            num.DateDoc = date;
            num.StorageID = storage;
            // The number is requested within this transaction, with the source's reason, date and
            // storage, so the new invoice follows the same numbering as the source.
            const QString number = GetNewDocNumber(db, &tr, ini, num);
            QString fact = number;
            // With ParallelFactura on, the invoice-factura takes the invoice's number. Otherwise,
            // and also when there are no settings, it gets one from its own sequence.
            if (!(ini && ini->ParallelFactura())) {
                num.Type = dtOutInvoiceFactura;
                num.FieldName = QStringLiteral("NUMBER_FACT");
                fact = GetNewDocNumber(db, nullptr, ini, num);
            }
            ins.SetSQL(insertSql("out_invoices", kHeaderColumns, std::size(kHeaderColumns), nullptr));
            // Everything is copied first and the status and both numbers are overwritten after it.
            // The other way round the source's values would replace the new ones. TIME_DOC is
            // skipped because the statement has no parameter for it.
            for (const char* c : kHeaderColumns)
                if (qstrcmp(c, "TIME_DOC") != 0) ins.SetParamByName(QString::fromLatin1(c), src.FieldByName(QString::fromLatin1(c)));
            ins.SetParamByName(QStringLiteral("DOC_STATUS"), Variant(0));
            ins.SetParamByName(QStringLiteral("NUMBER_DOC"), Variant(number.toLongLong()));
            ins.SetParamByName(QStringLiteral("NUMBER_FACT"), Variant(fact));
            ins.ExecQuery();
            // The ID comes from the "returning id" clause and has to be read before the query is
            // closed.
            const int64_t newID = ins.FieldValue(0).ToInt64();
            src.Close();
            ins.Close();

            // These statements are prepared once and run again for each row with new parameters,
            // which is why the queries that return values are closed between runs.
            TFbQuery rowIns(nullptr, &tr), rowDel(nullptr, &tr), rowUpd(nullptr, &tr);
            rowIns.SetSQL(insertSql("out_invoices_rows", kRowColumns, std::size(kRowColumns), "ID_OUT_INVOICES"));
            rowDel.SetSQL(QStringLiteral("delete from out_invoices_rows where id = :id"));
            rowUpd.SetSQL(QStringLiteral("update out_invoices_rows set quantity = :q, quantity_dnmr = :d, "
                                         "summary_price = :s, summary_nds = :n where id = :id"));
            row.SetSQL(QStringLiteral("select * from out_invoices_rows where id = :id"));
            for (const TDivideRowState& s : Rows) {
                const auto f = facts.constFind(s.ID);
                // The window's list may contain rows that aren't stored in this invoice. They have
                // no facts and are skipped, and p is the invoice number that DivideRowMatches
                // compares with the list of reasons.
                if (s.ID == 0 || f == facts.cend() || !DivideRowMatches(R, p, s, *f)) continue;
                row.SetParamByName(QStringLiteral("id"), Variant(s.ID));
                row.ExecQuery();
                // The facts were read before the first part, so a row can still be listed there
                // although an earlier part has already moved and deleted it.
                if (row.Eof()) {
                    row.Close();
                    continue;
                }
                // The quantity is read again under the lock. The row counts as divided only if the
                // requested part differs from it, otherwise it moves whole.
                const TRational q = outInvoiceDivisionRowQuantity(row);
                const bool partial = R.Kind == dkQuantityDiv && s.DivQuantity != q;
                // All columns are copied here, and for a divided row the quantity and sums are
                // overwritten below before the insert runs.
                for (const char* c : kRowColumns) rowIns.SetParamByName(QString::fromLatin1(c), row.FieldByName(QString::fromLatin1(c)));
                rowIns.SetParamByName(QStringLiteral("ID_OUT_INVOICES"), Variant(newID));
                if (partial) {
                    // Both parts get their sums from price x quantity, never the source's.
                    const Currency price = row.FieldByName(QStringLiteral("PRICE")).ToCurrency();
                    const Variant ndsV = row.FieldByName(QStringLiteral("NDS"));
                    const int nds = ndsV.IsEmptyOrNull() ? 0 : ndsV.ToInt();
                    // Of 10 units at 10.00 with 4 divided off, the new row gets 4 units and a sum
                    // of 40.00, and the source row keeps 6 units and 60.00. Computing each side
                    // separately keeps a sum in step with its own quantity.
                    const TRational rest = q - s.DivQuantity;
                    const TOutRowSums moved = OutRowSums(price, s.DivQuantity, nds);
                    rowIns.SetParamByName(QStringLiteral("QUANTITY"), Variant(s.DivQuantity.Numerator));
                    rowIns.SetParamByName(QStringLiteral("QUANTITY_DNMR"), dnmrVar(s.DivQuantity));
                    rowIns.SetParamByName(QStringLiteral("SUMMARY_PRICE"), Variant(moved.Summary));
                    rowIns.SetParamByName(QStringLiteral("SUMMARY_NDS"), Variant(moved.SummaryNDS));
                    // Price, VAT and quantity have been taken into local variables by now, so the
                    // cursor can be closed before the row is changed.
                    row.Close();
                    rowIns.ExecQuery();
                    rowIns.Close();
                    if (rest == TRational(0)) {
                        rowDel.SetParamByName(QStringLiteral("id"), Variant(s.ID));
                        rowDel.ExecQuery();
                    } else {
                        const TOutRowSums kept = OutRowSums(price, rest, nds);
                        rowUpd.SetParamByName(QStringLiteral("q"), Variant(rest.Numerator));
                        rowUpd.SetParamByName(QStringLiteral("d"), dnmrVar(rest));
                        rowUpd.SetParamByName(QStringLiteral("s"), Variant(kept.Summary));
                        rowUpd.SetParamByName(QStringLiteral("n"), Variant(kept.SummaryNDS));
                        rowUpd.SetParamByName(QStringLiteral("id"), Variant(s.ID));
                        rowUpd.ExecQuery();
                    }
                } else {
                    // A row that moves whole keeps its stored sums, including manually entered
                    // ones, because nothing is overwritten after the copy. It is inserted into the
                    // new invoice and deleted from the source, so it receives a new row ID.
                    row.Close();
                    rowIns.ExecQuery();
                    rowIns.Close();
                    rowDel.SetParamByName(QStringLiteral("id"), Variant(s.ID));
                    rowDel.ExecQuery();
                }
            }
            // The same statement is run for the source and then for the new invoice, so both leave
            // the transaction with status 1 after their rows are in place.
            exec.SetSQL(QStringLiteral("update out_invoices set doc_status = 1 where id = :id"));
            exec.SetParamByName(QStringLiteral("id"), Variant(SourceID));
            exec.ExecQuery();
            exec.SetParamByName(QStringLiteral("id"), Variant(newID));
            exec.ExecQuery();
            // The stamp is read after the last change to the source and inside the transaction, so
            // it reflects this part's own writes. Without it the next part would take those writes
            // for another user's save and refuse.
            const int64_t left = ReadDocStamp(&tr, QStringLiteral("out_invoices"), SourceID).Stamp;
            tr.Commit();
            stamp = left;
            made << newID;
            // Balances are recalculated only after the commit, for both invoices, since the goods
            // moved from one to the other. Errors are not shown from inside the call.
            TSetGoodsBalancesRequest b;
            b.OutInvoices = {SourceID, newID};
            b.ShowErrors = false;
            SetGoodsBalances(db, b);
        } catch (const Exception& e) {
            // An exception can also come from the balances, when the transaction is already
            // committed and there is nothing to roll back. The new invoice is then already in the
            // returned list although Error is set. In either case the remaining parts are not
            // attempted.
            if (tr.Active()) tr.Rollback();
            Error = e.Message();
            return made;
        }
    }
    return made;
}

/*
 * Carries batch data between the rows of an open incoming invoice, other incoming invoices in the
 * database and the producers' barcode directory. The functions that change rows share one pattern:
 * a pending edit is posted, the dataset is walked, a short read transaction looks up the row's
 * match, and the row is edited and posted. CopySeriesAttributes reads FSID_DOC_DETAIL, which
 * FindSeriesInOtherInvoices writes, so the search has to run first. Barcodes travel as
 * TProducerBarcode lists from the rows of an open or saved invoice to SaveBarcodesToRegistry, and
 * FetchProducersBarcodes brings them back into rows.
 */
#include "docs_in/InInvoiceBatchData.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/DataSet.h"
#include "goods/BadSeriesScan.h"
#include "db/FbClient.h"

#include <map>

namespace {

using TParams = std::vector<std::pair<QString, Variant>>;

// A zero ID stands for "none" and goes to the database as NULL; "is not distinct from" then
// matches an empty producer with an empty one, which a literal 0 would not do.
Variant idVar(int64_t ID) { return ID ? Variant(ID) : Variant::Null(); }

// Runs a select in a read transaction of its own; Row sees each result row.
void selectRows(TFbDatabase* DB, const QString& SQL, const TParams& Params, const std::function<void(TFbQuery&)>& Row)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    try {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(SQL);
        for (const auto& [name, value] : Params) q.SetParamByName(name, value);
        q.ExecQuery();
        // Row runs while the query is open, so it has to copy out the values it needs; the callers
        // change the dataset only after this function has returned.
        for (; q.Open() && !q.Eof(); q.Next()) Row(q);
        q.Close();
    } catch (...) {
        // An exception thrown by Row ends up here too, so the transaction is closed before the
        // error goes on.
        tr.Rollback();
        throw;
    }
    tr.Commit();
}

// Back to the row that was current, when there was one.
void backTo(TDataSet& T, TBookmark B)
{
    // Without a valid bookmark the cursor stays where the caller's loop left it.
    if (T.BookmarkValid(B)) T.GotoBookmark(B);
}

bool editing(const TDataSet& T) { return T.State() == dsEdit || T.State() == dsInsert; }

// Decides whether an attribute may be filled: an empty string counts as missing just as NULL does.
bool emptyField(TField* F) { return F->IsNull() || F->AsString().isEmpty(); }

// Runs Fn on the rows of Keys, else on the current row; the current row is kept.
void forRows(TDataSet& T, const QSet<int64_t>& Keys, const std::function<void()>& Fn)
{
    // An empty Keys means the current row, not "no rows"; an empty dataset has no current row, so
    // Fn is not called.
    if (Keys.isEmpty()) {
        if (!T.IsEmpty()) Fn();
        return;
    }
    const TBookmark here = T.GetBookmark();
    // Fn may edit and post the row but has to leave the cursor on it, because Next goes on from
    // there.
    for (T.First(); !T.Eof(); T.Next())
        if (Keys.contains(T.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt())) Fn();
    backTo(T, here);
}

}  // namespace

void ForEveryInvoiceRow(TDataSet& Rows, const std::function<bool()>& Row)
{
    // The bookmark is taken before First moves the cursor, otherwise the user's row would be lost.
    const TBookmark here = Rows.GetBookmark();
    Rows.DisableControls();
    try {
        for (Rows.First(); !Rows.Eof(); Rows.Next())
            if (!Row()) break;
    } catch (...) {
        // Cancel comes before the jump to the bookmark, while the cursor is still on the
        // half-edited row.
        if (editing(Rows)) Rows.Cancel();
        backTo(Rows, here);
        // Both ways out call EnableControls, pairing the DisableControls above; a path without it
        // would leave the controls disabled.
        Rows.EnableControls();
        throw;
    }
    backTo(Rows, here);
    Rows.EnableControls();
}

int FindSeriesInOtherInvoices(TInInvoiceDoc& Doc, bool WithProducer, const std::function<bool(int Row)>& Step)
{
    TDataSet& t = Doc.TaThis;
    if (!t.Active()) return 0;
    // The row still being edited is posted first, so the walk starts with no edit open and reads
    // the values just typed.
    if (editing(t)) Doc.PostRow();
    // Newest means the highest row id, not the latest document date. Only the row itself is
    // excluded, so another row of the same invoice with the same goods and series can be the
    // match.
    const QString sql = QStringLiteral(
                            "select first 1 a.id,b.id as id_rows,a.date_doc,a.number_doc,a.id_storage,b.id_cards\r\n"
                            "from in_invoices a join in_invoices_rows b on a.id  = b.id_in_invoices\r\n"
                            "join cards c on c.id = b.id_cards\r\n"
                            "where b.id_goods = :id_goods and c.seria = :seria and b.id <> :id") +
                        (WithProducer ? QStringLiteral(" and c.id_producers is not distinct from :id_producers") : QString()) +
                        QStringLiteral("\r\norder by  b.id desc");
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    int found = 0, row = 0;
    ForEveryInvoiceRow(t, [&] {
            // The number is counted only when Step is given and starts at 1. A stop keeps the
            // results already posted in earlier rows.
            if (Step && !Step(++row)) return false;
            const QString seria = F("SERIA")->AsString();
            if (seria.isEmpty()) {
                // With the four result fields already NULL there is nothing to clear, and the row
                // is spared an edit and a post.
                if (F("FSID_DOC_DETAIL")->IsNull() && F("FSID_DOC")->IsNull() && F("FSNUMBER_DOC")->IsNull() &&
                    F("FSDATE_DOC")->IsNull())
                    return true;
                t.Edit();
                for (const char* n : {"FSID_DOC_DETAIL", "FSID_DOC", "FSNUMBER_DOC", "FSDATE_DOC"}) F(n)->Clear();
                t.Post();
                return true;
            }
            TParams params = {{QStringLiteral("id_goods"), Variant(F("ID_GOODS")->AsLargeInt())},
                              {QStringLiteral("seria"), Variant(seria)},
                              {QStringLiteral("id"), Variant(F("ID")->AsLargeInt())}};
            // The parameter is added under the same condition as its clause in the SQL; the two
            // have to change together.
            if (WithProducer) params.emplace_back(QStringLiteral("id_producers"), idVar(F("ID_PRODUCERS")->AsLargeInt()));
            bool hit = false;
            Variant doc, rowID, date, number;
            selectRows(Doc.Database(), sql, params, [&](TFbQuery& q) {
                hit = true;
                doc = q.FieldValue(0);
                rowID = q.FieldValue(1);
                date = q.FieldValue(2);
                number = q.FieldValue(3);
            });
            if (!hit) return true;
            // The edit starts only after the lookup's transaction has ended, with the values held
            // in local variants.
            t.Edit();
            F("FSID_DOC_DETAIL")->SetValue(rowID);
            F("FSID_DOC")->SetValue(doc);
            F("FSNUMBER_DOC")->SetValue(number);
            F("FSDATE_DOC")->SetValue(date);
            t.Post();
            ++found;
            return true;
    });
    return found;
}

void CopySeriesAttributes(TInInvoiceDoc& Doc)
{
    TDataSet& t = Doc.TaThis;
    if (!t.Active()) return;
    if (editing(t)) Doc.PostRow();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    // The values are read by position below, so a column added or moved here shifts the indexes 1
    // to 10 used further down.
    const QString sql = QStringLiteral(
        "select a.id,b.id_producers,b.certificate,b.analize,b.id_certifiers,b.id_certifiers_analize,"
        "b.customs_declaration,b.reg_number,b.shelf_life,b.shelf_life_certificate,b.date_certificate\r\n"
        "from in_invoices_rows a join cards b on a.id_cards = b.id where a.id = :id");
    ForEveryInvoiceRow(t, [&] {
            const int64_t source = F("FSID_DOC_DETAIL")->AsLargeInt();
            // Zero means that no found series is noted in the row, so there is no source to copy
            // from.
            if (!source) return true;
            std::vector<Variant> found;
            selectRows(Doc.Database(), sql, {{QStringLiteral("id"), Variant(source)}},
                       [&](TFbQuery& q) { found = q.RowValues(); });
            // The source row may have been deleted since the search, or may have no batch to join;
            // the row then stays untouched.
            if (found.empty()) return true;
            t.Edit();
            // Reads a column as an ID, with NULL turned into 0, so that the tests below skip an
            // attribute the source lacks.
            const auto id = [&](int I) { return found[size_t(I)].IsEmptyOrNull() ? int64_t(0) : found[size_t(I)].ToInt64(); };
            // The producer and the two certifying bodies go through the document's own setters,
            // unlike the plain fields below, which are written directly.
            if (emptyField(F("ID_PRODUCERS")) && id(1)) Doc.SetRecordProducer(id(1));
            if (emptyField(F("ID_CERTIFIERS")) && id(4)) Doc.SetRecordIDCertif(id(4));
            if (emptyField(F("ID_CERTIFIERS_ANALIZE")) && id(5)) Doc.SetRecordIDAnalize(id(5));
            // Pairs a row's field with its position in the select: REG_NUMBER, for one, is column
            // 7, counted from a.id as 0.
            const std::pair<const char*, int> plain[] = {{"CERTIFICATE", 2},         {"ANALIZE", 3},
                                                         {"CUSTOMS_DECLARATION", 6}, {"REG_NUMBER", 7},
                                                         {"SHELF_LIFE", 8},          {"SHELF_LIFE_CERTIFICATE", 9},
                                                         {"DATE_CERTIFICATE", 10}};
            // A value is copied only from a filled source into an empty field: a row that has its
            // own CERTIFICATE keeps it and may still receive a missing SHELF_LIFE.
            for (const auto& [name, at] : plain)
                if (emptyField(F(name)) && !found[size_t(at)].IsEmptyOrNull()) F(name)->SetValue(found[size_t(at)]);
            Doc.PostRow();
            return true;
    });
}

TFoundOfChecked CopyCertificatesFromEarlier(TInInvoiceDoc& Doc, const QSet<int64_t>& Keys)
{
    TFoundOfChecked r;
    TDataSet& t = Doc.TaThis;
    if (!t.Active()) return r;
    if (editing(t)) Doc.PostRow();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    forRows(t, Keys, [&] {
        // Counted before the lookup, so Checked includes the rows for which no certificate is
        // found.
        ++r.Checked;
        const QString seria = F("SERIA")->AsString();
        TParams params = {{QStringLiteral("id_goods"), Variant(F("ID_GOODS")->AsLargeInt())},
                          {QStringLiteral("id_orgs"), Variant(Doc.Header.IDOrgs)}};
        // The clauses and their parameters grow together below, and the order is appended last;
        // the select takes one row, from the invoice with the latest date and, within a date, the
        // highest number.
        QString sql = QStringLiteral(
            "select first 1 a.date_doc,a.number_doc,c.certificate,c.id_certifiers,c.date_certificate,"
            "c.shelf_life_certificate,c.date_producer_out\r\n"
            "from in_invoices a join in_invoices_rows b on b.id_in_invoices = a.id join cards c on c.id = b.id_cards\r\n"
            "where b.id_goods = :id_goods and a.id_orgs = :id_orgs and c.certificate is not null");
        // Without a series the search widens to any batch of the goods from this supplier.
        if (!seria.isEmpty()) {
            sql += QStringLiteral(" and c.seria = :seria");
            params.emplace_back(QStringLiteral("seria"), Variant(seria));
        }
        // An invoice without an ID yet has no stored rows of its own to leave out.
        if (Doc.FActiveID) {
            sql += QStringLiteral(" and a.id<>:id");
            params.emplace_back(QStringLiteral("id"), Variant(Doc.FActiveID));
        }
        sql += QStringLiteral("\r\norder by a.date_doc desc, a.number_doc desc");
        std::vector<Variant> found;
        selectRows(Doc.Database(), sql, params, [&](TFbQuery& q) { found = q.RowValues(); });
        if (found.empty()) return;
        t.Edit();
        // Unlike CopySeriesAttributes, this writes over what the row already holds. Positions 0
        // and 1, the date and number of the source document, are not copied.
        F("CERTIFICATE")->SetValue(found[2]);
        F("SHELF_LIFE_CERTIFICATE")->SetValue(found[5]);
        F("DATE_CERTIFICATE")->SetValue(found[4]);
        F("date_producer_out")->SetValue(found[6]);
        // A source batch without a certifying body passes 0, so the setter is called in either
        // case and the old body is not silently kept beside the new certificate.
        Doc.SetRecordIDCertif(found[3].IsEmptyOrNull() ? 0 : found[3].ToInt64());
        Doc.PostRow();
        ++r.Found;
    });
    return r;
}

// Builds the text from the counts alone: with Added = 3 and the others 0 it is the closing
// sentence and one line for 3 codes.
QString TBarcodesStored::Report() const
{
    QString s = QStringLiteral("Операция завершена.");
    if (Skipped) s += QStringLiteral("\rПропущено %1, недостаточно параметров").arg(Skipped);
    if (Added) s += QStringLiteral("\rДобавлено: %1 кодов").arg(Added);
    if (Unchanged) s += QStringLiteral("\rБез изменений: %1 кодов").arg(Unchanged);
    return s;
}

std::vector<TProducerBarcode> InvoiceProducerBarcodes(TDataSet& Rows, const QSet<int64_t>& Keys, bool All)
{
    std::vector<TProducerBarcode> codes;
    if (!Rows.Active()) return codes;
    auto F = [&Rows](const char* n) { return Rows.FieldByName(QLatin1String(n)); };
    const auto take = [&] {
        TProducerBarcode c;
        c.Code = F("BarCode")->AsString();
        // A 14-digit GTIN with a leading zero becomes the 13-digit barcode: "04601234567893" gives
        // "4601234567893". An empty GTIN leaves an empty code, which SaveBarcodesToRegistry counts
        // as skipped.
        if (c.Code.isEmpty()) c.Code = F("GTIN")->AsString().mid(1);
        c.Goods = F("ID_GOODS")->AsLargeInt();
        c.Producer = F("ID_PRODUCERS")->AsLargeInt();
        codes.push_back(c);
    };
    if (!All) {
        forRows(Rows, Keys, take);
        return codes;
    }
    // This walk does not go through forRows, where an empty Keys would mean the current row alone;
    // with All set, Keys is ignored.
    const TBookmark here = Rows.GetBookmark();
    for (Rows.First(); !Rows.Eof(); Rows.Next()) take();
    backTo(Rows, here);
    return codes;
}

std::vector<TProducerBarcode> SavedInvoiceProducerBarcodes(TFbDatabase* DB, int64_t IDInvoice)
{
    std::vector<TProducerBarcode> codes;
    // Follows the same code rule as InvoiceProducerBarcodes but reads stored rows, so no open
    // document is needed. The inner join leaves out rows without a batch.
    selectRows(DB,
               QStringLiteral("select c.barcode, c.gtin, r.id_goods, c.id_producers from in_invoices_rows r "
                              "join cards c on c.id = r.id_cards where r.id_in_invoices = :id order by r.id"),
               {{QStringLiteral("id"), Variant(IDInvoice)}}, [&](TFbQuery& q) {
                   TProducerBarcode c;
                   c.Code = q.FieldValue(0).ToString();
                   if (c.Code.isEmpty()) c.Code = q.FieldValue(1).ToString().mid(1);
                   // NULL goods or producer becomes 0, the value SaveBarcodesToRegistry tests for.
                   c.Goods = q.FieldValue(2).IsEmptyOrNull() ? 0 : q.FieldValue(2).ToInt64();
                   c.Producer = q.FieldValue(3).IsEmptyOrNull() ? 0 : q.FieldValue(3).ToInt64();
                   codes.push_back(c);
               });
    return codes;
}

TBarcodesStored SaveBarcodesToRegistry(TFbDatabase* DB, const std::vector<TProducerBarcode>& Codes)
{
    TBarcodesStored r;
    if (Codes.empty()) return r;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    try {
        TFbQuery find(nullptr, &tr);
        find.SetSQL(QStringLiteral("select id from producers_barcodes where barcode = :barcode"));
        TFbQuery insert(nullptr, &tr);
        insert.SetSQL(QStringLiteral("insert into producers_barcodes(barcode,id_goods,id_producers) "
                                     "values (:barcode,:id_goods,:id_producers)"));
        for (const TProducerBarcode& c : Codes) {
            // The goods are required, the producer is not. A code of 5 characters is skipped, one
            // of 6 is taken.
            if (!c.Goods || c.Code.size() <= 5) {
                ++r.Skipped;
                continue;
            }
            // The lookup goes by the code alone: a code stored for other goods or another producer
            // counts as unchanged and keeps its owner. A code repeated in Codes is found the
            // second time, since the transaction sees its own insert.
            find.SetParamByName(QStringLiteral("barcode"), Variant(c.Code));
            find.ExecQuery();
            const bool there = find.Open() && !find.Eof();
            // The query is reused for the next code, so its cursor is closed before the result is
            // acted on.
            find.Close();
            if (there) {
                ++r.Unchanged;
                continue;
            }
            insert.SetParamByName(QStringLiteral("barcode"), Variant(c.Code));
            insert.SetParamByName(QStringLiteral("id_goods"), Variant(c.Goods));
            // A missing producer is stored as NULL, the form FetchProducersBarcodes looks for when
            // a row has none.
            insert.SetParamByName(QStringLiteral("id_producers"), idVar(c.Producer));
            insert.ExecQuery();
            ++r.Added;
        }
    } catch (...) {
        // One failed insert undoes the codes added before it, so the counts reach the caller only
        // for a committed run.
        tr.Rollback();
        throw;
    }
    tr.Commit();
    return r;
}

int FetchProducersBarcodes(TInInvoiceDoc& Doc, const QSet<int64_t>& Keys)
{
    TDataSet& t = Doc.TaThis;
    if (!t.Active()) return 0;
    if (editing(t)) Doc.PostRow();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    int changed = 0;
    forRows(t, Keys, [&] {
        QString code;
        selectRows(Doc.Database(),
                   QStringLiteral("select first 1 barcode from producers_barcodes where id_goods = :id_goods and "
                                  "id_producers is not distinct from :id_producers"),
                   {{QStringLiteral("id_goods"), Variant(F("ID_GOODS")->AsLargeInt())},
                    {QStringLiteral("id_producers"), idVar(F("ID_PRODUCERS")->AsLargeInt())}},
                   [&](TFbQuery& q) { code = q.FieldValue(0).ToString(); });
        // Goods without a stored code keep the barcode the row already has.
        if (code.isEmpty()) return;
        t.Edit();
        F("BarCode")->SetAsString(code);
        Doc.PostRow();
        // Counts rows written, including a row whose barcode was already the same.
        ++changed;
    });
    return changed;
}

int AddRowsToBadSeriesReport(TInInvoiceDoc& Doc, TStatements& St, int Choice, TDateTime Date, const QString& Comment,
                             const QSet<int64_t>& Keys, const QString& ReasonText)
{
    TDataSet& t = Doc.TaThis;
    if (!t.Active() || t.IsEmpty()) return 0;
    if (editing(t)) Doc.PostRow();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    const auto value = [&](const char* n) { return F(n)->IsNull() ? Variant::Null() : F(n)->Value(); };
    const QString dateText = FormatDateTime(QStringLiteral("dd.mm.yyyy"), Doc.Header.DateDoc);
    // The comment is built once and is the same in all records of this call.
    const QString comment = !Comment.isEmpty() ? Comment
                                               : QStringLiteral("Накладная № ") + Doc.Header.NumberDoc + QStringLiteral(" от ") +
                                                     dateText + QStringLiteral(", осн: ") + ReasonText;
    int added = 0;
    const auto add = [&] {
        TBadSeriesReportRecord r;
        // A Date of 0 means that the caller chose none, and the document's date is used.
        r.DateDoc = Variant::FromDateTime(Date != 0 ? Date : Doc.Header.DateDoc);
        r.Letter = F("DESCR_BS")->AsString() + QStringLiteral(" от ") + F("DATE_DOC_BSL")->DisplayText();
        r.Goods = value("ID_GOODS");
        r.Seria = value("SERIA");
        r.Producer = value("ID_PRODUCERS");
        r.Supplier = value("ID_ORGS_SUP");
        r.Storage = Doc.Header.IDStorage ? Variant(Doc.Header.IDStorage) : Variant::Null();
        r.QuantityIn = value("QUANTITY");
        // A zero or empty denominator means a whole quantity: 5 with denominator 0 is reported as
        // 5/1. The quantity out below follows the same rule.
        r.QuantityInDnmr = F("QUANTITY_DNMR")->AsInteger() ? Variant(F("QUANTITY_DNMR")->AsInteger()) : Variant(1);
        r.QuantityOut = value("QUANTITY_SUP");
        r.QuantityOutDnmr = F("QUANTITY_SUP_DNMR")->AsInteger() ? Variant(F("QUANTITY_SUP_DNMR")->AsInteger()) : Variant(1);
        r.Comment = comment;
        AddBadSeriesReportRecord(St, r);
        ++added;
    };
    // The current row needs no walk, so the cursor does not move.
    if (Choice == 1) {
        add();
        return added;
    }
    ForEveryInvoiceRow(t, [&] {
        // Here an empty Keys selects nothing, unlike in forRows: Choice 2 without keys writes no
        // records.
        if (Choice == 3 || Keys.contains(F("IDPRIMARY")->AsLargeInt())) add();
        return true;
    });
    return added;
}

/*
 * Runs parameterised statements against the Firebird import tables and hands each result row to a
 * callback. The work is done in RunIn, which expects a started transaction. ImportSql gives it a
 * private one and commits at the end, while the register class uses the transaction it was built
 * with and falls back to a private one when it has none. Changes made in a caller's transaction
 * are not committed here, so they last only if the caller commits.
 */
#include "docs_in/ImportRegister.h"

#include "db/FbClient.h"

#include <cmath>

namespace {

void RunIn(TFbTransaction* TR, const QString& SQL, const TImportSqlParams& Params, const std::function<void(TFbQuery&)>& Fn)
{
    TFbQuery q(nullptr, TR);
    q.SetSQL(SQL);
    for (const auto& [name, value] : Params) q.SetParamByName(name, value);
    q.ExecQuery();
    while (q.Open() && !q.Eof()) {
        if (Fn) Fn(q);
        q.Next();
    }
    q.Close();
}

}  // namespace

void ImportSql(TFbDatabase* DB, bool Write, const QString& SQL, const TImportSqlParams& Params,
               const std::function<void(TFbQuery&)>& Fn)
{
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(Write, false, false);
    // An exception from the statement or from the callback leaves before Commit is reached, and
    // this default action then drops the changes.
    tr.DefaultAction = TFbEndMode::Rollback;
    tr.StartTransaction();
    RunIn(&tr, SQL, Params, Fn);
    tr.Commit();
}

Variant ImportSqlValue(TFbDatabase* DB, bool Write, const QString& SQL, const TImportSqlParams& Params)
{
    Variant v = Variant::Null();
    bool first = true;
    ImportSql(DB, Write, SQL, Params, [&](TFbQuery& q) {
        // The flag, not a Null test, marks the first row, so a Null found there is not replaced by
        // a value from the second row.
        if (first && q.FieldCount() > 0) v = q.FieldValue(0);
        first = false;
    });
    return v;
}

void TImportRegister::Run(const QString& SQL, const TImportSqlParams& Params, const std::function<void(TFbQuery&)>& Fn)
{
    // The private transaction is a writing one even for the selects, because Run is not told what
    // kind of statement it gets.
    if (m_tr) RunIn(m_tr, SQL, Params, Fn);
    else ImportSql(m_db, true, SQL, Params, Fn);
}

std::vector<TImportMark> TImportRegister::AcceptedMarks(int64_t RowId)
{
    std::vector<TImportMark> out;
    Run(QStringLiteral("select barcode,sgtin,boxnumber from import_invoices_marks where id_Import_invoices_rows = :id "
                       "and isrefused=0"),
        {{QStringLiteral("id"), Variant(RowId)}}, [&](TFbQuery& q) {
            out.push_back({q.FieldValue(0).ToString(), q.FieldValue(1).ToString(), q.FieldValue(2).ToString()});
        });
    return out;
}

void TImportRegister::SetRefusedQuantity(int64_t RowId, double Quantity)
{
    // Zero is stored as Null, so a row with nothing refused carries no quantity.
    Run(QStringLiteral("update import_invoices_rows set quantity_refused = :qnt where id = :id"),
        {{QStringLiteral("qnt"), Quantity != 0 ? Variant(Quantity) : Variant::Null()}, {QStringLiteral("id"), Variant(RowId)}},
        {});
}

void TImportRegister::SetBarcode(int64_t RowId, const QString& Barcode)
{
    Run(QStringLiteral("update import_invoices_rows set barcode = :barcode where id = :id"),
        {{QStringLiteral("barcode"), Barcode.isEmpty() ? Variant::Null() : Variant(Barcode)},
         {QStringLiteral("id"), Variant(RowId)}},
        {});
}

bool TImportRegister::InvoiceAlreadyMade(int64_t IdOrg, TDateTime DateDoc, const QString& NumberDoc)
{
    int64_t n = 0;
    // Only documents joined to an incoming invoice count, so one that was merely imported gives 0.
    // The date is cut to whole days before the comparison: 45000.75 is looked up as 45000.
    Run(QStringLiteral("select count(*) from import_invoices a join in_invoices b on a.id = b.id_import_invoices where "
                       "a.id_orgs = :id_org and a.date_doc=:date_doc and a.number_doc=:number_doc"),
        {{QStringLiteral("id_org"), Variant(IdOrg)},
         {QStringLiteral("date_doc"), Variant::FromDateTime(std::floor(DateDoc))},
         {QStringLiteral("number_doc"), Variant(NumberDoc)}},
        [&](TFbQuery& q) { n = q.FieldValue(0).ToInt64(); });
    return n > 0;
}

void TImportRegister::AddJournalLine(int64_t IdImportInvoices, const QString& Comments)
{
    Run(QStringLiteral("insert into import_invoices_save_journal (id_import_invoices,comments) values "
                       "(:id_import_invoices,:comments)"),
        {{QStringLiteral("id_import_invoices"), IdImportInvoices ? Variant(IdImportInvoices) : Variant::Null()},
         {QStringLiteral("comments"), Variant(Comments)}},
        {});
}

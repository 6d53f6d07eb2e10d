/*
 * Applies one request's mark changes to a stored invoice, incoming or outgoing, with the same code
 * for both kinds. The table names come from a TInvoiceMarksTables. Deletes run first, then the
 * marks still in the database are read into one index per row and one for the whole invoice, and
 * each new mark is compared with both before it is inserted. Everything runs in the caller's
 * transaction, and a refusal leaves by exception with earlier steps still pending there.
 */
#include "marking/marks/InvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

#include <QHash>

// The names are pasted into the statements, because SQL parameters can carry values but not
// identifiers.
const TInvoiceMarksTables kInInvoiceMarks{"in_invoices_rows", "id_in_invoices", "in_invoices_marks", "id_in_invoices_rows"};
const TInvoiceMarksTables kOutInvoiceMarks{"out_invoices_rows", "id_out_invoices", "out_invoices_marks", "id_out_invoices_rows"};

void WriteInvoiceMarks(TFbTransaction* TR, const TInvoiceMarksTables& T, int64_t ID, const QList<int64_t>& Deleted,
                       const QList<TInvoiceRowMarks>& Rows, const TInvoiceMarkStep& Insert, const TInvoiceMarkStep& Check)
{
    TFbDatabase* db = TR->DefaultDatabase();
    const Variant doc(ID);
    const QString rows = QString::fromLatin1(T.Rows), rowsLink = QString::fromLatin1(T.RowsLink),
                  marks = QString::fromLatin1(T.Marks), marksLink = QString::fromLatin1(T.MarksLink);
    // The exists clause ties the mark to this invoice, so the ID of a mark in another invoice
    // deletes nothing and raises no error.
    const QString ownMark = QStringLiteral("delete from %1 m where m.id = :mark and exists (select 1 from %2 r "
                                           "where r.id = m.%3 and r.%4 = :id)")
                                .arg(marks, rows, marksLink, rowsLink);
    for (int64_t mark : Deleted)
        LkExec(db, TR, ownMark, {{QStringLiteral("mark"), Variant(mark)}, {QStringLiteral("id"), doc}});
    if (Rows.isEmpty()) return;
    // The marks the invoice keeps: by row, and all of them.
    QHash<int64_t, TMarkIndex> byRow;
    TMarkIndex invoice;
    // Read after the deletes and in the same transaction, so a code removed by this request can be
    // added again by it, even to another row.
    for (const TLkRow& m : LkRows(db, TR,
                                  QStringLiteral("select m.%1 as row_id, m.barcode, m.sgtin, m.boxnumber from %2 m "
                                                 "join %3 r on r.id = m.%1 where r.%4 = :id")
                                      .arg(marksLink, marks, rows, rowsLink),
                                  {{QStringLiteral("id"), doc}})) {
        auto text = [&m](const char* F) {
            const Variant v = m[QString::fromLatin1(F)];
            return v.IsEmptyOrNull() ? QString() : v.ToString();
        };
        byRow[LkInt64(m["row_id"])].Add(text("barcode"), text("sgtin"), text("boxnumber"));
        invoice.Add(text("barcode"), text("sgtin"), text("boxnumber"));
    }
    const QString rowOfInvoice = QStringLiteral("select count(*) from %1 where id = :row and %2 = :id").arg(rows, rowsLink);
    for (const TInvoiceRowMarks& r : Rows) {
        if (r.Row <= 0 ||
            LkInt64(LkValue(db, TR, rowOfInvoice, {{QStringLiteral("row"), Variant(r.Row)}, {QStringLiteral("id"), doc}})) == 0)
            throw Exception(QStringLiteral("Неверно указан ID строки документа"));
        // The operator creates an empty index for a row that has no marks yet.
        TMarkIndex& list = byRow[r.Row];
        for (const TAddedMark& m : r.Added) {
            if (Check)
                Check(r.Row, m);
            // The whole invoice is asked after the row: a code the row holds is named as the row's.
            const QString twice = DuplicateMarkWarning(list, invoice, m.Barcode, m.Sgtin, m.BoxNumber);
            if (!twice.isEmpty())
                throw Exception(twice);
            Insert(r.Row, m);
            // Both indexes grow with each insert, so a code given twice in one request is refused
            // the second time, in the same row or in another.
            list.Add(m.Barcode, m.Sgtin, m.BoxNumber);
            invoice.Add(m.Barcode, m.Sgtin, m.BoxNumber);
        }
    }
}

int64_t InsertInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, const char* SQL, int64_t Row,
                          const TAddedMark& M, const std::vector<Variant>& Extra)
{
    if (!Stmt) {
        Stmt = std::make_unique<TFbQuery>(nullptr, TR);
        Stmt->SetSQL(QString::fromLatin1(SQL));
        Stmt->Prepare();
    }
    TFbQuery& q = *Stmt;
    auto textOrNull = [](const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); };
    q.SetParam(0, Variant(Row));
    q.SetParam(1, textOrNull(M.Barcode));
    q.SetParam(2, textOrNull(M.Sgtin));
    q.SetParam(3, textOrNull(M.BoxNumber));
    // Positions 0 to 3 are fixed, so two extra values take positions 4 and 5.
    for (size_t i = 0; i < Extra.size(); ++i)
        q.SetParam(int(4 + i), Extra[i]);
    q.ExecQuery();
    int64_t id = 0;
    // The result is 0 when the statement returns no row.
    if (q.FieldCount() > 0 && q.Open() && !q.Eof()) id = q.FieldValue(0).ToInt64();
    q.Close();
    return id;
}

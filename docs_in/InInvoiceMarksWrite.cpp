#include "docs_in/InInvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

#include <QHash>
#include <exception>

namespace {
Variant textOrNull(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }
}  // namespace

bool LockStoredInInvoice(TFbTransaction* TR, int64_t ID)
{
    try {
        return !LkRows(TR->DefaultDatabase(), TR, QStringLiteral("select id from in_invoices where id = :id with lock"),
                       {{QStringLiteral("id"), Variant(ID)}})
                    .empty();
    } catch (const std::exception&) {
        throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(ID) +
                        QStringLiteral(" заблокирован другим пользователем!\r\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
    }
}

int64_t InsertInInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, int64_t Row, const TAddedMark& M,
                            const Variant& SentType)
{
    if (!Stmt) {
        Stmt = std::make_unique<TFbQuery>(nullptr, TR);
        Stmt->SetSQL(QStringLiteral("insert into in_invoices_marks(id_in_invoices_rows,barcode,sgtin,boxnumber,sent_type) "
                                    "values (?,?,?,?,?) returning(id)"));
        Stmt->Prepare();
    }
    TFbQuery& q = *Stmt;
    q.SetParam(0, Variant(Row));
    q.SetParam(1, textOrNull(M.Barcode));
    q.SetParam(2, textOrNull(M.Sgtin));
    q.SetParam(3, textOrNull(M.BoxNumber));
    q.SetParam(4, SentType);
    q.ExecQuery();
    int64_t id = 0;
    if (q.FieldCount() > 0 && q.Open() && !q.Eof()) id = q.FieldValue(0).ToInt64();
    q.Close();
    return id;
}

void WriteInInvoiceMarks(TFbTransaction* TR, int64_t ID, const QList<int64_t>& Deleted, const QList<TInInvoiceRowMarks>& Rows)
{
    TFbDatabase* db = TR->DefaultDatabase();
    const Variant doc(ID);
    for (int64_t mark : Deleted)
        LkExec(db, TR,
               QStringLiteral("delete from in_invoices_marks m where m.id = :mark and exists (select 1 from in_invoices_rows r "
                              "where r.id = m.id_in_invoices_rows and r.id_in_invoices = :id)"),
               {{QStringLiteral("mark"), Variant(mark)}, {QStringLiteral("id"), doc}});
    if (Rows.isEmpty()) return;
    // The marks the invoice keeps: by row, and all of them.
    QHash<int64_t, TMarkIndex> byRow;
    TMarkIndex invoice;
    for (const TLkRow& m : LkRows(db, TR,
                                  QStringLiteral("select m.id_in_invoices_rows, m.barcode, m.sgtin, m.boxnumber from "
                                                 "in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                                                 "where r.id_in_invoices = :id"),
                                  {{QStringLiteral("id"), doc}})) {
        auto text = [&m](const char* F) {
            const Variant v = m[QString::fromLatin1(F)];
            return v.IsEmptyOrNull() ? QString() : v.ToString();
        };
        byRow[LkInt64(m["id_in_invoices_rows"])].Add(text("barcode"), text("sgtin"), text("boxnumber"));
        invoice.Add(text("barcode"), text("sgtin"), text("boxnumber"));
    }
    const QString rowOfInvoice = QStringLiteral("select count(*) from in_invoices_rows where id = :row and id_in_invoices = :id");
    std::unique_ptr<TFbQuery> insert;
    for (const TInInvoiceRowMarks& r : Rows) {
        if (r.Row <= 0 ||
            LkInt64(LkValue(db, TR, rowOfInvoice, {{QStringLiteral("row"), Variant(r.Row)}, {QStringLiteral("id"), doc}})) == 0)
            throw Exception(QStringLiteral("Неверно указан ID строки документа"));
        TMarkIndex& list = byRow[r.Row];
        for (const TAddedMark& m : r.Added) {
            // The whole invoice is asked after the row: a code the row holds is named as the row's.
            const QString twice = DuplicateMarkWarning(list, invoice, m.Barcode, m.Sgtin, m.BoxNumber);
            if (!twice.isEmpty())
                throw Exception(twice);
            InsertInInvoiceMark(insert, TR, r.Row, m, Variant::Null());
            list.Add(m.Barcode, m.Sgtin, m.BoxNumber);
            invoice.Add(m.Barcode, m.Sgtin, m.BoxNumber);
        }
    }
}

#include "docs_in/InInvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"

#include <exception>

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
    return InsertInvoiceMark(Stmt, TR,
                             "insert into in_invoices_marks(id_in_invoices_rows,barcode,sgtin,boxnumber,sent_type) "
                             "values (?,?,?,?,?) returning(id)",
                             Row, M, {SentType});
}

void WriteInInvoiceMarks(TFbTransaction* TR, int64_t ID, const QList<int64_t>& Deleted, const QList<TInvoiceRowMarks>& Rows)
{
    std::unique_ptr<TFbQuery> insert;
    WriteInvoiceMarks(TR, kInInvoiceMarks, ID, Deleted, Rows,
                      [&](int64_t Row, const TAddedMark& M) { InsertInInvoiceMark(insert, TR, Row, M, Variant::Null()); });
}

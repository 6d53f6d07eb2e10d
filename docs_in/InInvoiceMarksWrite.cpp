/*
 * Locks a stored incoming invoice and writes its marks, passing the table's own insert statement
 * to the shared WriteInvoiceMarks.
 */
#include "docs_in/InInvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "datamodule/DocStamp.h"
#include "db/FbClient.h"

#include <exception>

bool LockStoredInInvoice(TFbTransaction* TR, int64_t ID, TDocStamp* Stamp)
{
    // Any standard exception from the locking read becomes this refusal; a missing invoice raises
    // nothing and returns false.
    try {
        const TDocStamp s = ReadDocStamp(TR, QStringLiteral("in_invoices"), ID, true);
        if (Stamp) *Stamp = s;
        return s.Found;
    } catch (const std::exception&) {
        throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(ID) +
                        QStringLiteral(" заблокирован другим пользователем!\r\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
    }
}

int64_t InsertInInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, int64_t Row, const TAddedMark& M,
                            const Variant& SentType)
{
    // The placeholders follow the column order: the row, three values of the mark, then SentType.
    return InsertInvoiceMark(Stmt, TR,
                             "insert into in_invoices_marks(id_in_invoices_rows,barcode,sgtin,boxnumber,sent_type) "
                             "values (?,?,?,?,?) returning(id)",
                             Row, M, {SentType});
}

void WriteInInvoiceMarks(TFbTransaction* TR, int64_t ID, const QList<int64_t>& Deleted, const QList<TInvoiceRowMarks>& Rows)
{
    // Starts empty and is shared by all calls of the lambda, so the statement is prepared once for
    // the whole write.
    std::unique_ptr<TFbQuery> insert;
    WriteInvoiceMarks(TR, kInInvoiceMarks, ID, Deleted, Rows,
                      [&](int64_t Row, const TAddedMark& M) { InsertInInvoiceMark(insert, TR, Row, M, Variant::Null()); });
}

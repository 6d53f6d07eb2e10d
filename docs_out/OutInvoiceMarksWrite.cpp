/*
 * Changes the marks of a stored invoice inside the caller's transaction, which is neither
 * committed nor rolled back here. The caller first takes the header lock, then
 * WriteOutInvoiceMarks checks right, date and reason before it hands the rows to the shared
 * WriteInvoiceMarks. That routine gets two callbacks from here, the insert of a mark and the
 * optional look-up in the batch. Refusals leave as exceptions, except the date rule, which returns
 * its text.
 */
#include "docs_out/OutInvoiceMarksWrite.h"

#include "core/Exceptions.h"
#include "datamodule/DocDateRules.h"
#include "datamodule/DocReasons.h"
#include "datamodule/DocStamp.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Marks.h"
#include "db/FbClient.h"
#include "settings/MyDBIniFile.h"

#include <exception>

bool LockStoredOutInvoice(TFbTransaction* TR, int64_t ID, TDocStamp* Stamp)
{
    TDocStamp s;
    try {
        s = ReadDocStamp(TR, QStringLiteral("out_invoices"), ID, true);
    } catch (const std::exception&) {
        throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(ID) +
                        QStringLiteral(" заблокирован другим пользователем!\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
    }
    // Stamp is overwritten even when no such invoice exists, so the result, not the stamp, tells
    // whether the header was found.
    if (Stamp) *Stamp = s;
    return s.Found;
}

QString OutInvoiceOldDateRefusal(TDateTime DateDoc, bool Stored, const TOutInvoiceWriter& W)
{
    if (W.IsAdmin) return QString();
    const TDateTime today = W.Today != 0 ? W.Today : Date();
    TDocDateRules rules(W.Ini, [] { return false; }, today);
    // Only a stored document is held to today's date, and DateOf drops the time of day.
    // Yesterday's stored invoice is refused without the right, while a new one with the same date
    // meets just the two limits below.
    const bool oldDate = Stored && DateOf(DateDoc) != DateOf(today) && W.HasRight &&
                         !W.HasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:OLD_DATE"));
    if (oldDate || !rules.CheckMinDateDocsEdit(false, DateDoc) || !rules.CheckMinDateSeeDoc(DateDoc))
        return QStringLiteral("Ограничение доступа к старым документам");
    return QString();
}

int64_t InsertOutInvoiceMark(std::unique_ptr<TFbQuery>& Stmt, TFbTransaction* TR, int64_t Row, const TAddedMark& M,
                             int SentType, const Variant& Quantity, const Variant& QuantityDnmr)
{
    // The braced values fill the last three placeholders, so they must keep the column order
    // sent_type, quantity, quantity_dnmr.
    return InsertInvoiceMark(Stmt, TR,
                             "insert into out_invoices_marks(id_out_invoices_rows,barcode,sgtin,boxnumber,sent_type,quantity,"
                             "quantity_dnmr) values (?,?,?,?,?,?,?) returning(id)",
                             Row, M, {SentType == 0 ? Variant::Null() : Variant(SentType), Quantity, QuantityDnmr});
}

void WriteOutInvoiceMarks(TFbTransaction* TR, int64_t ID, const TOutInvoiceWriter& W, const QList<int64_t>& Deleted,
                          const QList<TInvoiceRowMarks>& Rows)
{
    TFbDatabase* db = TR->DefaultDatabase();
    const auto header = LkRows(db, TR, QStringLiteral("select date_doc, id_doc_reasons from out_invoices where id = :id"),
                               {{QStringLiteral("id"), Variant(ID)}});
    if (header.empty())
        throw Exception(QStringLiteral("Данный документ с ID = ") + QString::number(ID) +
                        QStringLiteral(" не найден в базе!\rВозможно, он был кем-то удален только что.\rСохранение невозможно"));
    // The window's checks of the document, in its order.
    if (W.HasRight && !W.HasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT")))
        throw Exception(QStringLiteral("У данного пользователя нет доступа к данной операции"));
    const Variant date = header.front()["date_doc"];
    // An empty date goes in as 0, which differs from today, so such an invoice counts as an old
    // one.
    if (const QString old = OutInvoiceOldDateRefusal(date.IsEmptyOrNull() ? 0 : date.ToDateTime(), true, W); !old.isEmpty())
        throw Exception(old);
    const int64_t reason = LkInt64(header.front()["id_doc_reasons"]);
    bool adds = false;
    for (const TInvoiceRowMarks& r : Rows) adds = adds || !r.Added.isEmpty();
    // The reason is checked only when some row adds a mark; a request that just deletes marks
    // passes under a forbidden reason too.
    if (adds && reason != 0 && TDocReasons(db, W.Ini, TR).MDLPDocReasonOutIsDisabled(reason))
        throw Exception(QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с марками, сохранение невозможно!"));
    // The mark list's look-up of a new mark in the batch the row writes off,
    // when the shop asks it (before its other checks); its questions are the
    // request's to answer, and it has added the mark.
    TInvoiceMarkStep lookUp;
    if (W.Ini && W.Ini->MDLPNeedCheckMarksOutInvoices())
        lookUp = [TR, db, &W](int64_t Row, const TAddedMark& M) {
            TMarkStatusRequest r;
            // Code and MarkType must follow the same precedence: with both Sgtin and BoxNumber
            // filled, the Sgtin is sought as mtSGTIN.
            r.Code = !M.Sgtin.isEmpty() ? M.Sgtin : !M.BoxNumber.isEmpty() ? M.BoxNumber : M.Barcode;
            r.MarkType = !M.Sgtin.isEmpty() ? mtSGTIN : !M.BoxNumber.isEmpty() ? mtSSCC : mtMark;
            // The look-up needs the incoming row the goods came from, not the key of the outgoing
            // row.
            r.RowID = LkInt64(LkValue(db, TR, QStringLiteral("select id_in_invoices_rows from out_invoices_rows where id = :row"),
                                      {{QStringLiteral("row"), Variant(Row)}}));
            if (TMarks(db, W.Ini, nullptr, TR).MarkStatusDirect(r).Status == mrsNotFound)
                throw Exception(QStringLiteral("Не найдена марка в данной карточке. Отгрузка невозможна!"));
        };
    // Declared outside the callback so that one prepared statement serves every mark of the call.
    std::unique_ptr<TFbQuery> insert;
    WriteInvoiceMarks(
        TR, kOutInvoiceMarks, ID, Deleted, Rows,
        [&](int64_t Row, const TAddedMark& M) { InsertOutInvoiceMark(insert, TR, Row, M, 0, Variant::Null(), Variant::Null()); },
        lookUp);
}

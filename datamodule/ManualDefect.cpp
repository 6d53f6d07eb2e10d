/*
 * Checks the goods, asks the user for quantity and comment through the dialog hook, then inserts
 * one record into the shortage list. The select and the insert each run in a transaction of their
 * own, so none of these stays open while the dialog waits for the user.
 */
#include "datamodule/ManualDefect.h"

#include "core/Exceptions.h"
#include "core/Rational.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/LookupSql.h"

bool AddToManualDefect(TFbDatabase* DB, int64_t StorageID, int64_t GoodsID)
{
    if (GoodsID == 0)
        throw Exception(QStringLiteral("Не указан код товара"));
    const auto rows = LkRows(DB, nullptr, QStringLiteral("select id, name, code, isdisabled from goods where id = :id"),
                             {{QStringLiteral("id"), GoodsID}}, 1);
    if (rows.empty()) {
        DmShowWarning(QStringLiteral("Не найден товар с кодом: ") + QString::number(GoodsID));
        return false;
    }
    if (LkInt64(rows[0][QStringLiteral("ISDISABLED")]) != 0) {
        DmShowWarning(QStringLiteral("Товар отключен, выбор в дефектуру невозможен"));
        return false;
    }
    // The dialog is fetched after the goods checks, so their warnings appear even where no dialog
    // is set. Unlike the warning hook, this one has no fallback, and its absence raises an error.
    const auto ask = DefectAskHandler();
    if (!ask)
        throw Exception(QStringLiteral("Не задан диалог ввода количества"));
    TDefectAskRequest req;
    req.GoodsID = GoodsID;
    req.GoodsName = LkStr(rows[0][QStringLiteral("NAME")]);
    req.GoodsCode = LkStr(rows[0][QStringLiteral("CODE")]);
    req.StorageID = StorageID;
    TDefectAskAnswer answer;
    // Cancelling leaves before anything is written.
    if (!ask(req, answer))
        return false;
    // The table keeps the quantity as a fraction in two whole-number columns, so the entered
    // number is split into numerator and denominator.
    const TRational q(answer.Quantity);
    try {
        // Storage 0 and an empty comment are stored as NULL.
        LkExec(DB, nullptr,
               QStringLiteral("insert into defecture_manual(id_goods, id_storage, quantity, quantity_dnmr, comments) "
                              "values (:id_goods, :id_storage, :quantity, :quantity_dnmr, :comments)"),
               {{QStringLiteral("id_goods"), GoodsID},
                {QStringLiteral("id_storage"), LkIdOrNull(StorageID)},
                {QStringLiteral("quantity"), Variant(int64_t(q.Numerator))},
                {QStringLiteral("quantity_dnmr"), int(q.Denominator)},
                {QStringLiteral("comments"), answer.Comment.isEmpty() ? Variant::Null() : Variant(answer.Comment)}});
    } catch (const Exception& e) {
        // The database's own message is kept after the line break, so the cause stays visible to
        // the user.
        throw Exception(QStringLiteral("Ошибка при вставке товара в ручную дефектуру\r\n") + e.Message());
    }
    return true;
}

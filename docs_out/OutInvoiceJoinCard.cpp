// Moving a row of the outgoing invoice onto another batch of its goods
// ("Перераспределение карточек"): the whole row, or the part the batch can
// still give in a copy of the row.
#include "docs_out/OutInvoiceDocument.h"

#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "settings/MyDBIniFile.h"

#include <vector>
#include "docs_out/DocsOutHelpers.h"

namespace {
void setRowQuantity(TDataSet& DS, const TRational& Q)
{
    DS.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(Q.Numerator);
    DS.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(Q.Denominator == 0 ? 1 : Q.Denominator);
}
}  // namespace

bool TOutInvoiceDocument::JoinOtherCard(int64_t Batch, const TRational& BatchBalance, int64_t BatchOutRow, bool NoMoreThanBalance)
{
    MSGResult.clear();
    if (!TaThis.Active()) {
        MSGResult = QStringLiteral("Таблица не открыта");
        return false;
    }
    if (TaThis.IsEmpty() || Batch == 0) {
        MSGResult = QStringLiteral("Таблица пуста");
        return false;
    }
    if (!hasRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))) {
        MSGResult = QStringLiteral("Нельзя редактировать состав документа данному пользователю");
        return false;
    }
    TaThis.CheckBrowseMode();
    const int64_t rowKey = tf(QStringLiteral("ID"))->AsLargeInt();
    if (BatchOutRow != 0 && BatchOutRow == rowKey) {
        MSGResult = QStringLiteral("Нельзя привязать к карточке, поступившей с этого же расхода");
        return false;
    }
    if (tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt() == Batch) {
        MSGResult = QStringLiteral("Уже связано с данной карточкой");
        return false;
    }
    const TVariantDynArray batch = m_dm->Statements().QueryValues(
        QStringLiteral("select r.id_goods, h.info_preq from in_invoices_rows r join in_invoices h on h.id = r.id_in_invoices "
                       "where r.id = :id"),
        {Variant(Batch)});
    if (batch.empty() || batch[0].IsEmptyOrNull()) {
        MSGResult = QStringLiteral("Не найдена строка прихода с ID=") + QString::number(Batch);
        return false;
    }
    const int64_t idPrimary = tf(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    // The batch must not be written off twice, nor join from another request (both warn themselves).
    if (!CheckCard(Batch, idPrimary, true) || !CheckInfoPreq(batch[1].ToString(), tf(QStringLiteral("NAME"))->AsString(), true))
        return false;

    const TRational need = TRational::Max(docsOutRowQuantity(TaThis), TRational(0));
    // What the batch can still give once this document is written: its
    // balance less the other rows that take it now, plus what the document
    // took from it when it was loaded shipped.
    TRational available = TRational::Max(BatchBalance, TRational(0)) - FQuantities.Get(TOutInvoiceQuantities::kBatch, Batch);
    if (m_activeDateShipping != 0) available = available + FQuantities.Get(TOutInvoiceQuantities::kBatchOld, Batch);
    available = TRational::Max(available, TRational(0));
    TRational part = need;
    if (NoMoreThanBalance && need > available) part = available;
    if (need > TRational(0) && part <= TRational(0)) {
        MSGResult = QStringLiteral("На выбранной карточке нет остатка");
        return false;
    }
    if (m_dm->Ini() && m_dm->Ini()->CannotMinusOstat() && part > available) {
        MSGResult = QStringLiteral("Запрещены отрицательные остатки!");
        return false;
    }

    ++m_guard;
    struct Guard {
        int& g;
        ~Guard() { --g; }
    } guard{m_guard};
    std::vector<Variant> values;
    values.reserve(size_t(TaThis.FieldCount()));
    for (int i = 0; i < TaThis.FieldCount(); ++i) values.push_back(TaThis.Fields(i)->Value());
    // The incoming reason and the finance source of the chosen batch, once the
    // row shows them: the quantity checks with the balance left as it is.
    auto batchRefusal = [&] { return quantityRefusal(part, part).trimmed(); };
    if (part == need) {
        TaThis.Edit();
        tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->SetAsLargeInt(Batch);
        tf(QStringLiteral("ID_CARDS"))->Clear();
        SetRecord();
        TaThis.Post();
        MSGResult = batchRefusal();
        if (!MSGResult.isEmpty()) {
            TaThis.Edit();
            for (int i = 0; i < TaThis.FieldCount(); ++i) TaThis.Fields(i)->SetValue(values[size_t(i)]);
            TaThis.Post();
            return false;
        }
        rowChanged(true);
        return true;
    }
    // A part moves: a copy of the row (without its marks and its stored key)
    // takes the part from the chosen batch, the row keeps the rest on its own.
    TaThis.Append();
    for (int i = 0; i < TaThis.FieldCount(); ++i) TaThis.Fields(i)->SetValue(values[size_t(i)]);
    const int64_t copy = ++m_nextPrimary;
    tf(QStringLiteral("IDPRIMARY"))->SetAsLargeInt(copy);
    tf(QStringLiteral("ID"))->Clear();
    tf(QStringLiteral("MARKS_COUNT"))->SetAsInteger(0);
    tf(QStringLiteral("ID_IN_INVOICES_ROWS"))->SetAsLargeInt(Batch);
    tf(QStringLiteral("ID_CARDS"))->Clear();
    setRowQuantity(TaThis, part);
    SetRecord();
    TaThis.Post();
    MSGResult = batchRefusal();
    if (!MSGResult.isEmpty()) {
        TaThis.Delete();
        TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(idPrimary));
        return false;
    }
    if (TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(idPrimary))) {
        TaThis.Edit();
        setRowQuantity(TaThis, need - part);
        TaThis.Post();
        rowChanged(true);
    }
    TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(copy));
    rowChanged(true);
    return true;
}

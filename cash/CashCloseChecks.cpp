// The checks of the receipt's rows that only its closing makes.
#include "cash/CashModel.h"
#include "datamodule/GoodsGroups.h"
#include "settings/MyDBIniFile.h"

// One negative BALANCE_FUTURE is enough: the question is asked at the first such row and its
// answer settles the whole receipt. Null balances are skipped, and without dialogs a negative
// balance passes.
bool TCashModel::CheckOstat()
{
    if (!TaThis.Active())
        return true;
    TClientDataSet rows;
    rows.CloneCursor(&TaThis, false, true);
    TField* f = rows.FieldByName(QStringLiteral("BALANCE_FUTURE"));
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const Variant v = rows.ValueAt(r, f);
        if (!v.IsEmptyOrNull() && v.ToInt64() < 0)
            return !m_dialogs || m_dialogs->Confirm(QStringLiteral("Появятся отрицательные остатки! Вы хотите продолжить?"));
    }
    return true;
}

// Counts rows, not distinct goods: the same alcohol in two rows gives 2. A null or zero ID_GOODS
// is not counted, and without settings or database the result is 0.
int TCashModel::GoodsEgaisCnt(bool WithBeer)
{
    if (!TaThis.Active() || !m_ini || !m_db)
        return 0;
    TGoodsGroups groups(m_db, m_ini, readTr());
    TClientDataSet rows;
    rows.CloneCursor(&TaThis, false, true);
    TField* f = rows.FieldByName(QStringLiteral("ID_GOODS"));
    int n = 0;
    for (int r = 0; r < rows.RecordCount(); ++r) {
        const Variant v = rows.ValueAt(r, f);
        const int64_t goods = v.IsEmptyOrNull() ? 0 : v.ToInt64();
        if (goods != 0 && (groups.IDGOODSInFilterEGAIS(goods) || (WithBeer && groups.IDGOODSInFilterEGAISBEER(goods))))
            ++n;
    }
    return n;
}

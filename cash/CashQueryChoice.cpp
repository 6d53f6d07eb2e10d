/*
 * Loads the batches found for a code into m_rows, answers questions about them with the picker's
 * shared rules, and writes a chosen quantity back to the current row as a fraction. Load has to
 * come first: the Has methods and Choose work only on the rows it left.
 */
#include "cash/CashQueryChoice.h"

#include "goods/CardsQuery.h"
#include "goods/PickerRules.h"
#include "core/Rational.h"
#include "settings/MyDBIniFile.h"

void TCashQueryChoice::Load(int64_t Storage, int CodeType, const QString& Code)
{
    if (!m_ini) {
        GetCardsQueryLocal(&m_rows, Code, CodeType, nullptr, 0, false, 0, Storage, m_db);
        return;
    }
    TCardsQuerySettings s;
    s.Pow10AsDecimal = GetPow10AsDecimal();  // the workstation's, as read at start
    s.AnalogueCategory = m_ini->CashAnalogueGroupCategory();
    s.AnalogueOrder = m_ini->CashAnalogueOrder();
    s.UseContracts = m_ini->CashUseContracts();
    s.PrefixBarCodeGoods = m_ini->PrefixBarCodeGoods();
    GetCardsQueryLocal(&m_rows, Code, CodeType, nullptr, 0, false, 0, Storage, m_db, &s);
}

bool TCashQueryChoice::HasRecords() { return PickerHasRecords(m_rows); }
bool TCashQueryChoice::HasMultiRecords() { return PickerHasMultiRecords(m_rows); }
bool TCashQueryChoice::HasDivNum() { return PickerHasDivNum(m_rows); }

void SetChoiceQuantity(TDataSet& Rows, const TRational& Q)
{
    // A row the caller already has open stays open for further changes; otherwise it is opened and
    // posted here. A denominator of zero or less is stored as 1, so 3/0 becomes 3 and 1.
    const TDataSetState was = Rows.State();
    if (was != dsEdit && was != dsInsert)
        Rows.Edit();
    Rows.FieldByName(QStringLiteral("THQUANTITY"))->SetValue(Variant(Q.Numerator));
    Rows.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->SetValue(Variant(int(Q.Denominator <= 0 ? 1 : Q.Denominator)));
    if (was != dsEdit && was != dsInsert)
        Rows.Post();
}

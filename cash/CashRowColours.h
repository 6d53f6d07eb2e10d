#pragma once
// Which of the receipt grid's named colour rules a row takes, and the
// colours of a rejected-series kind. The window applies them through its
// grid's rules; each rule changes only the columns it was registered for.
#include "core/DateTime.h"
#include "goods/BadSeriaColors.h"
#include "settings/SettingsCatalog.h"

#include <QStringList>
#include <functional>

class TDataSet;
class TAppIniFile;

struct TCashRowColourEnv {
    TDateTime Today = 0;
    int ShelfLifeDays = 0;           // the expiry warning's day count
    bool FixedDiscountsNow = false;  // fixed discounts are active now
    // The incoming reason of the code is disabled.
    std::function<bool(const QString& Code)> ReasonDisabled;
};

// The rules of the current row before the per-cell ones, in the order they
// apply (a later one overwrites an earlier one's colours): ACTION_LAB,
// NEEDMARK, BALANCE_NEGATIVE or QUANTITY_BAD, SHELF_LIFE or SHELF_LIFE_DAYS,
// RECEPTED, FIXEDDISCOUNTS.
QStringList CashRowColourRules(TDataSet& Row, const TCashRowColourEnv& Env);
// The rules of the price limits and the disabled incoming reason, which come
// after the per-cell ones: MAXPERCENT (then DISABLED_DOC_REASONS_IN, and no
// more), else MAXPERCENT_REG, then DISABLED_DOC_REASONS_IN.
QStringList CashRowPriceRules(TDataSet& Row, const TCashRowColourEnv& Env);

// The row's cell takes its rejected-series colours: the setting is on, the
// row's TYPE_BS is above 0 and the cell is one of the series' columns.
bool CashCellShowsBadSeria(const QString& FieldName, int TypeBS, bool AutoShow);

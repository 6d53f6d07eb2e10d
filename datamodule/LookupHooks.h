#pragma once
// What the lookup services ask of windows that live in higher layers. The
// services work without them (plain fallbacks); the program sets them at
// start-up (datamodule/gui sets the dialogs of this folder, later windows
// replace them with their own).
#include "core/Currency.h"
#include "core/Variant.h"

#include <QString>
#include <functional>

// A warning message box (default: a warning alert).
using TDmMessageHandler = std::function<void(const QString& Msg)>;
void SetDmWarningHandler(TDmMessageHandler Handler);
void DmShowWarning(const QString& Msg);

// The quantity dialog of the manual shortage list: the goods' name and code,
// the storage; the user's quantity and comment. False when cancelled.
struct TDefectAskRequest {
    int64_t GoodsID = 0;
    QString GoodsName;
    QString GoodsCode;
    int64_t StorageID = 0;
};
struct TDefectAskAnswer {
    double Quantity = 1;
    QString Comment;
};
using TDefectAskHandler = std::function<bool(const TDefectAskRequest& Request, TDefectAskAnswer& Answer)>;
void SetDefectAskHandler(TDefectAskHandler Handler);
TDefectAskHandler DefectAskHandler();

// The organisations chooser.
enum TOrgType { atNone, atAllAgents, atStorage, atInOrg, atOutOrg, atAgent, atFinance, atCashClient, atChL, atParentOrg };
struct TSelectOrgRequest {
    TOrgType Kind = atOutOrg;
    QString CurrName;
    QString Caption;  // empty: "Поиск контрагента"
    QString CurrINN;
    int64_t CurrID = 0;
};
// Gives the chosen organisation's ID, 0 when cancelled.
using TSelectOrgHandler = std::function<int64_t(const TSelectOrgRequest& Request)>;
void SetSelectOrgHandler(TSelectOrgHandler Handler);
TSelectOrgHandler SelectOrgHandler();

// Runs a pricing script (compiled once while its name is unchanged) with the
// named input variables and gives its "Result" variable. Raises on a compile
// or run error. Set by the script engine's layer.
using TPriceScriptRunner =
    std::function<Variant(const QString& ScriptName, const std::vector<std::pair<QString, Variant>>& Vars)>;
void SetPriceScriptRunner(TPriceScriptRunner Runner);
TPriceScriptRunner PriceScriptRunner();

// After a document changed balances: the windows that show goods balances
// refresh them (the program sets the partner windows' deferred refresh).
void SetRefreshBalancesGoodsHandler(std::function<void()> Handler);
void RefreshBalancesGoodsAfterSave();

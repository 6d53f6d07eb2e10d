#pragma once
// The permissive mode of marked goods at the till: before a receipt with
// marks is sold, GIS MT (through the workstation's ESM module "ТС ПИОТ", the
// online check servers or the shop's offline module) tells for each mark
// whether it may be sold. The answers stay in the receipt rows (the register
// prints their requisites, the save keeps the raw lines) and are judged; the
// shared setting GISMT_CHECK_METHOD decides what a failure does.
#include "core/StringList.h"
#include "marking/GisMTCash.h"

#include <QStringList>
#include <functional>

class TCashModel;
class TClientDataSet;
class ICashDialogs;
class TGoodsGroups;
class TMyWait;
struct TCashPrintEnv;

// The services are asked through the GIS MT cash client of the marking
// library (exceptions, flags, error texts and the three checks live there).

// The program-wide switch of the permissive mode (on at start).
bool& GisMTPermissiveActive();
// "Разрешит.": a user with the right to switch the permissive mode turns it
// off, or on again while the check method is above 0; others are warned.
// True when the switch changed hands.
bool GisMTToggleActive(TCashModel& M);

// Judges the checked rows (only the row whose mark is OnlyBarcode, when
// given): false when a requisite the register needs is missing (told);
// ResultValue gets each failing row's name and its problems.
bool AnalizeMarkResults(TClientDataSet& Rows, TGoodsGroups* Groups, ICashDialogs* Dialogs, const QString& OnlyBarcode,
                        QString& ResultValue);

// The check of the receipt's unchecked marks (only the current row's with
// OnlyCurrentRecord): true when the receipt may go on. Errors of the services
// are never raised; they end as the method decides. The ESM module is asked
// through Env.QueryMarksESM when set, else at the workstation's ESMAddress;
// the online servers (with the storage's token) and the offline module when
// there is no ESM module, or it failed and the settings allow them. At most
// 100 marks go into one request; larger receipts are asked in parts.
// Wait: the closing's wait window (its second line names the step; its stop
// key ends the check as failed); without one the check opens its own when it
// asks a service.
bool CheckGisMTMarks(TCashModel& M, const TCashPrintEnv& Env, bool OnlyCurrentRecord, TMyWait* Wait = nullptr);

// The check of a mark just entered into the current row (Code as scanned),
// when "CheckMarksAfterSelect" is on: false when the check failed; the row
// whose mark that is then loses the mark when
// "CheckMarksAfterSelectDelOnError" is on (told "Марка не введена").
bool CheckMarksAfterSelect(TCashModel& M, const TCashPrintEnv& Env, const QString& Code);

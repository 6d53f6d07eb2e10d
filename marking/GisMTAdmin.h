#pragma once
// The logic of the administrators' GIS MT windows, without widgets: the lock
// arithmetic of the server list, the tokens of the token list and its
// editor, and the hand check of marks with its table of explained fields.
#include "core/DateTime.h"
#include "core/StringList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class TFbDatabase;

// ---- the server list's locks

// What the lock dialog shows for a host: ticked when locked; the whole hours
// and the minutes modulo 60 of a lock with an end.
struct TGisMTLockDialog {
    bool Locked = false;
    int Hours = 0, Minutes = 0;
};
TGisMTLockDialog GisMTLockDialogOf(TDateTime LockedDT, TDateTime LockedDTTo);
// The lock after the dialog: unticked without a period unlocks; ticked (or a
// host not locked yet) keeps the start, or starts now, and ends after the
// period (no period: no end); unticked with a period on a locked host
// unlocks. Both 0: unlocked.
void GisMTApplyLockDialog(const TGisMTLockDialog& Dialog, TDateTime Now, TDateTime& LockedDT, TDateTime& LockedDTTo);
// Whether "Снять все" unlocks the host: every lock, or only the till's own.
bool GisMTUnlockedByUnlockAll(bool AllLocks, TDateTime LockedDT, bool AutoLock);

// ---- tokens

// The token types of the editor's list, in order, and their captions.
QString GisMTTokenTypeOfItem(int Item);  // 0 "GISMT_TOKEN", else "GISMT_CASH"
int GisMTItemOfTokenType(const QString& Type);
QStringList GisMTTokenTypeCaptions();
// The token list's query, for one organisation when ID_ORGS is not 0.
QString GisMTTokensSQL(int64_t ID_ORGS);
// Saves a token row (ID 0: a new one); returns its id. Raises EGISMT
// "Необходимо указать токен" for an empty token and "Токен этого типа для
// организации уже есть" when the organisation (or the common row) has
// another row of that type.
int64_t GisMTSaveToken(TFbDatabase* DB, int64_t ID, const QString& Token, const QString& Type, int64_t ID_ORGS,
                       TDateTime Start, TDateTime End);
// Tests a token: "GISMT_CASH" by the list of check servers, others by
// "doc/list?pg=lp". The text of success; raises the failure.
QString GisMTTestToken(const QString& Type, const QString& Token);

// ---- the hand check of marks

// "true" "Да", "false" "Нет" (any case), anything else unchanged.
QString BoolToYesNoText(const QString& Text);

// One row of the explained answer; Comments null stays empty in the grid.
struct TGisMTMarkRow {
    QString NAME, NameText, FValue;
    std::optional<QString> Comments;
};
// The rows of every mark of a check's result list (the offline table when
// "Offline" is "1"), Now judging the expiry dates.
QList<TGisMTMarkRow> GisMTQueryMarkRows(const TStringList& Result, TDateTime Now);

// The methods of the hand check.
enum TGisMTCheckMethod { gcmOnline = 0, gcmOffline = 1, gcmESM = 2 };
struct TGisMTQueryMarkResult {
    QStringList Log;
    QList<TGisMTMarkRow> Rows;
    bool Ok = false;
};
// The whole check of the window: the marks of Text split at "|" after the
// characters of EncodeSymbols are escaped; its log and, when it succeeded,
// its rows.
TGisMTQueryMarkResult GisMTQueryMark(const QString& Text, const QString& EncodeSymbols, int Method, int64_t ID_ORG);

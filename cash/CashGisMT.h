#pragma once
// The permissive mode of marked goods at the till: before a receipt with
// marks is sold, the workstation's ESM module ("ТС ПИОТ") tells for each mark
// whether it may be sold. The answers stay in the receipt rows (the register
// prints their requisites, the save keeps the raw lines) and are judged; the
// shared setting GISMT_CHECK_METHOD decides what a failure does.
#include "core/Exceptions.h"
#include "core/StringList.h"

#include <QStringList>
#include <functional>

class TCashModel;
class TClientDataSet;
class ICashDialogs;
class TGoodsGroups;
class TMyWait;
struct TCashPrintEnv;

// A failure of the marking services: missing settings or an unexpected reply.
ORV_DECLARE_EXCEPTION(EGISMT, Exception, "GIS MT error")
// A failure of the transport: no reply, or a status other than 200 (Status,
// the reply text in ResultData).
class EGISMT_HARD : public EGISMT {
public:
    EGISMT_HARD(const QString& Message, int AStatus, const QString& AResultData)
        : EGISMT(Message), Status(AStatus), ResultData(AResultData) {}
    QString ClassName() const override { return QStringLiteral("EGISMT_HARD"); }
    Exception* Clone() const override { return new EGISMT_HARD(*this); }
    [[noreturn]] void Raise() const override { throw *this; }
    // The message with the status and the reply.
    QString FullMessage() const;
    int Status = 0;
    QString ResultData;
};

// The lenient reading of the services' flags: "", "0", "-", "FALSE", "НЕТ",
// "ЛОЖЬ", "NO", "NONE", "NULL" (trimmed, any case) are false.
bool GisMTAsBoolean(const QString& Value);

// The request body of the ESM check: each mark as Base64 of its UTF-8 text
// (a 27-character code reduced to its identification code first; a mark
// already in Base64 as it is), then the client's name, version, ID and the
// program's hash.
QByteArray GisMTESMRequest(const QStringList& Marks, const QString& ClientID, const QString& ProgramHash);
// Reads the ESM module's reply into Result: "ESM" = "1", the members of the
// first "codesResponse" object, "marks_count" and "mark<i>.<member>" of its
// codes; "Offline" = "1" when it was checked offline. Raises EGISMT for an
// unexpected reply.
void GisMTReadESMReply(const QString& Reply, TStringList& Result);
// The ESM check of the marks at Address (always HTTPS): Source gets the
// reply, Result its lines. Timeout in seconds.
void QueryMarkInfoESM(const QString& Address, const QStringList& Marks, QString& Source, TStringList& Result,
                      int Timeout = 10);
// The Russian text of a mark error code of the service.
QString GisMTErrorMessage(int Code);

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
// OnlyCurrentRecord): true when the receipt may go on. Errors of the service
// are never raised; they end as the method decides. The module is asked
// through Env.QueryMarksESM when set, else at the workstation's ESMAddress.
// Wait: the closing's wait window (its second line names the step; its stop
// key ends the check as failed), none without.
bool CheckGisMTMarks(TCashModel& M, const TCashPrintEnv& Env, bool OnlyCurrentRecord, TMyWait* Wait = nullptr);

#pragma once
// The MDLP and GIS MT actions of "Марки в приходных документах" without
// widgets: the checks and questions of a row as a pure function of the row,
// the action and the number of rows, and the runs over the rows that ask
// through an interface (the window's dialogs, or a test's answers) and send
// through the builders' interface (the MDLP and GIS MT clients, or fakes).
#include "core/DateTime.h"
#include "marking/marks/MarksActionChecks.h"
#include "marking/marks/MarksRunUI.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class TInMarksAction {
    Accept,            // 416, or 431 for a transfer (rows)
    AcceptInvoice,     // the same for the current row's invoice
    Confirm,           // 701 (rows)
    ConfirmInvoice,    // 701 (invoice)
    Refusal,           // 252 (rows)
    Reentry,           // 391 (rows)
    ReentryInvoice,    // 391 (invoice)
    Notify702,         // 702 (rows)
    Notify702Invoice,  // 702 (invoice)
    Unpack912,         // full disaggregation of an SSCC
    UnpackUITU,        // disaggregation of a GIS MT group code
};

// How the action was asked: with the operation date, with the owner check
// (416), with the receive type (702).
struct TInMarksVariant {
    bool AskDate = false;
    bool CheckOwner = false;
    bool AskType = false;
};

// What an action reads of a row of the list.
struct TInMarkRow {
    QString Key;
    int64_t IDMark = 0, IDInvoice = 0, IDDocReasons = 0, IDGoods = 0, IDStorage = 0, IDParentOrg = 0;
    QString SenderID, SenderStorageID, ReceiverID, ReceiverStorageID, SGTIN, BoxNumber, LastDocType;
    int IOStatus = 0;  // null reads as 0
    bool IsNarcotic = false, IsPrecursor = false;
    bool IsReturn = false, IsTransfer = false;  // the document reason's kind
    bool MdlpGoods = false;                      // the goods belong to an MDLP group
    QString GisMTGroup;                          // the goods' GIS MT group code, "" for none
};

// The decision for one row before anything is asked or sent.
struct TInMarkDecision {
    QString Error;          // a failed check: logged as a warning, the row skipped
    QStringList Questions;  // to confirm in order
    int Scheme = 0;         // 416, 431, 701, 252, 391, 702
    QString LogLine;        // the line logged before the builder
};

bool IsInvoiceScope(TInMarksAction A);

// The checks and questions of a row. RowsCount is the number of rows of the
// run (the status questions and the other-rows question need exactly one,
// scope rows); OtherOpenRows whether the list holds another row of the same
// invoice whose status is below 3.
TInMarkDecision DecideInMarkRow(TInMarksAction A, const TInMarkRow& R, int RowsCount, bool OtherOpenRows);


// The documents' side of the runs.
class IInMarksBuilders {
public:
    virtual ~IInMarksBuilders() = default;
    virtual QString Outcome416(int64_t ID, bool IsInvoiceID, int CheckOwner, int& BadOwnerC, TDateTime OperDT) = 0;
    virtual QString Outcome431(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome701In(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome252(int64_t ID, const QString& Reason, TDateTime OperDT) = 0;
    virtual QString Outcome391(int64_t ID, bool IsInvoiceID, const QString& WithdrawalReason, TDateTime OperDT) = 0;
    virtual QString Outcome702(int64_t ID, bool IsInvoiceID, int ReceiveType, TDateTime OperDT) = 0;
    virtual QString Unpack912(int64_t ID_ORG, const QString& SSCC, TDateTime OperDT) = 0;
    // GIS MT: the box's status (raises the answer's error message as a GIS MT error).
    virtual QString BoxStatus(int64_t ID_ORG, const QString& GroupCode, const QString& Box) = 0;
    virtual QString BoxDisaggregation(int64_t ID_ORG, const QString& GroupCode, const QString& Box) = 0;
    // The database setting "MDLP416CheckOwner" of section "mdlp".
    virtual int CheckOwnerSetting() = 0;
};

// The user's side of the runs: the common questions and the two of the
// incoming side.
class IInMarksRunUI : public IMarksRunUI {
public:
    // "Выбор варианта:" with the prompt of a non-return reason.
    virtual bool AskWithdrawalReason(QString& Value) = 0;
    // "Укажите параметры 702 схемы:": the type (1-based) and, with AskDate, the date.
    virtual bool Ask702(int& ReceiveType, TDateTime& OperDT, bool AskDate) = 0;
};

struct TInMarksRunResult {
    bool Refresh = false;  // ended without an error (and, scope invoice, not stopped)
    int Sent = 0;
    bool Failed = false;
};

// One run over the rows (scope invoice: the first row stands for its
// invoice). OtherOpenRows answers the other-rows question's condition.
TInMarksRunResult RunInMarksAction(TInMarksAction A, const TInMarksVariant& V, const std::vector<TInMarkRow>& Rows,
                                   const std::function<bool(const TInMarkRow&)>& OtherOpenRows, IInMarksBuilders& B, IInMarksRunUI& UI);

// The rows the two unpacking actions take: without a selection the current
// row when its goods belong to the group, with one every selected row of the
// group that is a box without an SGTIN.
std::vector<TInMarkRow> InMarksUnpackRows(bool Gismt, bool HasSelection, const std::vector<TInMarkRow>& Rows);

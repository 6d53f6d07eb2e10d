#pragma once
// The MDLP actions of "Марки в расходных документах" without widgets: the
// checks and questions of a row as a pure function of the row, the action
// and the number of rows; the runs over the rows that ask through the user's
// interface and send through the builders' interface (the MDLP client, or
// fakes); the withdrawal's documents per place of shipment; the questions of
// the hand change of the acceptance type.
#include "core/DateTime.h"
#include "core/Variant.h"
#include "marking/marks/MarksActionChecks.h"
#include "marking/marks/MarksRunUI.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class TOutMarksAction {
    AcceptInvoice,      // 415, or 441 to an unregistered place (the current row's invoice)
    Accept,             // the same per chosen row
    Accept417Invoice,   // 417 (invoice)
    Accept417Selected,  // 417 (rows)
    ConfirmInvoice,     // 701 (invoice)
    ConfirmSelected,    // 701 (rows)
    Refusal,            // 251 (rows)
};

// What an action reads of a row of the list.
struct TOutMarkRow {
    QString Key;
    int64_t IDMark = 0, IDInvoice = 0, IDDocReasons = 0, IDParentOrg = 0;
    QString SenderID, SenderStorageID, ReceiverID, ReceiverStorageID, SGTIN, BoxNumber;
    bool ReceiverNotReg = false;  // the receiver's place is not registered in MDLP
    int IOStatus = 0;             // null reads as 0
    bool IsReturn = false, IsReturnOrTransfer = false;  // the document reason's kind
};

// The decision for one row before anything is asked or sent.
struct TOutMarkDecision {
    QString Error;           // a failed check, logged as a warning
    bool ErrorSkips = false; // the run goes on with the next row (else the loop or the action ends)
    QStringList Questions;   // to confirm in order; a refusal ends the loop or the action
    QString LateError;       // a check made after the questions and the date
    int Scheme = 0;          // 415, 441, 417, 701, 251
    QString LogLine;         // logged before the builder
    QString WaitText;        // the wait window of an action on the invoice
    bool Created = true;     // "Документ создан: " and the alert after the builder
    bool PollStop = false;   // the wait window's stop ends the loop after this row
    bool Step = false;       // the progress bar advances after this row
};

bool IsInvoiceScope(TOutMarksAction A);

// The checks and questions of a row. RowsCount is the number of chosen rows
// (the questions of the per-row confirmation need exactly one); OtherOpenRows
// whether the list holds another row of the same invoice without a reply.
TOutMarkDecision DecideOutMarkRow(TOutMarksAction A, const TOutMarkRow& R, int RowsCount, bool OtherOpenRows);


// The documents' side of the runs (each builder signs, sends, records the
// marks' exchange and returns the MDLP document id).
class IOutMarksBuilders {
public:
    virtual ~IOutMarksBuilders() = default;
    virtual QString Outcome415(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome441(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome417(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome701Out(int64_t ID, bool IsInvoiceID, TDateTime OperDT) = 0;
    virtual QString Outcome251(int64_t ID, const QString& Reason, TDateTime OperDT) = 0;
    virtual QString Send552(int64_t ID_ORG, const QStringList& ArrSGTIN, const QStringList& ArrSSCC, const QList<int64_t>& ArrMarks,
                            TDateTime DateDoc, const QString& NumberDoc, const QString& WithdrawalType, const QString& SenderStorageID,
                            TDateTime OperDT) = 0;
};

struct TOutMarksRunResult {
    bool Refresh = false;  // the list is to be read again
    int Sent = 0;
    bool Failed = false;
};

// One run over the chosen rows (scope invoice: the first row stands for its
// invoice); AskDate for the "DT" variants.
TOutMarksRunResult RunOutMarksAction(TOutMarksAction A, bool AskDate, const std::vector<TOutMarkRow>& Rows,
                                     const std::function<bool(const TOutMarkRow&)>& OtherOpenRows, IOutMarksBuilders& B, IMarksRunUI& UI);

// ---- the withdrawal (552): one document per place of shipment

struct TOut552Doc {
    QString Place;       // the sender's place of activity
    int64_t Org = 0;     // the head organisation of the first row of the place that has one
    QStringList SGTIN, SSCC;
    QList<int64_t> Marks;
};

// The documents of the chosen rows: the places in ascending order, rows
// without a place or without a code left out.
std::vector<TOut552Doc> OutMarks552Docs(const std::vector<TOutMarkRow>& Rows);

struct TOut552Result {
    QStringList Documents;  // the ids sent, in order
    QString Error;          // the message that ended the run
};

// Sends the documents at the time Now (the number "ddmmyy_hhnnss" of it).
TOut552Result RunOutMarks552(const std::vector<TOutMarkRow>& Rows, const QString& WithdrawalType, TDateTime Now, IOutMarksBuilders& B,
                             IMarksRunUI& UI);

// ---- the hand change of the acceptance type

// The questions for the row's exchange status and acceptance type (null: none).
QStringList OutMarksChangeAcceptQuestions(int IOStatus, const Variant& SentType);

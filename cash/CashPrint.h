#pragma once
// Printing a receipt on the register: one fiscal receipt per group of rows
// sharing a document reason and a tax type, with the card payment through the
// card-terminal script. What was paid and printed is kept in a state file
// beside the receipt's session file, written before and after every card and
// register call, so a crash never charges a customer twice.
#include "cash/CashRegister.h"
#include "core/Currency.h"
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class TStringList;

class TCashModel;

// One group printed by the register, with the register's seven answers.
struct TCashPrintedGroup {
    int64_t Reason = 0;
    int TaxType = 0;
    Currency Summ;
    TCashNumbers Answers;
};

// The durable state of a receipt window's printing ("<name>_cashstate").
struct TCashPrintState {
    QString FileName;
    QString PendingCheque;   // a bank cheque paid but not yet printed on the register
    Currency PendingSum;     // the group total it was paid for
    int PrintingGroup = -1;  // the group being printed now, -1 between printings
    // The register's numbers just before that group was sent (serial number
    // empty when it gave none): a restart compares them with its numbers then.
    TCashNumbers Before;
    std::vector<TCashPrintedGroup> Printed;  // groups of the current printing
    // The documents' IDs taken before the print, by document reason: after a
    // crash they tell whether the printed receipt was committed.
    std::map<int64_t, int64_t> Documents;
    // The EGAIS cheque of the printed receipt (its sign empty when none).
    QString EgaisSign, EgaisURL, EgaisChequeData;
    bool HasPendingCheque() const { return !PendingCheque.isEmpty(); }
    void Load();
    // Written to a temporary file and renamed over the old one.
    void Save() const;
};
// The state of the model's receipt window, read from its file on first use.
TCashPrintState& CashPrintState(const TCashModel& M);
// Forgets the state kept in memory (the file stays): a restart does the same.
void ForgetCashPrintStates();

// The confirmation of a pending bank cheque (TConfirmCreditCardChequeStringForm):
// 101 print it and go on, 102 skip it and go on, 103 charge again and go on,
// 104 print it and stop, anything else stop. SumChanged: only 103, 104 and
// stop are allowed.
using TConfirmChequeFn = std::function<int(const QString& Cheque, bool SumChanged)>;

struct TCashPrintEnv {
    bool IsReturn = false;
    TCashUser User;
    TConfirmChequeFn ConfirmCheque;            // none: stop
    std::function<void(unsigned Ms)> Delay;    // none: DelayWithMessages
    TCashLog Log;                              // none: "savecashlog.log"
    // Closing a receipt paid short. "Укажите параметры деления чека:" with
    // the payments that may take the rest: 100 cash, 101 card, 102 non-cash,
    // anything else cancels (none set: cancelled).
    std::function<int(bool Nal, bool Kredit, bool Beznal)> ChooseDivide;
    // A certificate paid short: the customer pays the rest (client locked
    // when not 0); the payment record made, 0 when cancelled (none set: cancelled).
    std::function<int64_t(int64_t ClientID, Currency Rest)> PayRest;
    // The automatic messages of the receipt's goods: 0 none, 1 or 12 go on,
    // anything else stops the closing (none set: no messages).
    std::function<int()> ShowCashMessages;
    // Told at the named steps of a closing: "before-print", "after-print",
    // "in-transaction" (the documents written, not committed) and
    // "after-commit". The crash tests end the program there.
    std::function<void(const char* Point)> Checkpoint;
    // The ESM check of marks (tests); none: the workstation's ESM module.
    std::function<void(const QStringList& Marks, QString& Source, TStringList& Result)> QueryMarksESM;
};

struct TCashPrintResult {
    bool Result = false;  // a receipt was printed and nothing failed afterwards
    std::vector<TCashPrintedGroup> Printed;
};

TCashPrintResult PrintCash(TCashModel& M, const TCashPrintEnv& Env);

// The register's seven answers as kept in the state files.
QJsonObject CashNumbersToJson(const TCashNumbers& N);
TCashNumbers CashNumbersFromJson(const QJsonObject& O);

// The receipt-saving log "savecashlog.log" (10,000,000 bytes).
void SaveCashLog(const QString& Text);

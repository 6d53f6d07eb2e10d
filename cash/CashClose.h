#pragma once
// Closing a receipt ("ЧЕК"): the checks, the print on the register and the
// save of every group of rows in one transaction on a worker thread, while
// the calling thread keeps processing events. A save that fails after the
// print keeps the register's answers in the state file, so the next closing
// saves without printing again.
#include "cash/CashPrint.h"
#include "cash/CashSave.h"

class TCashModel;

struct TCashCloseResult {
    bool Saved = false;
    QList<int64_t> Invoices;
    bool PartialBalance = false;
    // Some groups were not printed: the saved rows left the receipt, the
    // rest stay in it for another closing.
    bool Partial = false;
    QString Error;  // the message shown, empty when saved
};

// Closes the model's open receipt: the receipt is left open (and nothing is
// written) when a check fails, the print fails or the save fails. A batch
// held by another till longer than LockTimeout seconds refuses the closing
// before the print.
// JournalFolder: the day journal's folder (empty: the data folder's).
// ShowWait: a wait window "Идет оформление чека" names each step, and the
// save's attachment is registered with it for the hard disconnect.
TCashCloseResult CloseCashReceipt(TCashModel& M, const TCashPrintEnv& Env, int LockTimeout = 10,
                                  const QString& JournalFolder = QString(), bool ShowWait = false);

// Settles a receipt interrupted by a crash, when its window opens: a print
// found in progress is settled by asking "Был ли напечатан чек в кассе?"
// (printed: the register's current numbers become its answers); printed
// groups already committed discard the session; printed groups not in the
// database are saved without printing. True when a receipt was settled.
bool RecoverCashReceipt(TCashModel& M, const TCashPrintEnv& Env);

// Called after a receipt loaded from an incoming invoice is saved (beside
// the after-save script), with that invoice; a failure is the hook's own
// business and never fails the receipt. Set at start-up by the library that
// reports internet orders.
using TCashInInvoiceSaleHook = std::function<void(TCashModel& M, int64_t IdInInvoice)>;
TCashInInvoiceSaleHook& CashInInvoiceSaleHook();

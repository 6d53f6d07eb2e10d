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
    QString Error;  // the message shown, empty when saved
};

// Closes the model's open receipt: the receipt is left open (and nothing is
// written) when a check fails, the print fails or the save fails. A batch
// held by another till longer than LockTimeout seconds refuses the closing
// before the print.
// JournalFolder: the day journal's folder (empty: the data folder's).
TCashCloseResult CloseCashReceipt(TCashModel& M, const TCashPrintEnv& Env, int LockTimeout = 10,
                                  const QString& JournalFolder = QString());

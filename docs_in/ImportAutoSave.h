#pragma once
// Turning entries of the register of imported invoices into saved incoming
// invoices without a dialog: each entry loaded, matched with the reference
// books, made into an invoice and saved, with a text log and journal rows.
// One run at a time on every workstation (the database lock "AutoSaveInvoices").
#include <QString>
#include <functional>

// The run's alerts (kind 1 plain, 2 warning, 3 error); the program's desktop alerts by default.
using TAutoSaveAlert = std::function<void(const QString& Text, int Kind)>;
void SetAutoSaveAlert(TAutoSaveAlert Alert);
// Told at the start of every entry (tests run a second call from here).
void SetAutoSaveEntryProbe(std::function<void(int64_t ID)> Probe);

// IDList: register ids separated by "," or ";"; CheckBSGroups: rejected-series
// kinds (";" or ",") that block saving. Returns the number of invoices saved;
// 0 at once while another run holds the lock.
int AutoSaveInvoices(const QString& IDList, bool DisablePriceWarnings, const QString& Comments = QString(),
                     bool NoHints = false, const QString& CheckBSGroups = QString());

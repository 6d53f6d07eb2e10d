#pragma once
// Numbers of new documents. Each kind has its counter; the shared settings
// decide whether numbers run per storage, per document reason and from which
// date they start again (every day, month, quarter or year).
//
// A kind numbered straight through uses the database sequence
// "GEN_DOCS_" + kind. A kind numbered per storage, reason or period keeps
// one counter row per scope in DB_GENERATORS (named "GEN_DOCS_" + kind +
// "_S" + storage + "_R" + reason + "_P" + period start), taken under a row
// lock in the caller's transaction (or a short one of its own), so two
// workstations never get the same number.
#include "core/DateTime.h"
#include "db/FbClient.h"

#include <QString>

class TMyDBIniFile;

enum TDocumentType {
    dtInInvoice = 0,
    dtOutInvoice = 1,
    dtInPayment = 2,
    dtOutPayment = 3,
    dtNoNSM = 4,
    dtShet = 5,
    dtPreq = 6,
    dtContractIn = 7,
    dtContractOut = 8,
    dtOutInvoiceFactura = 9,
    dtWayBill = 10,
};

// How a kind is numbered.
struct TNumberingScope {
    bool PerStorage = false;
    bool PerReason = false;
    int Period = -1;  // -1 never again; 0 day, 1 month, 2 quarter, 3 year
};
TNumberingScope NumberingScopeFor(TDocumentType Type, TMyDBIniFile* Ini);
// The first day of the period that holds Date.
TDateTime PeriodStart(int Period, TDateTime Date);
// The counter's name for a scope ("" parts left out).
QString NumberingCounterName(TDocumentType Type, const TNumberingScope& Scope, int64_t Storage, int64_t Reason,
                             TDateTime Date);

struct TNewDocNumberRequest {
    TDocumentType Type = dtInInvoice;
    bool ShowWait = false;  // the wait window "Идет поиск следующего номера для документа"
    QString FieldName;      // the document's number column (kept for callers)
    int64_t ReasonID = 0;
    TDateTime DateDoc = 0;  // 0: today
    int64_t StorageID = 0;
};

// The next number as text. Raises for a kind that has no numbering.
QString GetNewDocNumber(TFbDatabase* DB, TFbTransaction* TR, TMyDBIniFile* Ini, const TNewDocNumberRequest& Request);

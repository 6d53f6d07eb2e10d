#pragma once
// The statement of "Марки в приходных документах": every mark of the
// incoming invoice rows that pass the filters of the page "Общие", with its
// goods, batch, balance, document, supplier, storage, the MDLP identifiers of
// both sides, its exchange status and last exchange record, and on request
// the outgoing invoice and the transfer's incoming invoice that carry it on.
// A pure function of the filter state.
#include "marking/marks/MarksListQuery.h"

#include <QDate>

struct TInMarksFilter {
    QDate MinDate, MaxDate;        // invalid: no bound
    int64_t Storage = 0;           // chosen storage; 0 with StorageName: by name
    QString StorageName;
    int64_t Org = 0;               // chosen supplier; 0 with OrgName: by name
    QString OrgName;
    QString NumberDoc;             // "- № накладной внутренний": a whole number
    QString NumberDocOrg;          // "- № накладной поставщика"
    QString InvoiceID;             // "- ID накладной"
    QString DocReasonsCondition;   // the reasons tree's condition on i.id_doc_reasons, "" for all
    QString GoodsID;               // "- фильтр по товарному коду (ID)"
    QString CodeGoods, NameGoods;
    QString SGTIN, SSCC;
    int IOStatus = 0;              // index of EditIOStatus
    int SentType = 0;              // index of EditSent_type
    int64_t MainOrg = 0;           // our organisation
    int IsMarking = 0;             // index of EditIsMarking (0 is a filter too)
    int MarksGroups = 0;           // index of EditMarksGroups
    int MarksSSCC = 0;             // index of EditMarksSSCC
    bool FindOutInvoice = false;   // lookup 2
    int StatusOutInvoice = 0;
    bool FindInTransferInvoice = false;  // lookup 3
    int StatusInTransferInvoice = 0;
    int LastOperResult = 0;        // index of EditIOLASTOPERRESULT
    QString LastOperResultText;
    bool Pow10AsDecimal = false;
};

struct TInMarksSQL {
    QString SQL;
    std::vector<std::pair<QString, Variant>> Params;
};

// The statement; a typed number, ID or goods ID that is no number raises
// EInputError with the Russian message before any query runs.
TInMarksSQL BuildInMarksSQL(const TInMarksFilter& F);

// The output columns in order (names and declared types).
const std::vector<TMarksListColumn>& InMarksColumns(bool Pow10AsDecimal);

// The items of the combo boxes, index 0 first.
const QStringList& InMarksIsMarkingItems();
const QStringList& InMarksIOStatusItems();
const QStringList& InMarksSentTypeItems();
const QStringList& InMarksStatusOutInvoiceItems();
const QStringList& InMarksStatusInTransferItems();
const QStringList& InMarksGroupsItems();
const QStringList& InMarksLastResultItems();
const QStringList& InMarksSSCCItems();

#pragma once
// The statement of "Марки в расходных документах": every mark of the outgoing
// invoice rows that pass the filters of the page "Общие", with its goods, the
// batch written off and its balance, the document, the receiver and the
// consignee, the MDLP identifiers of both sides, its exchange status and the
// last exchange record. A pure function of the filter state; also the colour
// rules of a cell as a function of the row.
#include "marking/marks/MarksListQuery.h"

#include <QDate>
#include <functional>

struct TOutMarksFilter {
    bool ShowAllTypes = false;     // "Показать все типы расходных документов"
    QDate MinDate, MaxDate;        // invalid: no bound
    QString DocReasonsCondition;   // the reasons tree's condition on i.id_doc_reasons, "" for all
    int64_t Storage = 0;           // chosen storage; 0 with StorageName: by name
    QString StorageName;
    int64_t Org = 0;               // chosen receiver; 0 with OrgName: by name
    QString OrgName;
    QString NumberDoc;             // "- № накладной": a whole number
    QString InvoiceID;             // "- ID накладной"
    int64_t MainOrg = 0;           // our organisation
    int IsMarking = 0;             // index of EditIsMarking (0 is a filter too)
    QString GoodsID;               // "- фильтр по товарному коду (ID)"
    QString CodeGoods, NameGoods;
    QString SGTIN, SSCC;
    int IOStatus = 0;              // index of EditIOStatus
    int SentType = 0;              // index of EditSent_type
    int MarksGroups = 0;           // index of EditMarksGroups; -1: nothing chosen
    bool Pow10AsDecimal = false;
};

struct TOutMarksSQL {
    QString SQL;
    std::vector<std::pair<QString, Variant>> Params;
    bool OuterMarks = true, OuterGoods = true;
};

// The statement; a typed number, ID or goods ID that is no number raises
// EInputError with the Russian message before any query runs.
TOutMarksSQL BuildOutMarksSQL(const TOutMarksFilter& F);

// The items of the combo boxes that differ from the incoming window's.
const QStringList& OutMarksIOStatusItems();
const QStringList& OutMarksGroupsItems();

// The colour rules of a cell of column Column (upper case) in their order:
// "IDS", "SGTIN_RED" (the font only) and "COLORBADORGS" (the four columns of
// the MDLP identifiers). Value reads a column of the same row as text ("" for
// null). The "SELECTED" rule of a marked row comes before all of them.
QStringList OutMarksCellRules(const QString& Column, const std::function<QString(const char*)>& Value);

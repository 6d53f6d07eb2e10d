#pragma once
// The statement of the mark count checks: one row per incoming (or outgoing)
// invoice row with its quantity and the number of its marks, SGTIN and SSCC,
// filtered by the check windows' fields. Every value typed by the user is a
// parameter; only numbers parsed here enter the text.
#include "core/Variant.h"

#include <QDate>
#include <QString>
#include <utility>
#include <vector>

struct TCountMarksFilter {
    bool Outgoing = false;
    QDate MinDate, MaxDate;  // invalid: no bound
    // Outgoing: "Добавить перебросы", "… возвраты", "… чеки ТЗ", "… все остальные основания".
    bool Transfers = false, Returns = false, CashReceipts = false, OtherReasons = false;
    int64_t Storage = 0, Org = 0, MainOrg = 0;
    QString NumberDoc, NumberDocOrg;  // "" no filter
    QString InvoiceID;                // the typed text; not a number: 0
    int IsMarking = 0;   // 0 all, 1 marked by the supplier, 2 not marked
    int MarksCount = 1;  // 0 all, 1 without marks, 2 .. 5 the count comparisons
    bool Pow10AsDecimal = false;
};

struct TCountMarksSQL {
    QString SQL;
    std::vector<std::pair<QString, Variant>> Params;
};

TCountMarksSQL BuildCountMarksSQL(const TCountMarksFilter& F);

// The items of the count filter, in order.
const QStringList& CountMarksFilterItems();

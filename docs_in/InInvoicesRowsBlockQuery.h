#pragma once
// The register of incoming rows blocked for sale ("Карантин"): the one
// select over in_invoices_rows_block with each row's goods, batch, balance
// and invoice, built from the register's filters; every typed value goes in
// as a parameter.
#include "core/DateTime.h"
#include "docs_common/JournalQuery.h"

#include <QString>

struct TRowsBlockFilter {
    TDateTime MinDate = 0, MaxDate = 0;  // invoice dates, 0 = no bound
    int64_t IDStorage = 0;               // the storage element (wins over the text)
    QString StorageText;                 // else a part of the storage's name
    int Status = 1;    // 0 "Все", 1 "Заблокированные", 2 "Блокировка снята"
    int Balances = 0;  // 0 "Все", 1 "Непроданные"
    int Order = 0;     // 0 "Наименование", 1 "Дата изменения статуса"
    bool Pow10AsDecimal = false;
};

TJournalSQL BuildRowsBlockSQL(const TRowsBlockFilter& F);

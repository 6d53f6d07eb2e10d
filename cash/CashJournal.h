#pragma once
// The day journal of sold rows: one text line per row sold or taken back,
// appended to "journal1/yyyy_mm_dd.txt" of the data folder in the platform's
// code page, UTF-8 (TAB between fields, CR LF after each line). Nothing reads
// it back; it is a safety copy beside the database, read by people.
#include "core/Currency.h"
#include "core/DateTime.h"
#include <QString>

struct TDayJournalLine {
    int64_t NumDoc = 0;
    QString Name;
    int AmountDnmr = 1;
    int64_t Storage = 0;
    int64_t Invoice = 0;
    double DiscountPercInv = 0;
    double DiscountWithSummaryInv = 0;
    int64_t ID = 0;
    int64_t Code = 0;
    int64_t Amount = 0;
    Currency Price;
    double DiscountPerc = 0;
    int64_t Card = 0;
    QString Seria;
    int64_t InoutRows = 0;
    bool IsOutInvoice = true;
    QString Mark;
};

// Appends one line (the header first in a new file) to the journal of Now's
// day in Folder ("journal1" of the data folder when empty). The file is
// opened, locked against other writers, written and closed for every line;
// a file another writer holds, or any input/output error, raises.
void WriteDayJournalLine(const TDayJournalLine& Line, const QString& Folder = QString(), TDateTime Now = 0);
// The journal file of a day.
QString DayJournalFileName(const QString& Folder, TDateTime Day);

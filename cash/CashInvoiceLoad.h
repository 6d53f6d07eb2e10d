#pragma once
// Goods of a recent incoming invoice sold straight from it: the search of
// the storage's invoices by a text and the transfer of an invoice's rows
// into the receipt (one row per mark for marked rows), never above what is
// left of each row.
#include "core/DateTime.h"
#include "datamodule/LookupSql.h"

#include <QString>
#include <QStringList>

class TCashModel;

struct TInvoiceSearch {
    int64_t Storage = 0;
    QString Text;
    int DayCount = 7;  // today and the days before it
    bool NumberDocOrgs = false;   // "Код документа (номер приходной накладной поставщика)"
    bool NumberDoc = false;       // "Номер документа (внутренний номер накладной)"
    bool InfoOrg = false;         // "Доп.поле к поставщику"
    bool InfoStorage = false;     // "Доп.поле к получателю"
    bool InfoReason = true;       // "Доп.поле к основанию накладной"
    bool InfoPreq = true;         // "Информация о заявке"
    bool Exact = false;           // "Точное совпадение"
};

// The refusal of a search ("" when it may run).
QString InvoiceSearchRefusal(const TInvoiceSearch& S);
// The statement of the invoice list and its parameters. An exact search
// compares both sides upper-cased.
QString InvoiceSearchSQL(const TInvoiceSearch& S, TDateTime Today, TLkParams& Params);
// The rows of an invoice with their balances and marks (parameter ID).
QString InvoiceRowsSQL();
// One mark as the receipt keeps it: the barcode, else the code made from the
// SGTIN; the SGTIN, else the GTIN and serial read from the barcode.
void InvoiceMarkCodes(const QString& Barcode, const QString& SGTIN, QString& MarkBarcode, QString& MarkSGTIN);

struct TInvoiceTransfer {
    int Rows = 0;         // invoice rows transferred
    QStringList Cut;      // names of the rows cut to their balance
};
// Appends the invoice's rows to the model's open receipt: marked rows one
// row of 1 per mark, other rows their quantity; each row at most its
// balance. Rows already appended stay when one fails (the error is raised).
TInvoiceTransfer TransferInvoiceRows(TCashModel& M, int64_t Invoice);

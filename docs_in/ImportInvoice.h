#pragma once
// Loading a supplier's invoice file into the register of imported invoices
// (import_invoices with its rows and marks).
#include "core/Currency.h"

#include <QString>
#include <cstdint>

class TClientDataSet;
class TDataSet;
class TFbDatabase;
class TStringList;

// The document total in money: for each row the first non-zero of its sum,
// price times quantity, sum without VAT, price without VAT times quantity,
// rounded to 1/10000 at each addition.
Currency ImportedInvoiceTotal(TDataSet& RowSet);
// Completes the empty header keys from the row set's current row.
void CompleteImportHeader(TStringList& Header, TDataSet& RowSet);

// Reads FileName in the way configured for the organisation and stores it as
// one register entry in a transaction of its own; returns the entry's id.
// Every failure raises with the user's message; nothing is then stored.
int64_t ImportInvoice(TFbDatabase* DB, int64_t ID_ORG, const QString& FileName);
// The same on the data module's connection.
int64_t ImportInvoice(int64_t ID_ORG, const QString& FileName);

// Writes an already read invoice (row set and header) as one register entry;
// SourceFile is the imported file, kept in the entry's archive with the
// header's further files.
int64_t WriteImportedInvoice(TFbDatabase* DB, int64_t ID_ORG, const QString& SourceFile, TDataSet& RowSet,
                             TStringList& Header);

#pragma once
// The import of everything waiting in the shop's EGAIS transport module:
// supplier waybills into the register of imported documents (header, rows and
// excise marks), their registration cards and movement histories, tickets on
// the shop's answers and outgoing documents, balance replies and barcode
// replies. Runs on the caller's thread and database connection; its only
// result is a report of Russian lines.
#include "core/Currency.h"

#include <QString>

class TFbDatabase;
class TJclSimpleXMLElem;
class TMyDBIniFile;

// Runs one import against the module at EgaisUrl (as stored) and gives the
// report in Report (lines joined with CR LF). Raises nothing: every failure
// of the module, of a document or of the database is a line of the report.
void ImportEgaisDocuments(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl, QString& Report);

// The product code of an excise stamp's barcode: characters 4 to 19 read as
// a base-36 number, in decimal, padded on the left with "0" to 19 characters
// (a longer number keeps its first 19). Raises on a character outside 0-9,
// A-Z.
QString EgaisAlcCodeFromBarcode(const QString& Barcode);

// The sum of a waybill's "Position" children of Content: quantity times the
// price rounded to four decimals, added up in ten-thousandths with halves to
// even; a missing quantity or price counts as 0. Count gets the positions.
Currency EgaisPositionsSum(TJclSimpleXMLElem* Content, int* Count = nullptr);

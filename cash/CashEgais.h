#pragma once
// The EGAIS cheque of a till receipt: the receipt's alcohol rows are reported
// to the EGAIS transport module before the fiscal print (and reported back as
// a return when that print fails); the module's sign and link go with the
// saved receipt and onto its QR slip.
#include "core/DateTime.h"

#include <QString>
#include <cstdint>

class TClientDataSet;
class TFbDatabase;
class TMyDBIniFile;

struct TEgaisChequeResult {
    bool Ok = false;
    // On success the module's reply, otherwise the error message.
    QString ResultText;
    QString ChequeXML;  // the cheque as built (empty when the checks failed first)
    QString Sign, URL;
    QString SentData;  // the cheque as sent, on success
};

// Reports the receipt's alcohol rows as a cheque (one Bottle per row with
// its excise mark, EAN-13, price, negated for a return, and volume) from the
// receipt rows (the till's columns: ID_GOODS, NAME, PRICE,
// MARKS_BARCODES, BARCODE, LITRES; a row is alcohol when its goods pass the
// EGAIS goods filter) to the transport module at EgaisUrl. Never raises: a
// failure is a false result with its message.
TEgaisChequeResult SendEgaisCheque(TFbDatabase* DB, TMyDBIniFile* Ini, TClientDataSet& Rows, bool IsReturn,
                                   const QString& Kassa, int64_t StorageID, const QString& Shift, int Number,
                                   TDateTime ChequeTime, const QString& EgaisUrl);

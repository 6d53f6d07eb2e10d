#pragma once
// Reader of the product family's own invoice packet: a zip holding
// "header.txt" (KEY=value lines) and the table "naklad" (.db, .dbf, .txt,
// .csv or .xml, the first found in that order).
#include <QString>

class TClientDataSet;
class TStringList;

// Fills the row set (emptied first, or created when it is not open) and the
// header list from the packet, and leaves the row set on its first row. The
// packet is unpacked into a folder of its own, removed afterwards in every
// case; an entry that would leave that folder fails the read before anything
// is unpacked.
void ReadOrvantaPackage(TClientDataSet& RowSet, TStringList& Header, const QString& FileName);

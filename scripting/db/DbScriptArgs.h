#pragma once
// Argument readers shared by the database script modules.
#include "core/Exceptions.h"
#include "db/znFib.h"
#include "scripting/Script.h"

class TClientDataSet;
class QIODevice;

namespace dbscript {
// An "array of variant" argument. Lenient: a value that is not an array is
// an empty list; otherwise it fails with the engine's conversion error.
TVariantDynArray ArrayArg(TfsMethodHelper& h, int i, bool Lenient);
QStringList StringArrayArg(TfsMethodHelper& h, int i);
// The argument's object, or nullptr (nil, or past the given arguments).
TObject* ObjectArg(TfsMethodHelper& h, int i);
QString StrArg(TfsMethodHelper& h, int i, const QString& Default = QString());
bool BoolArg(TfsMethodHelper& h, int i, bool Default);
TFbTransaction* TransactionArg(TfsMethodHelper& h, int i);
TFbDatabase* DatabaseArg(TfsMethodHelper& h, int i);
TClientDataSet* ClientDataSetArg(TfsMethodHelper& h, int i);
// The device behind a script stream argument (raises for anything else).
QIODevice* StreamArg(TfsMethodHelper& h, int i);
// The whole content of a stream, its position kept.
QByteArray StreamBytes(QIODevice* d);
// Writes Bytes at the stream's position (raises when it cannot).
void WriteStreamBytes(QIODevice* d, const QByteArray& Bytes);
// A script's variant array of the items (bounds 0..n-1).
Variant ToScriptArray(const TVariantDynArray& Items);
// A Currency value rounded to four decimals from any number or text
// (a comma is taken as the decimal point).
Currency CurrencyOf(const Variant& V);
}  // namespace dbscript

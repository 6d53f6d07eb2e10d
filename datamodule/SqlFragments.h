#pragma once
// Pieces of SQL text that list windows and reports paste into their selects.
// The expressions given are the caller's own SQL (column names, aliases),
// never user input; the text keeps its blanks exactly.
#include <QList>
#include <QString>
#include <cstdint>

class TFbDatabase;

// " znroundto(" + Expr + "," + Digits + "," + Mode + ")"
QString znRoundToSQL(const QString& SQLText, int Digits, int Mode);
// A rational quantity (numerator, denominator) as the functions
// get_rational_norm_string(Num, Dnmr, 1, Pow10) and get_rational_dbl(Num,
// Dnmr, -6) give it, of their types. A whole quantity (no denominator above
// 1) is written out in place: a stored function's call costs the engine as
// much as some twenty plain columns of a row, and all but packed goods are
// whole; the others still go to the functions.
QString RationalStringSQL(const QString& Num, const QString& Dnmr, bool Pow10AsDecimal);
QString RationalDblSQL(const QString& Num, const QString& Dnmr);
// The select-list item with the card's incoming prices joined by ";".
QString GetAdvPricesInSQL(const QString& CardExpr, const QString& AsField = QString());
// The select-list item with the names of the code groups the goods code
// begins with, joined by "->".
QString GetGoodsCodeGroupsNMSQL(const QString& CodeExpr, const QString& AsField = QString());
// One select-list item per goods-group category (IDs given), named AsField
// (default "goods_groups") + "_" + the category ID.
QString GetGoodsGroupsNMAllSQL(const QString& IDExpr, const QString& AsField, bool UseFirst1,
                               const QList<int64_t>& CategoryIDs);
// The same over the categories of the database, in ID order.
QString GetGoodsGroupsNMAllSQL(TFbDatabase* DB, const QString& IDExpr, const QString& AsField, bool UseFirst1);
// What the registry price lookup (the procedure Get_Registry_price) gives
// for a column of every row while the shop looks up no registry prices
// (DB_VARS.REGISTRYPRICESALGORITHM outside 1..4): a price of 0, the rest
// empty, as a typed constant of the procedure's column type; empty for a
// column without one here (the lookup is then run as it is).
QString RegistryPriceOffValue(const QString& Column);
// Whether the shop looks up registry prices by that algorithm.
inline bool RegistryPriceLookupOn(int Algorithm) { return Algorithm >= 1 && Algorithm <= 4; }
// An exists condition: the goods in FieldName belongs to a group with is_mdlp = 1.
QString IDGOODSIsMDLPSQL(const QString& FieldName);
// The card's incoming prices joined by ";" ("" when none).
QString GetAdvPricesIn(TFbDatabase* DB, int64_t ID_CARDS);

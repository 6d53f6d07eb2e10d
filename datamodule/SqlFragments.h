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
// An exists condition: the goods in FieldName belongs to a group with is_mdlp = 1.
QString IDGOODSIsMDLPSQL(const QString& FieldName);
// The card's incoming prices joined by ";" ("" when none).
QString GetAdvPricesIn(TFbDatabase* DB, int64_t ID_CARDS);

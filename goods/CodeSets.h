#pragma once
// Goods code sets: named, saved lists of goods (by goods ID, by code or by
// name, each possibly a "%" pattern or a "!" exclusion) that journals, the
// sales summary and the card index turn into a condition on their rows.
//
// Tables: goods_collect (id, name) holds the sets, goods_collect_rows
// (id, id_goods_collect, id_goods, code, name) their entries, code and name
// upper-cased. The condition is text kept for later, so it cannot take
// parameters: apostrophes in codes and names are doubled.
#include "core/Variant.h"

#include <QList>
#include <QString>
#include <cstdint>

class IDMInterface;
class TDataSet;

// One entry of a set; exactly one of the three is used.
struct TNNVarsEntry {
    int64_t IDGoods = 0;
    QString Code;
    QString Name;
};

// The condition over the entries for the given column expressions
// ("oir.id_goods", "goods.code", "goods.name"); empty for no entries.
// Raises "Не указано имя поля ID" (CODE, NAME) for an empty column.
QString NNVarsSQLFilter(const QString& FieldNameID, const QString& FieldNameCode, const QString& FieldNameName,
                        const QList<TNNVarsEntry>& Entries);

// The same over every row of a dataset with the fields ID_GOODS, CODE and
// NAME (the code-set panel's). Raises "Не указан датасет в функции
// GetSQLFilter" without one.
QString GetNNVarsSQLFilter(const QString& FieldNameID, const QString& FieldNameCode, const QString& FieldNameName,
                           TDataSet* DS);

// The entries of a saved set.
QList<TNNVarsEntry> LoadNNVarsEntries(IDMInterface* DB, int64_t IDSet);
// The condition of a saved set (a list window keeps the set's ID in its
// settings); empty when the set has no entries or is gone.
QString NNVarsSetSQLFilter(IDMInterface* DB, int64_t IDSet, const QString& FieldNameID, const QString& FieldNameCode,
                           const QString& FieldNameName);

// The saved sets, by upper-cased name.
struct TNNVarsSet {
    int64_t ID = 0;
    QString Name;
};
QList<TNNVarsSet> NNVarsSets(IDMInterface* DB);
// The ID of the set of that name, 0 when none.
int64_t FindNNVarsSet(IDMInterface* DB, const QString& Name);
void DeleteNNVarsSet(IDMInterface* DB, int64_t IDSet);

// Fills CDS (the panel's fields ID, CODE, NAME, ID_GOODS, NAME_CURRENT) with
// the entries of a set, or empties it for IDSet 0; the cursor on the first row.
void LoadNNVarsDataset(IDMInterface* DB, int64_t IDSet, TDataSet* CDS);

// The text shown beside an entry: the goods name for a goods ID, "<Шаблон>"
// for a code with "%" or "*", the names of the goods with that code.
QString NNVarsCurrentName(IDMInterface* DB, int64_t IDGoods, const QString& Code);

// Saves the panel's rows as the set IDSet (0: a new set named Name, whose ID
// IDSet then holds) in one transaction: only new and changed rows are
// written, stored rows the panel no longer has are deleted. Returns the
// number of rows written and deleted. An error rolls everything back.
struct TNNVarsSaveResult {
    int Written = 0;
    int Deleted = 0;
};
TNNVarsSaveResult SaveNNVars(IDMInterface* DB, int64_t& IDSet, const QString& Name, TDataSet* CDS);

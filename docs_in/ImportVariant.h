#pragma once
// Reader of a supplier's table file (text, CSV, DBF, Excel, XML) by a saved
// table-reading variant and its column map.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TClientDataSet;
class TDataSet;

// What this reader takes from the units above it, set at start-up: reading a
// file into a table by a variant (the table file reader), the file-choice
// dialog (may change the variant; false on cancel) and a variant's column
// map as caption=source-column lines (false when there is none).
struct TImportVariantServices {
    std::function<bool(const QString& FileName, const QString& VariantName, TClientDataSet& Table)> ReadTable;
    std::function<bool(const QString& DialogName, TClientDataSet& Table, QString& VariantName)> ChooseFile;
    std::function<bool(const QString& VariantName, QStringList& Map)> LoadMap;
};
TImportVariantServices& ImportVariantServices();

// Appends the table's rows to the row set (nothing is emptied), each value
// taken from the source column the map gives for the first of a target's
// keys ("Цена", "cena"...) whose mapped column exists in the table.
void AppendImportRowsByMap(TClientDataSet& RowSet, TDataSet& Table, const QStringList& Map);

// Reads FileName by the variant (or the file-choice dialog when no table came
// out) and appends its rows to the row set; remembers the variant used for
// the organisation in the local settings. Does not touch a header.
void LoadInvoiceByVariant(TClientDataSet& RowSet, const QString& VariantName, int64_t ID_ORG, const QString& FileName);

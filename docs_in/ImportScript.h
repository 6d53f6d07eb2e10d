#pragma once
// Reader of a supplier's invoice file by the supplier's own import script.
#include <QString>
#include <cstdint>

class TClientDataSet;
class TStringList;

// Runs the script over FileName. The script sees FileName, VariantName,
// VariantFile (the script's own file), Header, Data (an empty list) and
// Dataset (the row set, emptied first), the header key constants and the
// Var... output variables; every non-empty output goes into the header, and
// the tab-separated lines of Data (titles first) are appended to the row set
// converted by the column types. Compile and run errors raise the runner's
// error text.
void LoadInvoiceByScript(TClientDataSet& RowSet, TStringList& Header, const QString& ScriptFile, int64_t ID_ORG,
                         const QString& FileName, const QString& VariantName);

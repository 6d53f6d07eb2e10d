/*
 * Passes requests for the table-reading window on to a function that a higher layer installs, so
 * this library does not depend on the window itself. ReadTableDialogToTable runs it on a local
 * data set and, when it answers true, writes the result to a newly named .db table.
 * ReadTableToTempTable takes the same path and drops the variant name.
 */
#include "core/gui/ReadTableDialog.h"

#include "core/ClientDataSet.h"
#include "core/DesktopTables.h"
#include "core/Paradox.h"

namespace {
// Built on first use, so SetReadTableDialog works even from another file's static initializer.
TReadTableDialogFunc& Dialog()
{
    static TReadTableDialogFunc dialog;
    return dialog;
}
}  // namespace

void SetReadTableDialog(TReadTableDialogFunc D) { Dialog() = std::move(D); }

bool ReadTableDialogInstalled() { return bool(Dialog()); }

bool ReadTableDialog(TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName,
                     const QString& DopFieldName, const QString& SessionVarName, QString& StoredVariantName)
{
    // Calling an empty std::function throws, so a window not installed is answered with false.
    if (!Dialog()) return false;
    return Dialog()(CDS, FileName, IDFieldName, DopFieldName, SessionVarName, StoredVariantName);
}

QString ReadTableDialogToTable(const QString& DatabaseName, const QString& FileName, const QString& IDFieldName,
                               const QString& DopFieldName, const QString& SessionVarName,
                               QString& StoredVariantName)
{
    TClientDataSet cds;
    if (!ReadTableDialog(&cds, FileName, IDFieldName, DopFieldName, SessionVarName, StoredVariantName))
        return QString();
    TParadoxTable table;
    table.TableName = GetUniqueTableName(DatabaseName, QString(), QStringLiteral(".db"));
    SaveClientDataSetToTable(&table, &cds);
    table.Close();
    return table.FileName();
}

QString ReadTableToTempTable(const QString& Folder, const QString& FileName, const QString& IDFieldName,
                             const QString& SessionVarName, const QString& DopFieldName)
{
    QString variant;
    return ReadTableDialogToTable(Folder, FileName, IDFieldName, DopFieldName, SessionVarName, variant);
}

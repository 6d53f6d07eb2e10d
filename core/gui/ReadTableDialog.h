#pragma once
// The window half of the common table-file reader: the modal window
// "Прием файла" in which a user picks a file, its reading settings or a
// stored variant, previews and accepts the table. The window lives above
// this library and is installed at start-up; without one the dialog
// functions answer false (or an empty name).
#include <QString>
#include <functional>

class TClientDataSet;

using TReadTableDialogFunc =
    std::function<bool(TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName,
                       const QString& DopFieldName, const QString& SessionVarName, QString& StoredVariantName)>;
void SetReadTableDialog(TReadTableDialogFunc Dialog);
bool ReadTableDialogInstalled();

// Opens the window modally. The file picker starts in the folder remembered
// for SessionVarName; FileName and StoredVariantName preselect the file and
// the variant. On accept with a table read: CDS is rebuilt from it,
// StoredVariantName gets the variant field's text, the folder is remembered
// ("readtables.ini" in the data folder) and the result is true. Otherwise
// CDS is left alone and the result is false.
bool ReadTableDialog(TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName,
                     const QString& DopFieldName, const QString& SessionVarName, QString& StoredVariantName);

// The dialog, then the table copied into a new desktop table "zn_<n>" in
// DatabaseName (an alias or a folder; Paradox). Returns the table's file
// name, or "" when the window was cancelled.
QString ReadTableDialogToTable(const QString& DatabaseName, const QString& FileName, const QString& IDFieldName,
                               const QString& DopFieldName, const QString& SessionVarName,
                               QString& StoredVariantName);
// The same into a new Paradox table in Folder (the temporary folder when empty).
QString ReadTableToTempTable(const QString& Folder, const QString& FileName = QString(),
                             const QString& IDFieldName = QString(), const QString& SessionVarName = QString(),
                             const QString& DopFieldName = QString());

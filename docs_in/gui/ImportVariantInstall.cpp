/*
 * Fills the hooks through which the supplier file import reads, chooses and maps table files, so
 * that the import code need not know the reader's windows. A later call sets the same hooks again.
 */
#include "docs_in/gui/ImportVariantInstall.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/TableReader.h"
#include "core/gui/ReadTableDialog.h"
#include "docs_in/ImportVariant.h"
#include "gridviews/TableCopy.h"

void InstallImportVariantServices()
{
    TImportVariantServices& s = ImportVariantServices();
    s.ReadTable = [](const QString& FileName, const QString& VariantName, TClientDataSet& Table) {
        // Stops with a message the user can understand when no table reader was installed.
        if (!TableReaderInstalled())
            throw Exception(QStringLiteral("чтение файлов таблиц в программе не подключено"));
        TReadTableSettings settings;
        return ReadTableByVariant(&Table, FileName, VariantName, settings);
    };
    s.ChooseFile = [](const QString& DialogName, TClientDataSet& Table, QString& VariantName) {
        return ReadTableDialog(&Table, QString(), QString(), QString(), DialogName, VariantName);
    };
    s.LoadMap = [](const QString& VariantName, QStringList& Map) { return LoadTableCopyVariant(Map, VariantName); };
}

/*
 * Loads a supplier's table into a temporary data set and copies its rows into the invoice row set
 * by the variant's column map. Reading, the choice dialog and map loading are callbacks in one
 * shared struct, which must be filled before the first load. The dialog is asked only when direct
 * reading has given no open table.
 */
#include "docs_in/ImportVariant.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "docs_in/ImportRowSet.h"
#include "settings/AppIniFile.h"

#include <QFileInfo>

TImportVariantServices& ImportVariantServices()
{
    static TImportVariantServices services;
    return services;
}

void LoadInvoiceByVariant(TClientDataSet& RowSet, const QString& VariantName, int64_t ID_ORG, const QString& FileName)
{
    const TImportVariantServices& s = ImportVariantServices();
    const QString org = QString::number(ID_ORG);
    TClientDataSet table;
    QString used = VariantName;
    if (!FileName.isEmpty()) {
        if (!QFileInfo(FileName).isFile()) throw Exception(QStringLiteral("Файл ") + FileName + QStringLiteral(" не найден"));
        if (!VariantName.isEmpty()) {
            bool read = false;
            // Why the reader could not read the file, told under the message.
            QString why;
            // A reader that throws and one that returns false end in the same message; the
            // exception only adds its text as details.
            try {
                if (s.ReadTable)
                    read = s.ReadTable(FileName, VariantName, table);
                else
                    why = QStringLiteral("чтение файлов таблиц в программе не подключено");
            } catch (const std::exception& e) {
                read = false;
                why = QString::fromUtf8(e.what());
            }
            if (!read)
                throw Exception(QStringLiteral("Не могу загрузить накладную из файла настроек: ") + VariantName +
                                (why.isEmpty() ? QString() : QStringLiteral("\nПодробности: ") + why));
        }
    }
    // The table is still closed here when the file name or the variant was empty. A cancelled
    // dialog returns with the row set untouched.
    if (!table.Active()) {
        if (!s.ChooseFile || !s.ChooseFile(QStringLiteral("invoiceloader_") + org, table, used)) return;
    }
    TAppIniFile* ini = AppIniFile();
    if (used.isEmpty() && ini) used = ini->ReadString(QStringLiteral("invoiceloader"), QStringLiteral("VarName_") + org, QString());
    if (VariantName.isEmpty()) return;

    QStringList map;
    if (!s.LoadMap || !s.LoadMap(VariantName, map))
        throw Exception(QStringLiteral("Не могу скопировать набор параметров из файла: ") + VariantName);
    // Written only once the map is found, so a choice whose map cannot be loaded is not
    // remembered.
    if (!used.isEmpty() && ini) ini->WriteString(QStringLiteral("invoiceloader"), QStringLiteral("varname_") + org, used);
    if (!RowSet.Active()) CreateImportRowSet(RowSet);
    AppendImportRowsByMap(RowSet, table, map);
    RowSet.First();
}

/*
 * Loads and saves a small settings table and holds one replaceable callback. Loading tries the
 * binary file, then the XML one, then builds an empty table in memory, so a first run needs no
 * file. Saving writes only the binary file. Neither loading nor saving runs the callback, so
 * CheckAutoScanDir has to be called separately.
 */
#include "datamodule/AutoScanDirs.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace {
std::mutex g_autoScanDirsLock;
TAutoScanRestartHandler g_restart;

QString folderOr(const QString& Folder)
{
    QString f = Folder.isEmpty() ? GetAppDataFolder() : Folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QLatin1Char('\\')))
        f += QLatin1Char('/');
    return f;
}
}  // namespace

bool GetAutoScanDirIni(TClientDataSet& Table, const QString& Folder)
{
    const QString dir = folderOr(Folder);
    const QString cds = dir + QStringLiteral("AutoScanFiles.cds");
    const QString xml = dir + QStringLiteral("AutoScanFiles.xml");
    try {
        Table.Close();
        if (QFile::exists(cds)) {
            Table.LoadFromFile(cds);
        } else if (QFile::exists(xml)) {
            Table.LoadFromFile(xml);
            // The .xml file goes only after the save has returned: if the save throws, the old
            // file is still there for the next call.
            Table.SaveToFile(cds, dfBinary);
            QFile::remove(xml);
        } else {
            Table.FieldDefs.Clear();
            Table.FieldDefs.Add(QStringLiteral("DirName"), ftString, 300);
            Table.FieldDefs.Add(QStringLiteral("AliasName"), ftString, 100);
            Table.FieldDefs.Add(QStringLiteral("DirCommand"), ftInteger);
            Table.FieldDefs.Add(QStringLiteral("DirFileName"), ftString, 300);
            Table.CreateDataSet();
        }
        Table.LogChanges = false;
        if (!Table.Active())
            Table.Open();
        return true;
    } catch (const Exception& e) {
        CreateHintE(QStringLiteral("Ошибка при просмотре настроек параметров сканирования каталогов: ") + QLatin1Char('\r') +
                    e.Message());
        return false;
    }
}

// Nothing is caught here, unlike in loading: an exception from the save reaches the caller.
void SaveAutoScanDirIni(TClientDataSet& Table, const QString& Folder)
{
    const QString dir = folderOr(Folder);
    QDir().mkpath(dir);
    Table.SaveToFile(dir + QStringLiteral("AutoScanFiles.cds"), dfBinary);
}

void SetAutoScanRestartHandler(TAutoScanRestartHandler Handler)
{
    std::lock_guard<std::mutex> l(g_autoScanDirsLock);
    g_restart = std::move(Handler);
}

void CheckAutoScanDir()
{
    // The handler runs from a copy, after the lock is released: one that itself installs another
    // handler would otherwise lock the same mutex twice.
    TAutoScanRestartHandler h;
    {
        std::lock_guard<std::mutex> l(g_autoScanDirsLock);
        h = g_restart;
    }
    if (h)
        h();
}

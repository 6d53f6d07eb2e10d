#pragma once
// The watched folders of the automatic file scan, kept in the data folder
// as "AutoScanFiles.cds" (an older "AutoScanFiles.xml" is taken over once).
#include <QString>
#include <functional>

class TClientDataSet;

// Fills Table with the watched folders (DirName S300, AliasName S100,
// DirCommand I, DirFileName S300): the .cds file, else the .xml file (saved
// as .cds and deleted), else an empty table. Change logging is switched off.
// An error shows the alert "Ошибка при просмотре настроек параметров
// сканирования каталогов: " + CR + the text and gives false. Folder: the data
// folder when empty.
bool GetAutoScanDirIni(TClientDataSet& Table, const QString& Folder = QString());
// Saves the table to "AutoScanFiles.cds" in binary form.
void SaveAutoScanDirIni(TClientDataSet& Table, const QString& Folder = QString());
// Restarts the watching of the listed folders through the handler that the
// folder watcher installs (nothing happens while none is installed).
using TAutoScanRestartHandler = std::function<void()>;
void SetAutoScanRestartHandler(TAutoScanRestartHandler Handler);
void CheckAutoScanDir();

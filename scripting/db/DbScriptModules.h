#pragma once
// The database script modules: the Firebird component classes of the two
// families (TCallMethodRTTIADV, FIBPlus and UIB names over the one layer)
// and the data-module library (Tcallmethodclass: one-line SQL, components,
// the file catalogue, generators, locks, context variables, organisations,
// goods, barcodes, prices and discounts).
#include "scripting/Script.h"

#include <functional>

class TClientDataSet;
class TDataSet;
class TMyWait;

TfsRTTIModule* CreateFibClassesScriptModule(TfsScript* script);
TfsRTTIModule* CreateUibClassesScriptModule(TfsScript* script);
TfsRTTIModule* CreateDataModuleScriptModule(TfsScript* script);

// The class modules take their place before the general unit's modules,
// the data-module library after them.
void RegisterDbClassesScriptModules();
void RegisterDataModuleScriptModule();

// What libraries above this one lend the data-module library; set at
// start-up. A missing one makes its functions raise that the module is not
// connected (BackupDatabase returns that text instead).
struct TDbScriptHooks {
    // The backup window's backup: the result text, "" when all went well.
    std::function<QString(const QString& OutputDir, bool ShowForm, const QString& ArchFileName)> BackupDatabase;
    // What the shell does after a new log-on ("Подключиться к другой базе,
    // сменить пользователя"): reconnect the data module and refresh itself.
    std::function<void()> Reconnect;
    // The registry subsystem.
    std::function<void(bool UseDialog, TMyWait* Wait)> LoadRegistryFromRosminzdrav;
    std::function<void(TClientDataSet* Table, bool DelOld, bool CheckDateFromSeria, int& Added, int& Deleted,
                       int& Errors, TMyWait* Wait)>
        ImportBadSeries;
    // Source: "FILE", "FN", "MZ", "RZND", "RZNDDIALOG", "RZNDDAYS"; Args the
    // script's arguments after the table.
    std::function<void(const QString& Source, TClientDataSet* Table, TObject* Grid, const std::vector<Variant>& Args)>
        LoadBadSeries;
    // "SCANBADSERIES_FULL", "GETBADSERIESTYPECOUNT", "GETBADSERIESTYPENAME"
    // with the script's arguments; the function's result.
    std::function<Variant(const QString& Name, const std::vector<Variant>& Args)> BadSeriesCall;
    // The exchange subsystem: the error text, "" on success.
    std::function<QString(int64_t IDInvoice, const QString& ScriptFile, const QString& ScriptName, TDataSet* Rows,
                          bool& NeedReopen)>
        ExportOutInvoicesScript;
};
TDbScriptHooks& DbScriptHooks();

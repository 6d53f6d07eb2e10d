#pragma once
// Script modules of datasets and desktop tables: the objects module
// (TcallmethodclassObjects: exceptions, wait windows, client datasets,
// string streams, console processes, the grid's script members), the
// database module (TcallmethodclassDB: table files read into and written
// from datasets, the field-mapping copy) and the desktop-table module
// (TcallmethodclassBDE with the classes TSession, TDBDataSet and TTable).
// The modules keep no state; they take their places in the list of
// RegisterScriptFunctionModules.
#include "scripting/Script.h"
#include <QStringList>
#include <functional>

class QObject;
class TClientDataSet;
class TDataSet;

TfsRTTIModule* CreateObjectsScriptModule(TfsScript* script);  // TcallmethodclassObjects
TfsRTTIModule* CreateDBScriptModule(TfsScript* script);       // TcallmethodclassDB
TfsRTTIModule* CreateBDEScriptModule(TfsScript* script);      // TcallmethodclassBDE

// What the grid library lends the objects and database modules; set at
// start-up. Without it the grid members do nothing, CopyTab2Tab raises and
// ReadTable/ReadTable1 raise as the table reader does when it is missing.
struct TTableScriptHooks {
    // The window "Прием файла" (see core/gui/ReadTableDialog.h).
    std::function<bool(TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName, const QString& DopFieldName,
                       const QString& SessionVarName, QString& StoredVariantName)>
        ReadTableDialog;
    // The mapping window, then the copy into a dataset or a grid's dataset
    // (Destination: a TDataSet or the handle of a grid). StoredVariant
    // preselects a variant and returns the one used; true when confirmed.
    std::function<bool(TDataSet* Source, TObject* Destination, const QStringList& Mappings, bool ClearBefore,
                       QString& StoredVariant)>
        CopyTab2Tab;
    // SaveGrid, RestoreGrid and Loaded of a grid (Op 0, 1, 2).
    std::function<void(QObject* Grid, int Op)> GridOp;
    // Installs (an empty Fire: removes) a script handler of the grid's cell
    // colours: Fire gets Sender, Field, AFont, Background, Highlight and may
    // change Background (the fourth value). Chained after the grid's own.
    std::function<void(QObject* Grid, const TfsEventFire& Fire)> SetOnGetCellParams;
    // Installs a script handler of cell clicks: Fire gets the column.
    std::function<void(QObject* Grid, const TfsEventFire& Fire)> SetOnCellClick;
};
TTableScriptHooks& TableScriptHooks();

// The clicked column handed to a script's OnCellClick (class TColumn); it
// lives for the time of the call.
class TScriptColumn : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TColumn"); }
    QString FieldName, Caption;
    int Index = -1;
    TObject* Field = nullptr;  // the column's field (a TField), or nullptr
};

// The client dataset's methods as scripts call them (the upper-case name):
// AddIndex, FindKey, the range methods SetRangeStart ... ApplyRange, and so on.
Variant ClientDataSetScriptMethod(TObject* Instance, TfsClassVariable* Class, const QString& Name, TfsMethodHelper& Caller);

// A desktop table as scripts' TTable sees it.
class IScriptTable {
public:
    virtual ~IScriptTable() = default;
    virtual int TableLevel() const = 0;
    virtual void SetTableLevel(int Level) = 0;
    // Writes what the script changed, then reads the table's rows again.
    virtual void RefreshTable() = 0;
};

// The visual members of the objects module (TWaitCursor, the edit
// controls), registered on every script once the visual library set them.
void SetObjectsScriptGuiPart(void (*AddVisual)(TfsScript* script));

/*
 * Connects the script engine's table hooks to the grids, the table dialog and the copy functions.
 * Each hook is a function stored in one shared table, which InstallGridScriptHooks fills. Grids
 * arrive as plain QObjects and are checked by GridOf; the grid hooks do nothing for any other
 * object. For cell colours a helper object on the grid keeps the handler that was set before the
 * first script handler.
 */
#include "gridviews/GridScriptHooks.h"
#include "gridviews/TableCopy.h"
#include "gridviews/ZnDBGrid.h"
#include "core/DataSet.h"
#include "core/gui/ReadTableDialog.h"
#include "scripting/DataScriptModules.h"
#include "scripting/ProgramObjects.h"

namespace {

TznDBGrid* GridOf(QObject* o) { return qobject_cast<TznDBGrid*>(o); }

// Keeps the grid's own colour handler while a script's handler runs after it.
class TScriptCellParamsHook : public QObject {
public:
    // Being a child of the grid, the helper is deleted with it. Own is copied here, so the helper
    // must exist before a script handler replaces the grid's handler.
    explicit TScriptCellParamsHook(TznDBGrid* Grid) : QObject(Grid), Own(Grid->OnGetCellParams)
    {
        setObjectName(QStringLiteral("ScriptCellParamsHook"));
    }
    TGetCellParamsEvent Own;
};

TScriptCellParamsHook* CellHook(TznDBGrid* g)
{
    // The class has no Q_OBJECT, so it is found by object name and then cast.
    if (auto* h = g->findChild<QObject*>(QStringLiteral("ScriptCellParamsHook"), Qt::FindDirectChildrenOnly))
        return static_cast<TScriptCellParamsHook*>(h);
    return new TScriptCellParamsHook(g);
}

}  // namespace

void InstallGridScriptHooks()
{
    TTableScriptHooks& h = TableScriptHooks();
    h.ReadTableDialog = [](TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName, const QString& DopFieldName,
                           const QString& SessionVarName, QString& StoredVariantName) {
        return ReadTableDialog(CDS, FileName, IDFieldName, DopFieldName, SessionVarName, StoredVariantName);
    };
    h.CopyTab2Tab = [](TDataSet* Source, TObject* Destination, const QStringList& Mappings, bool ClearBefore, QString& StoredVariant) {
        // A dataset is tried first, then a grid behind the script object; anything else raises.
        if (auto* ds = dynamic_cast<TDataSet*>(Destination)) return CopyTab2Tab(Source, ds, Mappings, ClearBefore, StoredVariant);
        if (TznDBGrid* g = GridOf(QObjectOfScript(Destination))) return CopyTab2Tab(Source, g, Mappings, ClearBefore, StoredVariant);
        throw Exception(QStringLiteral("Копировать можно только в набор данных или таблицу на форме"));
    };
    h.GridOp = [](QObject* Grid, int Op) {
        TznDBGrid* g = GridOf(Grid);
        if (!g) return;
        // Op 0 saves the layout, 2 calls Loaded, and other values restore the layout; saving and
        // restoring need the saver enabled.
        if (Op == 2) g->Loaded();
        else if (g->SaverEnabled()) Op == 0 ? g->Saver()->SaveGrid() : g->Saver()->RestoreGrid();
    };
    h.SetOnGetCellParams = [](QObject* Grid, const TfsEventFire& Fire) {
        TznDBGrid* g = GridOf(Grid);
        if (!g) return;
        TScriptCellParamsHook* hook = CellHook(g);
        // An empty Fire removes the script handler and puts the grid's own one back.
        if (!Fire) {
            g->OnGetCellParams = hook->Own;
            return;
        }
        // Taken from the helper and not from the grid, so a second script handler replaces the
        // first instead of running after it.
        TGetCellParamsEvent own = hook->Own;
        g->OnGetCellParams = [own, Fire](TznDBGrid* Sender, TField* Field, TCellFont& AFont, TColor& Background, bool Highlight) {
            if (own) own(Sender, Field, AFont, Background, Highlight);
            // The font place is passed as Null. The background is read back from args[3] after the
            // call, so a script changes the colour by assigning that argument.
            std::vector<Variant> args{Variant::FromObject(ScriptObjectOf(Sender)), Variant::FromObject(Field), Variant::Null(),
                                      Variant(int(Background)), Variant(Highlight)};
            Fire(args);
            // An empty or null result keeps the colour the grid's own handler chose.
            if (!args[3].IsEmptyOrNull()) Background = TColor(args[3].ToInt64());
        };
        g->viewport()->update();
    };
    h.SetOnCellClick = [](QObject* Grid, const TfsEventFire& Fire) {
        TznDBGrid* g = GridOf(Grid);
        if (!g) return;
        if (!Fire) {
            g->OnCellClick = nullptr;
            return;
        }
        // Replaces whatever click handler the grid had; unlike cell colours, no earlier handler is
        // kept.
        g->OnCellClick = [Fire](TznDBGrid*, TznColumn* Column) {
            // Lives only for this call, so the script may use the column object only while its
            // handler runs.
            TScriptColumn c;
            if (Column) {
                c.FieldName = Column->FieldName();
                c.Caption = Column->DisplayCaption();
                c.Index = Column->Index();
                c.Field = Column->Field();
            }
            std::vector<Variant> args{Variant::FromObject(Column ? &c : nullptr)};
            Fire(args);
        };
    };
}

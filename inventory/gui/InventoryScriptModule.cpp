// The script procedure OpenInventory (category "Orvanta").
#include "core/gui/FormUtils.h"
#include "inventory/gui/InventarForm.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"

namespace {
using CV = TfsClassVariable;

// Serves OpenInventory calls from scripts; a name it doesn't know ends in RaiseMethodNotFound.
Variant CallInventory(TObject*, CV*, const QString& name, TfsMethodHelper& h)
{
    // Case-sensitive match against capitals, although the procedure is registered as
    // OpenInventory.
    if (name == QLatin1String("OPENINVENTORY")) {
        const Variant id = h.Count() > 0 ? h.GetVParam(0) : Variant();
        // f stays null when the second argument is missing, nil or not a TInventarForm, and a new
        // window is then shown.
        TInventarForm* f = nullptr;
        if (h.Count() > 1)
            if (TObject* o = h.ParamObject(1)) f = dynamic_cast<TInventarForm*>(QObjectOfScript(o));
        // A new window on every call without one.
        if (!f) f = ShowChildForm<TInventarForm>();
        // A missing, empty or null ID becomes 0, the same value as the default in the registered
        // declaration.
        if (f) f->Open(id.IsEmptyOrNull() ? 0 : id.ToInt64());
        return Variant();
    }
    RaiseMethodNotFound(QStringLiteral("Tcallmethodclass"), QString(), name);
}

class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure OpenInventory(ID: Int64 = 0; InventoryForm :TForm = nil)"), CallInventory,
                     QStringLiteral("Orvanta"), QStringLiteral("Открыть инвентарную ведомость/создать новую"));
    }
};
}  // namespace

void RegisterInventoryScriptModule() { fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

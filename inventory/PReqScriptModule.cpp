// The script procedure ExportAllNotSentOutPreqs (category "Orvanta"), so
// that schedules and the command line send the ready requests.
#include "inventory/PReqElement.h"
#include "scripting/Script.h"

namespace {
using CV = TfsClassVariable;

Variant CallPReqs(TObject*, CV*, const QString& name, TfsMethodHelper& h)
{
    // The name is compared in capitals although the declaration below is in mixed case, so another
    // procedure needs both its declaration and a branch here spelled in capitals.
    if (name == QLatin1String("EXPORTALLNOTSENTOUTPREQS")) {
        // A missing, empty or null argument counts as true, the same as the declared default; the
        // wait window is left out on an explicit false.
        const Variant show = h.Count() > 0 ? h.GetVParam(0) : Variant();
        ExportAllNotSentOutPreqs(show.IsEmptyOrNull() ? true : show.ToBool());
        return Variant();
    }
    RaiseMethodNotFound(QStringLiteral("Tcallmethodclass"), QString(), name);
}

class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure ExportAllNotSentOutPreqs(ShowWait :boolean = true)"), CallPReqs,
                     QStringLiteral("Orvanta"), QStringLiteral("Экспорт всех неотправленных заявок"));
    }
};
}  // namespace

void RegisterPReqScriptModule() { fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

// The script functions of the sales-speed calculation (category "Orvanta").
#include "core/Wait.h"
#include "goods/SpeedInfo.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"

namespace {
using CV = TfsClassVariable;

// Gives the optional WF argument of a script call as a TMyWait. A call that leaves it out, passes
// nil or passes an object of another class yields nullptr, the default of CheckSpeedInfo and
// SaveSpeedInfo.
TMyWait* waitOf(TfsMethodHelper& h, int i)
{
    if (i >= h.Count()) return nullptr;
    TObject* o = h.ParamObject(i);
    return o ? qobject_cast<TMyWait*>(QObjectOfScript(o)) : nullptr;
}

// Serves the three functions registered below and tells them apart by name. The names are compared
// in upper case, so a declaration added below needs a branch here with its name in capitals, or
// the call ends in RaiseMethodNotFound.
Variant CallSpeed(TObject*, CV*, const QString& name, TfsMethodHelper& h)
{
    // Read before the name is looked at, because Storage comes first in all three declarations.
    const int64_t storage = h.GetVParam(0).ToInt64();
    if (name == QLatin1String("GETSPEEDTABLENAME")) return Variant(GetSpeedTableName(storage));
    if (name == QLatin1String("CHECKSPEEDINFO")) {
        CheckSpeedInfo(storage, waitOf(h, 1));
        return Variant();
    }
    if (name == QLatin1String("SAVESPEEDINFO")) {
        // Declared to scripts as a procedure, so the counters of TSpeedSaveResult do not reach the
        // script.
        SaveSpeedInfo(storage, waitOf(h, 1));
        return Variant();
    }
    RaiseMethodNotFound(QStringLiteral("Tcallmethodclass"), QString(), name);
}

class SpeedInfoScriptModuleTcallmethodclass : public TfsRTTIModule {
public:
    explicit SpeedInfoScriptModuleTcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString cat = QStringLiteral("Orvanta");
        s->AddMethod(QStringLiteral("function GetSpeedTableName(Storage :integer) :string"), CallSpeed, cat,
                     QStringLiteral("Возвращает имя стандартного файла с результатами расчетов скорости продаж для указанного склада"));
        s->AddMethod(QStringLiteral("procedure CheckSpeedInfo(Storage: Int64; WF: TMyWait = nil)"), CallSpeed, cat,
                     QStringLiteral("Производит расчет скорости продаж согласно указанным параметрам."));
        s->AddMethod(QStringLiteral("procedure SaveSpeedInfo(Storage :Int64; WF: TMyWait = nil)"), CallSpeed, cat,
                     QStringLiteral("Сохранение данных о перерасчете скорости продаж из локальной таблицы в базу данных."));
    }
};
}  // namespace

void RegisterSpeedInfoScriptModule() { fsRegisterModule<SpeedInfoScriptModuleTcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

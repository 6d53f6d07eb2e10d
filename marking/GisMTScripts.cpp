// The script module of the GIS MT functions (GISMTUtilsFSUnit): the renewal
// of the tokens of both clients and the information of marks into a
// client dataset, in the category "Orvanta", served by one dispatcher.
#include "marking/GisMTClient.h"

#include "core/ClientDataSet.h"
#include "scripting/Script.h"

namespace {

// Gives scripts three GIS MT routines: token renewal for the cash client, token renewal for the
// True API client, and a query that puts mark information into a client dataset. The module's
// constructor declares each routine to the script engine with one shared dispatcher, which picks
// the client call by method name and reads its arguments by position. Registration hands the
// module class to the engine once per process.
Variant GisMTCallMethod(TObject*, TfsClassVariable*, const QString& MethodName, TfsMethodHelper& Caller)
{
    // The comparison is case-sensitive and the names here are in upper case, although the
    // constructor declares them in mixed case.
    if (MethodName == QLatin1String("GISMT_CASH_REFRESHALLTOKENS"))
        return Variant(TGisMTCashUtils::RefreshAllTokens());
    if (MethodName == QLatin1String("GISMT_REFRESHALLTOKENS"))
        return Variant(GisMTClient().RefreshAllTokens());
    if (MethodName == QLatin1String("GISMT_CISINFO")) {
        const int64_t org = Caller.GetVParam(0).ToInt64();
        const QString group = Caller.ParamStr(1);
        QStringList codes;
        // An argument that is not an array leaves the list empty, and the query is still made with
        // it.
        if (const VarArray* a = Caller.GetVParam(2).ArrayPtr())
            for (const Variant& v : a->items)
                codes << v.ToString();
        auto* cds = dynamic_cast<TClientDataSet*>(Caller.ParamObject(3));
        QString text;
        GisMTClient().GetCISInfo(org, group, codes, cds, text);
        // Positions count from 0 in the declared parameter list, so 4 is the var parameter
        // ResultText. Changing the order in the declaration means changing these indices too.
        Caller.SetVParam(4, Variant(text));
    }
    return Variant::Null();
}

class TGISMTUtilsFSUnit : public TfsRTTIModule {
public:
    explicit TGISMTUtilsFSUnit(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("function GisMT_CASH_RefreshAllTokens: string"), GisMTCallMethod,
                     QStringLiteral("Orvanta"),
                     QStringLiteral("ГИС МТ Разрешительный режим: Обновить/создать свежие токены для всех головных предприятий"));
        s->AddMethod(QStringLiteral("function GisMT_RefreshAllTokens: string"), GisMTCallMethod, QStringLiteral("Orvanta"),
                     QStringLiteral("ГИС МТ: Обновить/создать свежие динамические токены для всех головных предприятий"));
        s->AddMethod(QStringLiteral("procedure GisMT_CISInfo(ID_ORG: Int64; GroupCode: string; BarcodeArr: array of string; "
                                    "ResultCDS: TClientDataSet; var ResultText: string)"),
                     GisMTCallMethod, QStringLiteral("Orvanta"),
                     QStringLiteral("ГИС МТ: Вернуть информацию по ГИС-МТ для списка марок (или КИЗ)"));
    }
};

}  // namespace

void RegisterGisMTScriptModule()
{
    static bool done = false;
    // Later calls return here, so the module is not registered twice.
    if (done)
        return;
    done = true;
    fsRegisterModule<TGISMTUtilsFSUnit>(QStringLiteral("GISMTUtilsFSUnit"));
}

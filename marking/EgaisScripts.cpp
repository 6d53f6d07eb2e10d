/*
 * Gives scripts two EGAIS routines, the import of documents and the answer to a supplier's
 * waybill. The module's constructor declares both with one handler, which picks the work by the
 * routine's name. Each call asks Current() anew for connection, settings and address, so a target
 * set between two calls applies to the second.
 */
#include "marking/EgaisScripts.h"

#include "datamodule/DataModule.h"
#include "marking/EgaisImport.h"
#include "marking/EgaisOutgoing.h"
#include "scripting/Script.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

namespace {

// A null DB marks the target as not set, whatever Ini and Url hold.
struct TTarget {
    TFbDatabase* DB = nullptr;
    TMyDBIniFile* Ini = nullptr;
    QString Url;
};
TTarget& target()
{
    static TTarget t;
    return t;
}
TTarget Current()
{
    // An override is taken whole: a null Ini or empty Url in it is not filled from the defaults.
    if (target().DB)
        return target();
    TTarget t;
    if (TDM* dm = DM()) {
        t.DB = dm->GetFibDB();
        t.Ini = dm->Ini();
    }
    if (TAppIniFile* ini = AppIniFile())
        t.Url = ini->EgaisUrl();
    return t;
}

// Names are matched in upper case, unlike their declarations, and parameters count from 0 in
// declared order. A new routine needs a branch here besides its AddMethod; an unmatched name just
// gives Null.
Variant EgaisCallMethod(TObject*, TfsClassVariable*, const QString& MethodName, TfsMethodHelper& Caller)
{
    if (MethodName == QLatin1String("IMPORTEGAISDOCUMENTS")) {
        const TTarget t = Current();
        QString report;
        ImportEgaisDocuments(t.DB, t.Ini, t.Url, report);
        Caller.SetVParam(0, Variant(report));
        return Variant::Null();
    }
    if (MethodName == QLatin1String("EXPORTEGAISINVOICECONFIRM")) {
        const TTarget t = Current();
        QString result;
        const bool ok = ExportEGAISInvoiceConfirm(t.DB, t.Url, Caller.GetVParam(1).ToInt(), Caller.ParamStr(2), result,
                                                  Caller.GetVParam(0).ToInt64());
        // Written for a refusal too, since the text then carries the reason.
        Caller.SetVParam(3, Variant(result));
        return Variant(ok);
    }
    return Variant::Null();
}

class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure ImportEgaisDocuments(out ResultString :string )"), EgaisCallMethod,
                     QStringLiteral("Orvanta"),
                     QStringLiteral("Импортирует список новых документов(накладные, остатки, отчеты и др.) из транспортного модуля ЕГАИС"));
        // The ID is 64-bit: identifiers of a database of several shops pass 2^31.
        s->AddMethod(QStringLiteral("function ExportEGAISInvoiceConfirm(ID :Int64; AnswerType :integer; Comment :string; out "
                                    "ResultString :string) :boolean"),
                     EgaisCallMethod, QStringLiteral("Orvanta"),
                     QStringLiteral("Отправляет в ЕГАИС ответ на накладную поставщика ID из реестра импортированных накладных: "
                                    "1 - подтверждение, 2 - отказ, 3 - акт расхождений по отказанным количествам и маркам, "
                                    "4 - запрос на отмену проведения накладной"));
    }
};

}  // namespace

void SetEgaisScriptTarget(TFbDatabase* DB, TMyDBIniFile* Ini, const QString& EgaisUrl)
{
    target() = {DB, Ini, EgaisUrl};
}

void RegisterEgaisScriptModule()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass"));
}

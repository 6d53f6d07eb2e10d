/*
 * Makes four exchange functions callable from scripts and passes each call to an implementation
 * installed at run time. The module's constructor declares the signatures with one shared handler;
 * the handler picks the branch by name, fills in omitted arguments and calls the interface held in
 * g_calls. Registering needs no implementation, but a call does.
 */
#include "exchange/ExchangeScriptModules.h"

#include "core/Wait.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"

#include <atomic>

namespace {
// Atomic, so that it can be set on one thread while a script runs on another. That covers the
// pointer alone: the object behind it must outlive any call in progress.
std::atomic<IExchangeScriptCalls*> g_calls{nullptr};

IExchangeScriptCalls& calls()
{
    // Loaded once, so that the null check and the returned reference use the same value even if
    // the pointer changes in between.
    IExchangeScriptCalls* c = g_calls.load();
    if (!c)
        throw EScriptError(QStringLiteral("Функция недоступна: модуль обмена данными не подключён"));
    return *c;
}

// An optional argument (absent or empty: Default).
Variant arg(TfsMethodHelper& h, int i, const Variant& Default)
{
    // The count is tested first, so a parameter that was not passed is not read. With five
    // arguments, index 5 gives its default.
    return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i) : Default;
}

Variant call(TObject*, TfsClassVariable*, const QString& Name, TfsMethodHelper& h)
{
    // The name is compared in upper case, so a new branch needs an upper-case literal; a name that
    // fits no branch gives an empty Variant.
    const QString n = Name.toUpper();
    if (n == QLatin1String("SHOWORVANTASYNC")) {
        calls().ShowOrvantaSync(arg(h, 0, Variant(QString())).ToString());
    } else if (n == QLatin1String("DOORVANTASYNC")) {
        return Variant(calls().DoOrvantaSync(arg(h, 0, Variant(QString())).ToString(), arg(h, 1, Variant(true)).ToBool(),
                                             arg(h, 2, Variant(true)).ToBool()));
    } else if (n == QLatin1String("SYNCTRADE")) {
        calls().SyncTrade(h.GetVParam(0).ToBool(), arg(h, 1, Variant(true)).ToBool(), arg(h, 2, Variant(true)).ToBool());
    } else if (n == QLatin1String("CREATEBDEPACKET")) {
        TBDEPacketParams p;
        // The first four parameters have no default in the declaration and are read directly.
        p.STID = int(h.GetVParam(0).ToInt64());
        p.ExportDir = h.ParamStr(1);
        p.DateStart = h.GetVParam(2).ToDouble();
        p.DateEnd = h.GetVParam(3).ToDouble();
        p.FullRef = arg(h, 4, Variant(false)).ToBool();
        p.ExportNotShipped = arg(h, 5, Variant(false)).ToBool();
        p.InInvoicesIDs = arg(h, 6, Variant(QString())).ToString();
        p.OutInvoicesIDs = arg(h, 7, Variant(QString())).ToString();
        p.TableType = int(arg(h, 8, Variant(0)).ToInt64());
        // An object that is not a TMyWait casts to nullptr, the same value as when the argument is
        // left out.
        if (h.Count() > 9)
            p.Wait = qobject_cast<TMyWait*>(QObjectOfScript(h.GetVParam(9).ToObject()));
        return Variant(calls().CreateBDEPacket(p));
    }
    return Variant();
}

class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString orvanta = QStringLiteral("Orvanta");
        s->AddMethod(QStringLiteral("procedure ShowOrvantaSync(const pAliasName :string='')"), call, orvanta,
                     QStringLiteral("Функция вызывает диалог синхронизации с программой Orvanta"));
        // The defaults in these signatures are repeated in the handler's arg calls; change both
        // together.
        s->AddMethod(QStringLiteral("function DoOrvantaSync(const pAliasName :string='';  DoToOrvanta :Boolean = True; "
                                    "DoFromOrvanta :Boolean = true) :string"),
                     call, orvanta,
                     QStringLiteral("Функция выполняет синхронизацию с программой Orvanta с помощью диалога и завершает работу. "
                                    "Возвращает текст ошибки, если была."));
        s->AddMethod(QStringLiteral("procedure SyncTrade(ShowDialog :Boolean; DoToTrade :Boolean = True; DoFromTrade :Boolean = true)"),
                     call, orvanta, QStringLiteral("Функция синхронизации с торговой программой"));
        s->AddMethod(QStringLiteral("function CreateBDEPacket(const STID: Integer; ExportDir: string; DateStart: TDateTime; "
                                    "DateEnd: TDateTime; FULL_REF: Boolean = False; EXPORT_NOT_SHIPPED: Boolean = False; "
                                    "InInvoicesIDs: string = ''; OutInvoicesIDs: string = ''; TableType: smallint = 0; "
                                    "WF: TMyWait = nil): string"),
                     call, orvanta,
                     QStringLiteral("Генерация пакета данных для торговой точки, работающей под управлением Orvanta-BDE"));
    }
};
}  // namespace

TDateTime PacketEmptyDate() { return EncodeDate(1000, 1, 1); }

void SetExchangeScriptCalls(IExchangeScriptCalls* Calls) { g_calls = Calls; }

void RegisterExchangeScriptModules() { fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

// The script function CreateBDEPacket: the packet builder runs on a worker
// thread with an attachment of its own while the caller's event loop keeps
// running, so the wait window's stop button works; the call returns the
// packet's name (or "" when stopped) or raises what the builder raised.
// The script procedure LoadBDEPacket loads a packet the point sent back.
#include "core/DataFolder.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/OwnConnection.h"
#include "exchange/BdePacket.h"
#include "exchange/BdePacketLoad.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "settings/MyDBIniFile.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

QString CreateBDEPacket(const TBDEPacketParams& P, TMyWait* WF) {
    TBDEPacketBuilder b;
    if (TDM* dm = DM())
        if (dm->Ini()) b.Prefix = dm->Ini()->InOutPackagePrefixBDE();
    b.Debug = AppFlagExists(QStringLiteral("DEBUG"));
    b.Wait = WF ? WF->Handle() : nullptr;
    QString result;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    // The attachment is made here with the user's login and context; the
    // worker uses it alone until it ends.
    TOwnConnection c(b.Wait);
    b.DB = &c.DB;
    std::thread worker([&] {
        try {
            result = b.Run(P);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    while (!done) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return result;
}

namespace {

bool bdePacketScriptHas(TfsMethodHelper& h, int i) { return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull(); }

Variant CallPacket(TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& h) {
    if (name == QLatin1String("LOADBDEPACKET")) {
        LoadBDEPacket(h.GetVParam(0).ToInt(), h.ParamStr(1), h.GetVParam(2).ToBool());
        return Variant();
    }
    if (name != QLatin1String("CREATEBDEPACKET")) RaiseMethodNotFound(QStringLiteral("Tcallmethodclass"), QString(), name);
    TBDEPacketParams p;
    p.STID = h.GetVParam(0).ToInt();
    p.ExportDir = h.ParamStr(1);
    p.DateStart = bdePacketScriptHas(h, 2) ? h.GetVParam(2).ToDouble() : 0;
    p.DateEnd = bdePacketScriptHas(h, 3) ? h.GetVParam(3).ToDouble() : 0;
    p.FullRef = bdePacketScriptHas(h, 4) && h.GetVParam(4).ToBool();
    p.ExportNotShipped = bdePacketScriptHas(h, 5) && h.GetVParam(5).ToBool();
    p.InInvoicesIDs = bdePacketScriptHas(h, 6) ? h.ParamStr(6) : QString();
    p.OutInvoicesIDs = bdePacketScriptHas(h, 7) ? h.ParamStr(7) : QString();
    p.TableType = bdePacketScriptHas(h, 8) ? h.GetVParam(8).ToInt() : 0;
    TMyWait* wf = nullptr;
    if (h.Count() > 9)
        if (TObject* o = h.ParamObject(9)) wf = qobject_cast<TMyWait*>(QObjectOfScript(o));
    return Variant(CreateBDEPacket(p, wf));
}

class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s) {
        s->AddMethod(QStringLiteral("function CreateBDEPacket(const STID: Integer; ExportDir: string; DateStart: TDateTime; "
                                    "DateEnd: TDateTime; FULL_REF: Boolean = False; EXPORT_NOT_SHIPPED: Boolean = False; "
                                    "InInvoicesIDs: string = ''; OutInvoicesIDs: string = ''; TableType: smallint = 0; "
                                    "WF: TMyWait = nil): string"),
                     CallPacket, QStringLiteral("Orvanta"),
                     QStringLiteral("Генерация пакета данных для торговой точки, работающей под управлением Orvanta-BDE"));
        s->AddMethod(QStringLiteral("procedure LoadBDEPacket(const STID: Integer; const FileName: string; ShowWaitForm: Boolean)"),
                     CallPacket, QStringLiteral("Orvanta"),
                     QStringLiteral("Импорт пакета из торговой точки, работающей под управлением Orvanta-BDE"));
    }
};

}  // namespace

void RegisterBdePacketScripts() { fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

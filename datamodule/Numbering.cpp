#include "datamodule/Numbering.h"
#include "core/DateTime.h"

#include "core/DatabaseError.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "settings/MyDBIniFile.h"

#include <QDate>
#include <QThread>
#include <chrono>
#include <cmath>
#include <memory>

TNumberingScope NumberingScopeFor(TDocumentType Type, TMyDBIniFile* Ini)
{
    TNumberingScope s;
    if (!Ini)
        return s;
    switch (Type) {
    case dtInInvoice:
    case dtOutInvoice:
        s.PerStorage = !Ini->SkvozNakladNomerSklad();
        s.PerReason = !Ini->SkvozNakladNomerOsnov();
        s.Period = Ini->RefrNakladNomer();
        break;
    case dtOutInvoiceFactura:
        s.PerStorage = !Ini->SkvozfacturaNomer();
        s.Period = Ini->RefrfacturaNomer();
        break;
    case dtInPayment:
        s.PerStorage = !Ini->SkvozPrihOrdNomer();
        s.Period = Ini->RefrPrihOrdNomer();
        break;
    default: break;
    }
    if (s.Period < 0 || s.Period > 3)
        s.Period = -1;
    return s;
}

TDateTime PeriodStart(int Period, TDateTime Date)
{
    const QDate d = DateTimeToQDate(Date);
    switch (Period) {
    case 0: return QDateToDateTime(d);
    case 1: return QDateToDateTime(QDate(d.year(), d.month(), 1));
    case 2: return QDateToDateTime(QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1));
    case 3: return QDateToDateTime(QDate(d.year(), 1, 1));
    default: return 0;
    }
}

QString NumberingCounterName(TDocumentType Type, const TNumberingScope& Scope, int64_t Storage, int64_t Reason,
                             TDateTime Date)
{
    QString name = QStringLiteral("GEN_DOCS_") + QString::number(int(Type));
    if (Scope.PerStorage)
        name += QStringLiteral("_S") + QString::number(Storage);
    if (Scope.PerReason)
        name += QStringLiteral("_R") + QString::number(Reason);
    if (Scope.Period >= 0)
        name += QStringLiteral("_P") + DateTimeToQDate(PeriodStart(Scope.Period, Date)).toString(QStringLiteral("yyyyMMdd"));
    return name;
}

QString GetNewDocNumber(TFbDatabase* DB, TFbTransaction* TR, TMyDBIniFile* Ini, const TNewDocNumberRequest& Request)
{
    const int type = int(Request.Type);
    if (type < dtInInvoice || type > dtWayBill)
        throw Exception(QStringLiteral("Для документа данного типа (%1) нумерация не предусмотрена").arg(type));
    std::unique_ptr<TMyWait> wait;
    if (Request.ShowWait)
        wait = std::make_unique<TMyWait>(QStringLiteral("Идет поиск следующего номера для документа"));
    const TNumberingScope scope = NumberingScopeFor(Request.Type, Ini);
    if (!scope.PerStorage && !scope.PerReason && scope.Period < 0) {
        // The sequence name comes from the fixed kind number only.
        const Variant v = LkValue(DB, TR,
                                  QStringLiteral("select gen_id(GEN_DOCS_%1, 1) from rdb$database").arg(type));
        return QString::number(LkInt64(v));
    }
    const TDateTime date = Request.DateDoc != 0 ? Request.DateDoc : std::floor(Now());
    const QString name = NumberingCounterName(Request.Type, scope, Request.StorageID, Request.ReasonID, date);
    // The counter row is made once (a concurrent maker wins, which is fine).
    try {
        LkExec(DB, nullptr,
               QStringLiteral("insert into db_generators(name, fvalue) select cast(:name as varchar(100)), '0' "
                              "from rdb$database where not exists (select 1 from db_generators where name = :name)"),
               {{QStringLiteral("name"), name}});
    } catch (const EDatabaseError& e) {
        if (!e.HasCode(FbCodes::UniqueKeyViolation) && !e.IsLockConflict())
            throw;
    }
    // Taken under a row lock; a conflict with another workstation is retried
    // until that one ends its transaction (for up to 20 s).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            const Variant v = LkExec(DB, TR,
                                     QStringLiteral("update db_generators set fvalue = cast(cast(coalesce(nullif(trim(fvalue), ''), "
                                                    "'0') as bigint) + 1 as varchar(20)) where name = :name returning fvalue"),
                                     {{QStringLiteral("name"), name}});
            return LkStr(v).trimmed();
        } catch (const EDatabaseError& e) {
            if (!e.IsLockConflict() || std::chrono::steady_clock::now() >= deadline)
                throw;
            if (TR && TR->Active() && TR->Params.contains(QStringLiteral("concurrency"), Qt::CaseInsensitive))
                throw;  // a snapshot cannot see the other's number: the caller must retry
            QThread::msleep(50);
        }
    }
}

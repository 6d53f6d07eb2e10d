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

namespace {

// The documents a kind numbers: where its numbers already stand.
struct TNumberedDocs {
    const char* Table;
    const char* Column;
    bool HasStorage;
    bool HasReason;
};

const TNumberedDocs* NumberedDocs(TDocumentType Type)
{
    static const TNumberedDocs inInvoices{"in_invoices", "number_doc", true, true};
    static const TNumberedDocs outInvoices{"out_invoices", "number_doc", true, true};
    static const TNumberedDocs inPayments{"in_payments", "number_doc", true, true};
    static const TNumberedDocs outPayments{"out_payments", "number_doc", true, true};
    static const TNumberedDocs contractsIn{"in_orgs_contracts", "number_doc", true, false};
    static const TNumberedDocs contractsOut{"out_orgs_contracts", "number_doc", true, false};
    static const TNumberedDocs facturas{"out_invoices", "number_fact", true, true};
    static const TNumberedDocs wayBills{"waybills", "number_doc", false, false};
    switch (Type) {
    case dtInInvoice: return &inInvoices;
    case dtOutInvoice: return &outInvoices;
    case dtInPayment: return &inPayments;
    case dtOutPayment: return &outPayments;
    case dtContractIn: return &contractsIn;
    case dtContractOut: return &contractsOut;
    case dtOutInvoiceFactura: return &facturas;
    case dtWayBill: return &wayBills;
    default: return nullptr;
    }
}

// A select of the highest whole number among the documents of the counter's
// scope (its storage, reason and period), 0 when there is none; its values
// go into Params. Names come from the fixed list above only.
QString HighestNumberSql(const TNumberedDocs& D, const TNumberingScope& Scope, const TNewDocNumberRequest& R,
                         TDateTime Date, TLkParams& Params)
{
    const QString col = QStringLiteral("trim(") + QLatin1String(D.Column) + QLatin1Char(')');
    QString sql = QStringLiteral("select coalesce(max(cast(%1 as bigint)), 0) from %2 where %1 similar to '[0-9]{1,18}'")
                      .arg(col, QLatin1String(D.Table));
    if (Scope.PerStorage && D.HasStorage) {
        sql += QStringLiteral(" and id_storage = :nst");
        Params.push_back({QStringLiteral("nst"), Variant(R.StorageID)});
    }
    if (Scope.PerReason && D.HasReason) {
        sql += QStringLiteral(" and coalesce(id_doc_reasons, 0) = :nr");
        Params.push_back({QStringLiteral("nr"), Variant(R.ReasonID)});
    }
    if (Scope.Period >= 0) {
        const QDate first = DateTimeToQDate(PeriodStart(Scope.Period, Date));
        const QDate next = Scope.Period == 0 ? first.addDays(1)
                           : Scope.Period == 1 ? first.addMonths(1)
                           : Scope.Period == 2 ? first.addMonths(3)
                                               : first.addYears(1);
        sql += QStringLiteral(" and date_doc >= :nd1 and date_doc < :nd2");
        Params.push_back({QStringLiteral("nd1"), Variant::FromDateTime(QDateToDateTime(first))});
        Params.push_back({QStringLiteral("nd2"), Variant::FromDateTime(QDateToDateTime(next))});
    }
    return sql;
}

}  // namespace

QString GetNewDocNumber(TFbDatabase* DB, TFbTransaction* TR, TMyDBIniFile* Ini, const TNewDocNumberRequest& Request)
{
    const int type = int(Request.Type);
    if (type < dtInInvoice || type > dtWayBill)
        throw Exception(QStringLiteral("Для документа данного типа (%1) нумерация не предусмотрена").arg(type));
    std::unique_ptr<TMyWait> wait;
    if (Request.ShowWait)
        wait = std::make_unique<TMyWait>(QStringLiteral("Идет поиск следующего номера для документа"));
    const TNumberingScope scope = NumberingScopeFor(Request.Type, Ini);
    const TDateTime date = Request.DateDoc != 0 ? Request.DateDoc : std::floor(Now());
    // A counter that starts (new, reset, or a new period) first looks at the
    // numbers the documents of its scope already have, and goes on after the
    // highest, so a number already given is never given again.
    const TNumberedDocs* docs = NumberedDocs(Request.Type);
    TLkParams highParams;
    const QString highest = docs ? HighestNumberSql(*docs, scope, Request, date, highParams) : QString();
    if (Ini && Ini->DisableGensInDocs() && docs) {
        // No counters: the next number after the documents' own.
        return QString::number(LkInt64(LkValue(DB, TR, highest, highParams)) + 1);
    }
    if (!scope.PerStorage && !scope.PerReason && scope.Period < 0) {
        // The sequence name comes from the fixed kind number only.
        const QString gen = QStringLiteral("select gen_id(GEN_DOCS_%1, %2) from rdb$database");
        int64_t n = LkInt64(LkValue(DB, TR, gen.arg(type).arg(1)));
        if (n == 1 && docs) {
            const int64_t high = LkInt64(LkValue(DB, TR, highest, highParams));
            if (high >= 1)
                n = LkInt64(LkValue(DB, TR, gen.arg(type).arg(high)));
        }
        return QString::number(n);
    }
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
            // One statement under the row's lock: a counter at 0 starts after
            // the highest number of its scope.
            const QString current = QStringLiteral("cast(coalesce(nullif(trim(fvalue), ''), '0') as bigint)");
            const QString start = docs ? QStringLiteral("(") + highest + QLatin1Char(')') : QStringLiteral("0");
            TLkParams params = highParams;
            params.push_back({QStringLiteral("name"), name});
            const Variant v = LkExec(DB, TR,
                                     QStringLiteral("update db_generators set fvalue = cast(iif(%1 = 0, %2, %1) + 1 as "
                                                    "varchar(20)) where name = :name returning fvalue")
                                         .arg(current, start),
                                     params);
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

/*
 * Reads the EGAIS record kept beside an invoice and turns its stored archive into a temporary
 * file. The invoice kind chooses the table prefix, so one set of queries serves both pairs of
 * tables. The descriptive fields come without the packed data, of which the first query reports
 * just the presence; a separate call fetches the bytes, and these can then be passed to the
 * function that writes the file. No state is kept between calls.
 */
#include "marking/EgaisDocParams.h"

#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "datamodule/LookupSql.h"

#include <QFile>

namespace {
// The prefix becomes part of a table name, which SQL cannot take as a bound parameter: itOutgoing
// leads to "out_invoices_egais".
QString Prefix(TInvoiceType Kind) { return Kind == itOutgoing ? QStringLiteral("out") : QStringLiteral("in"); }
}  // namespace

TEgaisDocParams ReadEgaisDocParams(TFbDatabase* DB, TInvoiceType Kind, int64_t ID)
{
    TEgaisDocParams p;
    if (ID == 0)
        return p;
    const QString t = Prefix(Kind);
    const TLkParams id{{QStringLiteral("id"), Variant(ID)}};
    const auto rec = LkRows(DB, nullptr,
                            QStringLiteral("select id, fsign, url, packdata is not null as has_pack from ") + t +
                                QStringLiteral("_invoices_egais where id = :id"),
                            id);
    // Leaving before p.ID is set keeps it 0, which tells the caller that there is no record.
    if (rec.empty())
        return p;
    p.ID = ID;
    const auto doc = LkRows(DB, nullptr,
                            QStringLiteral("select a.id,a.number_doc,a.date_doc,a.id_doc_reasons,(select name from doc_reasons where id = "
                                           "a.id_doc_reasons) as name_doc_reasons,summary_price,(select name from orgs where id = "
                                           "a.id_orgs) as name_orgs,(select name from orgs where id = a.id_storage) as name_storage from ") +
                                t + QStringLiteral("_invoices a  where a.id=:id"),
                            id);
    // A record whose invoice row is gone still returns its signature and address; Info then stays
    // empty.
    if (!doc.empty()) {
        const TLkRow& d = doc[0];
        const Variant date = d[QStringLiteral("date_doc")];
        p.Info = QStringLiteral("Накладная: № ") + LkStr(d[QStringLiteral("number_doc")]) + QStringLiteral(" от ") +
                 (date.IsEmptyOrNull() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), date.ToDateTime())) +
                 QStringLiteral(", основание: ") + LkStr(d[QStringLiteral("id_doc_reasons")]) + QStringLiteral(": ") +
                 LkStr(d[QStringLiteral("name_doc_reasons")]) + QStringLiteral(", на сумму: ") + LkStr(d[QStringLiteral("summary_price")]) +
                 QStringLiteral(", контрагент: ") + LkStr(d[QStringLiteral("name_orgs")]) + QStringLiteral(", склад: ") +
                 LkStr(d[QStringLiteral("name_storage")]);
    }
    p.Sign = LkStr(rec[0][QStringLiteral("fsign")]);
    p.Url = LkStr(rec[0][QStringLiteral("url")]);
    p.HasPackData = rec[0][QStringLiteral("has_pack")].ToBool();
    return p;
}

bool ReadEgaisDocPackData(TFbDatabase* DB, TInvoiceType Kind, int64_t ID, QByteArray& Data)
{
    const auto rec = LkRows(DB, nullptr, QStringLiteral("select * from ") + Prefix(Kind) + QStringLiteral("_invoices_egais where id = :id"),
                            {{QStringLiteral("id"), Variant(ID)}});
    if (rec.empty())
        return false;
    const Variant v = rec[0][QStringLiteral("packdata")];
    // A null field gives empty data and still true: the result speaks of the record, not of its
    // contents.
    Data = v.IsEmptyOrNull() ? QByteArray() : v.ToBytes();
    return true;
}

QString SaveEgaisPackDataToTemp(const QByteArray& Data)
{
    const QString name = GetUniqueFileName1(GetTempPackFolder() + u'/', QStringLiteral("tmp_pack_"), QStringLiteral("zip"));
    QFile f(name);
    // A short write counts as a failure just as a failed open does.
    if (!f.open(QIODevice::WriteOnly) || f.write(Data) != Data.size())
        throw Exception(QStringLiteral("Не могу записать файл ") + name);
    return name;
}

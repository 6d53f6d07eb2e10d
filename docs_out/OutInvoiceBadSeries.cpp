#include "docs_out/OutInvoiceBadSeries.h"

#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "docs_out/OutInvoiceDocument.h"

#include <QStringList>

namespace {
Variant nz(int64_t v) { return v == 0 ? Variant::Null() : Variant(v); }
}  // namespace

TBadSeriesScan ScanBadSeries(TDM* DM, TOutInvoiceDocument& Doc, const std::function<bool(int, const QString&)>& Progress)
{
    TBadSeriesScan r;
    TClientDataSet& t = Doc.TaThis;
    if (!t.Active()) return r;
    TFbDatabase* db = DM->UIBDB();
    auto F = [&t](const char* n) { return t.FieldByName(QString::fromLatin1(n)); };
    int row = 0;
    for (t.First(); !t.Eof(); t.Next(), ++row) {
        int kind = 0;
        Variant found, typeName;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:gtin)"));
            q.SetParamByName(QStringLiteral("id_goods"), nz(F("ID_GOODS")->AsLargeInt()));
            q.SetParamByName(QStringLiteral("id_producer"), nz(F("ID_PRODUCERS")->AsLargeInt()));
            q.SetParamByName(QStringLiteral("seria"), F("SERIA")->Value());
            q.SetParamByName(QStringLiteral("name"), F("NAME")->Value());
            q.SetParamByName(QStringLiteral("barcode"), F("BarCode")->Value());
            q.SetParamByName(QStringLiteral("gtin"), F("GTIN")->Value());
            q.ExecQuery();
            if (!q.Eof()) {
                kind = q.FieldByName(QStringLiteral("RESULT_ISBADSERIA")).ToInt();
                found = q.FieldByName(QStringLiteral("RESULT_ID_BAD_SERIES"));
                typeName = q.FieldByName(QStringLiteral("RESULT_TYPENAME"));
            }
            q.Close();
            tr.Commit();
        }
        if (kind > 0) {
            ++r.Counts[kind];
            if (!r.Names.contains(kind)) r.Names[kind] = typeName.ToString();
        }
        const int64_t card = F("ID_CARDS")->AsLargeInt();
        const int64_t had = F("ID_BS")->IsNull() ? 0 : F("ID_BS")->AsLargeInt();
        const int64_t now = found.IsEmptyOrNull() ? 0 : found.ToInt64();
        if (card != 0 && now != had) {
            // Each link is committed at once, so a stop keeps what was stored.
            TFbTransaction tr(nullptr, db);
            tr.SetParams(true, false, false);
            tr.StartTransaction();
            TFbQuery s(nullptr, &tr);
            s.SetSQL(QStringLiteral("select * from save_cards_bs(:id_cards,:id_bad_series,:bs_type,:bs_typename)"));
            s.SetParamByName(QStringLiteral("id_cards"), Variant(card));
            s.SetParamByName(QStringLiteral("id_bad_series"), nz(now));
            s.SetParamByName(QStringLiteral("bs_type"), Variant(kind));
            s.SetParamByName(QStringLiteral("bs_typename"), typeName);
            s.ExecQuery();
            const int result = s.Eof() ? 0 : s.FieldValue(0).ToInt();
            s.Close();
            tr.Commit();
            if (result == 1) ++r.Added;
            else if (result == 2) ++r.Changed;
            else if (result == -1) ++r.Removed;
            t.Edit();
            Doc.SetRecord();
            if (now == 0) {
                F("ID_BS")->Clear();
                F("TYPE_BS")->SetAsInteger(0);
            } else {
                F("ID_BS")->SetAsLargeInt(now);
                F("TYPE_BS")->SetAsInteger(kind);
                F("TYPENAME_BS")->SetValue(typeName);
            }
            t.Post();
        }
        QString status;
        if (r.Added || r.Changed || r.Removed)
            status = QStringLiteral("Добавлено: %1, Изменено: %2 Удалено: %3").arg(r.Added).arg(r.Changed).arg(r.Removed);
        if (Progress && !Progress(row, status)) {
            r.Stopped = true;
            break;
        }
    }
    return r;
}

QString BadSeriesReport(const TBadSeriesScan& Scan)
{
    QStringList lines;
    for (auto it = Scan.Counts.cbegin(); it != Scan.Counts.cend(); ++it)
        if (it.value() != 0)
            lines << Scan.Names.value(it.key()) + QStringLiteral(", Всего : ") + QString::number(it.value()) + QStringLiteral(" позиций.");
    return lines.join(QLatin1Char('\r'));
}

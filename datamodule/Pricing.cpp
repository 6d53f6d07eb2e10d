/*
 * Works out sale prices from registry data, fixed prices, group markups and scripts, and keeps
 * stored average incoming prices up to date. The markup tables are process-wide lists behind one
 * mutex: UpdateGNVLS parses the settings and replaces both, and until it has run the getters
 * return empty lists. TPricing holds only the database, settings and transaction pointers it was
 * given, and passes the database and transaction to its queries. Its settings pointer may be null,
 * in which case built-in defaults apply and the scripts are skipped. The pricing methods fall back
 * step by step to the value that the caller passed in.
 */
#include "datamodule/Pricing.h"

#include "core/ErrorHandler.h"
#include "core/MathUtils.h"
#include "core/StringList.h"
#include "core/Wait.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "settings/MyDBIniFile.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
std::mutex g_gnvlsLock;
QList<GNVLSREC> g_gnvls;
QList<TIsLiveneedNarcoticPercentREC> g_narcotic;

bool readNumber(QString s, double& out)
{
    s = s.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty())
        return false;
    bool ok = false;
    out = s.toDouble(&ok);
    return ok && std::isfinite(out);
}

// "VALUE[_org]" -> value and organisation (0 when absent).
bool readNameWithOrg(const QString& Name, double& Value, int64_t& Org)
{
    // "500_12" gives Value 500 and Org 12. "500_" fails because nothing after the underscore
    // converts to an integer, and "_12" fails on the empty number, although Org has been set by
    // then.
    const QString name = Name.trimmed();
    const int us = int(name.indexOf(QLatin1Char('_')));
    Org = 0;
    if (us >= 0) {
        bool ok = false;
        Org = name.mid(us + 1).trimmed().toLongLong(&ok);
        if (!ok)
            return false;
    }
    return readNumber(us >= 0 ? name.left(us) : name, Value);
}

bool splitLine(const QString& Line, QString& Name, QString& Value)
{
    // Only the first "=" separates, so later ones stay in the value. A line with no "=" or with
    // nothing before it is refused.
    const int eq = int(Line.indexOf(QLatin1Char('=')));
    if (eq <= 0)
        return false;
    Name = Line.left(eq);
    Value = Line.mid(eq + 1);
    return true;
}

// The fraction of a TDateTime is the time of day; floor removes it so that comparisons work on
// whole days.
TDateTime todayOr(TDateTime d)
{
    return d != 0 ? std::floor(d) : std::floor(Now());
}
}  // namespace

// "500_3=20;10;15" becomes MAXPRICE 500, ID_ORG 3, PERCENT 20, PERCENTOPT 10, MAXDISCOUNT 15. The
// first two percents are required.
QList<GNVLSREC> ParseGNVLSLines(const QStringList& NameValueLines)
{
    QList<GNVLSREC> out;
    for (const QString& line : NameValueLines) {
        QString name, value;
        if (!splitLine(line, name, value))
            continue;
        GNVLSREC r;
        if (!readNameWithOrg(name, r.MAXPRICE, r.ID_ORG))
            continue;
        const QStringList parts = value.split(QLatin1Char(';'));
        if (parts.size() < 2 || !readNumber(parts[0], r.PERCENT) || !readNumber(parts[1], r.PERCENTOPT))
            continue;
        // The third part is optional: when it is absent or unreadable the line is still kept with
        // the default MAXDISCOUNT, and a fraction is cut, so "12,7" gives 12.
        double md = 0;
        if (parts.size() >= 3 && readNumber(parts[2], md))
            r.MAXDISCOUNT = int(md);
        out << r;
    }
    // Limits 500, 0, 100 come out as 100, 500, 0. Two zeros compare as equal, which the sort
    // requires, and the stable sort keeps rows with equal limits in the order read.
    std::stable_sort(out.begin(), out.end(), [](const GNVLSREC& a, const GNVLSREC& b) {
        if (a.MAXPRICE == 0 || b.MAXPRICE == 0)
            return a.MAXPRICE != 0 && b.MAXPRICE == 0;
        return a.MAXPRICE < b.MAXPRICE;
    });
    return out;
}

QList<TIsLiveneedNarcoticPercentREC> ParseIsLiveneedNarcoticLines(const QStringList& NameValueLines)
{
    QList<TIsLiveneedNarcoticPercentREC> out;
    for (const QString& line : NameValueLines) {
        QString name, value;
        if (!splitLine(line, name, value))
            continue;
        TIsLiveneedNarcoticPercentREC r;
        // The settings page keys a row "PERCENT" or "PERCENT_org": only the
        // organisation after "_" counts; a number before it is kept as it was.
        if (!readNameWithOrg(name, r.PERCENT, r.ID_ORG)) {
            // Reached when either half of the key fails to parse. "x_7=10_5" is kept with PERCENT
            // 0, ID_ORG 7, Percent 10 and PercentOpt 5, while "10_x=10_5" is dropped because the
            // organisation is not an integer.
            r.PERCENT = 0;
            const int us = int(name.indexOf(QLatin1Char('_')));
            bool ok = us < 0;
            r.ID_ORG = us < 0 ? 0 : name.mid(us + 1).trimmed().toLongLong(&ok);
            if (!ok)
                continue;
        }
        // The value is split on "_" here, not on ";" as in ParseGNVLSLines. These parts fill
        // Percent and PercentOpt, which are separate fields from the key's PERCENT.
        const QStringList parts = value.split(QLatin1Char('_'));
        if (parts.size() < 2 || !readNumber(parts[0], r.Percent) || !readNumber(parts[1], r.PercentOpt))
            continue;
        out << r;
    }
    return out;
}

// The caller gets its own list, taken under the lock, so a later UpdateGNVLS does not change it
// while it is being walked.
QList<GNVLSREC> GNVLSTable()
{
    std::lock_guard<std::mutex> l(g_gnvlsLock);
    return g_gnvls;
}

QList<TIsLiveneedNarcoticPercentREC> IsLiveneedNarcoticTable()
{
    std::lock_guard<std::mutex> l(g_gnvlsLock);
    return g_narcotic;
}

// A null Ini empties both tables. Reading and parsing finish before the lock is taken, so readers
// wait only for the two assignments.
void UpdateGNVLS(TCustomIniFile* Ini)
{
    QList<GNVLSREC> gnvls;
    QList<TIsLiveneedNarcoticPercentREC> narcotic;
    if (Ini) {
        TStringList lines;
        Ini->ReadSectionValues(QStringLiteral("gnvlspercent"), lines);
        gnvls = ParseGNVLSLines(lines.ToStringList());
        TStringList lines2;
        Ini->ReadSectionValues(QStringLiteral("IsliveneedNarcoticPercents"), lines2);
        narcotic = ParseIsLiveneedNarcoticLines(lines2.ToStringList());
    }
    std::lock_guard<std::mutex> l(g_gnvlsLock);
    g_gnvls = gnvls;
    g_narcotic = narcotic;
}

// Zero and negative prices count as absent. With registry 90 and invoice 100, Priority 0 gives 100
// and Priority 1 gives 90; with registry 0 both give 100.
Currency CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice, int Priority)
{
    if (Priority != 0) {
        if (PriceRegistry.value > 0)
            return PriceRegistry;
        if (InInvoice.value > 0)
            return InInvoice;
    } else {
        if (InInvoice.value > 0)
            return InInvoice;
        if (PriceRegistry.value > 0)
            return PriceRegistry;
    }
    return Currency();
}

Currency RoundPriceByDivNum(int N, Currency Price)
{
    // Also covers zero and negative N, which must not reach the division below.
    if (N <= 1)
        return Price;
    // Price / N to kopecks (half away from zero); one kopeck is 100 units.
    const int64_t part = int64_t(std::llround((long double)Price.value / N / 100.0L)) * 100;
    // The result splits into N equal parts of whole kopecks and may differ from Price: 100.00 with
    // N = 3 is raw 1000000, part becomes 333300, and the result is raw 999900, or 99.99.
    return Currency::FromRaw(part * N);
}

// Takes at most one row from the stored procedure. When there is none, the default record is
// returned, with ID 0 and a zero price. Empty barcode and GTIN strings are sent as NULL.
RegistryPriceREC TPricing::GetRegistryPrice(const TRegistryPriceRequest& Request)
{
    RegistryPriceREC r;
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select  * from get_registry_price(:id_goods,:id_producers,:barcode,:gtin,"
                                            ":curr_date,:isliveneed)"),
                             {{QStringLiteral("id_goods"), LkIdOrNull(Request.GoodsID)},
                              {QStringLiteral("id_producers"), LkIdOrNull(Request.ProducerID)},
                              {QStringLiteral("barcode"), Request.Barcode.isEmpty() ? Variant::Null() : Variant(Request.Barcode)},
                              {QStringLiteral("gtin"), Request.GTIN.isEmpty() ? Variant::Null() : Variant(Request.GTIN)},
                              {QStringLiteral("curr_date"), Variant::FromDateTime(todayOr(Request.Date))},
                              {QStringLiteral("isliveneed"), Request.IsLiveneed ? 1 : 0}},
                             1);
    if (rows.empty())
        return r;
    const auto& row = rows[0];
    const Variant price = row[QStringLiteral("PRICE")];
    // A null price becomes 0, which CheckPriceRegistry then treats as no registry price.
    r.Price = price.IsEmptyOrNull() ? Currency() : price.ToCurrency();
    r.ID = LkInt64(row[QStringLiteral("ID")]);
    r.NAME = LkStr(row[QStringLiteral("NAME")]);
    r.MNN = LkStr(row[QStringLiteral("MNN")]);
    r.FORM = LkStr(row[QStringLiteral("FORM")]);
    r.NAME_PRODUCER = LkStr(row[QStringLiteral("NAME_PRODUCER")]);
    r.CODE = LkStr(row[QStringLiteral("CODE")]);
    r.REG_NUMBER = LkStr(row[QStringLiteral("REG_NUMBER")]);
    r.ORDER_NUMBER = LkStr(row[QStringLiteral("ORDER_NUMBER")]);
    r.PLACE_CAP = int(LkInt64(row[QStringLiteral("PLACE_CAP")]));
    // The three date columns share one rule: null is stored as 0.
    for (auto [field, target] : {std::pair{"REG_DATE", &r.REG_DATE}, std::pair{"DATE_START", &r.DATE_START},
                                 std::pair{"DATE_END", &r.DATE_END}}) {
        const Variant v = row[QLatin1String(field)];
        *target = v.IsEmptyOrNull() ? 0 : v.ToDateTime();
    }
    return r;
}

Currency TPricing::CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice)
{
    // The "::" is needed because the member hides the free function of the same name. Without
    // settings the priority is 0, so the invoice price is tried first.
    return ::CheckPriceRegistry(PriceRegistry, InInvoice, m_ini ? m_ini->MaxOutPriceFromRegistryPriority() : 0);
}

// The ordering puts the storage's own rows before the common ones, then limited bands by rising
// max_price, then unlimited bands (null or 0). For common bands 100, 500 and 0, a price of 300
// rules out 100 and takes 500. Because storage comes first, even the storage's unlimited band
// beats a limited common one.
double TPricing::GetGroupMarkup(int64_t GroupID, int64_t StorageID, Currency Price, int VarNum)
{
    // A column name cannot be bound, so it is picked from two literals; a VarNum other than 1 uses
    // price_percent.
    const QString col = VarNum == 1 ? QStringLiteral("price_percent1") : QStringLiteral("price_percent");
    const auto found = rows(QStringLiteral("select first 1 a.%1 from goods_groups_attribs a "
                                            "where a.id_goods_groups = :gr "
                                            "and (a.id_storage = :st or a.id_storage is null) "
                                            "and (coalesce(a.max_price, 0) = 0 or a.max_price >= :price) "
                                            "and a.%1 is not null "
                                            "order by iif(a.id_storage is null, 1, 0), "
                                            "iif(coalesce(a.max_price, 0) = 0, 1, 0), a.max_price")
                                 .arg(col),
                             {{QStringLiteral("gr"), GroupID},
                              {QStringLiteral("st"), LkIdOrNull(StorageID)},
                              {QStringLiteral("price"), Price.ToDouble()}},
                             1);
    if (!found.empty())
        return LkDouble(found[0].Values[0]);
    // With no matching band the group's own percent applies. The "none" result is -1 because 0 is
    // a valid markup.
    const Variant v = value(QStringLiteral("select %1 from goods_groups where id = :gr").arg(col), {{QStringLiteral("gr"), GroupID}});
    return v.IsEmptyOrNull() ? -1 : v.ToDouble();
}

Currency TPricing::GetOutPricesFromGroupList(const TOutPriceRequest& Request)
{
    // With the time removed, a fixed price whose date_end is today's date is still valid all day.
    const TDateTime today = todayOr(Request.Today);
    const TLkParams p{{QStringLiteral("id_goods"), Request.GoodsID},
                      {QStringLiteral("st"), LkIdOrNull(Request.StorageID)},
                      {QStringLiteral("today"), Variant::FromDateTime(today)}};
    // Fixed prices: goods and storage, goods, groups and storage, groups.
    const Variant fixed = value(
        QStringLiteral("select first 1 f.fixedprice from goods_fixed_prices f "
                       "where coalesce(f.fixedprice, 0) <> 0 "
                       "and (f.date_start is null or f.date_start <= :today) "
                       "and (f.date_end is null or f.date_end >= :today) "
                       "and (f.id_storage is null or f.id_storage = :st) "
                       "and (f.id_goods = :id_goods or f.id_goods_groups in "
                       "(select r.id_goods_groups from goods_groups_ref r where r.id_goods = :id_goods)) "
                       "order by iif(f.id_goods is null, 1, 0), iif(f.id_storage is null, 1, 0), f.id"),
        p);
    // A fixed price ends the search before InPrice is looked at, so it applies even when InPrice
    // is 0.
    if (!fixed.IsEmptyOrNull())
        return fixed.ToCurrency();
    // A markup needs a positive base; without one the method returns CurrValue.
    if (Request.InPrice.value > 0) {
        QList<int64_t> groups;
        for (const auto& r : rows(QStringLiteral("select r.id_goods_groups, g.id_goods_groups_cat from goods_groups_ref r "
                                                   "join goods_groups g on g.id = r.id_goods_groups "
                                                   "where r.id_goods = :id_goods and coalesce(g.isdisabled, 0) = 0 "
                                                   "order by g.id_goods_groups_cat, g.id"),
                                    p))
            groups << LkInt64(r.Values[0]);
        // Enabled groups are tried by category, then by id, and the first usable percent wins;
        // percents are not added up. A 0 percent also ends the search and gives InPrice rounded to
        // kopecks.
        for (int64_t g : groups) {
            const double pct = GetGroupMarkup(g, Request.StorageID, Request.InPrice, Request.VarNum);
            if (pct >= 0) {
                const double price = Request.InPrice.ToDouble() * (1.0 + pct / 100.0);
                // Rounds to whole kopecks, then scales to raw units of 100 per kopeck: 33.33 with
                // 15 percent is 38.3295, rounds to 3833 kopecks and is stored as raw 383300, or
                // 38.33.
                return Currency::FromRaw(int64_t(std::llround(price * 100.0)) * 100);
            }
        }
    }
    return Request.CurrValue;
}

std::vector<TLkRow> TPricing::rows(const QString& SQL, const TLkParams& Params, int MaxRows)
{
    return LkRows(m_db, m_tr, SQL, Params, MaxRows);
}

Variant TPricing::value(const QString& SQL, const TLkParams& Params)
{
    return LkValue(m_db, m_tr, SQL, Params);
}

Currency TPricing::GetEqualPricesFromScript(int64_t GoodsID, Currency CurrValue, Currency Price, int NDS)
{
    const QString script = m_ini ? m_ini->EqualCensScript().trimmed() : QString();
    const auto runner = PriceScriptRunner();
    // A null m_ini leaves the script empty, so this exit also protects the m_ini calls below.
    if (script.isEmpty() || !runner)
        return CurrValue;
    try {
        // The script receives its inputs as named variables, with "Result" preset to CurrValue. A
        // null or empty outcome falls back to CurrValue.
        const Variant v = runner(script, {{QStringLiteral("Result"), Variant(CurrValue)},
                                          {QStringLiteral("EqualPricesPercent"), m_ini->EqualCensPercent()},
                                          {QStringLiteral("Price"), Variant(Price)},
                                          {QStringLiteral("NDS"), NDS},
                                          {QStringLiteral("ID_GOODS"), GoodsID}});
        return v.IsEmptyOrNull() ? CurrValue : v.ToCurrency();
    } catch (const Exception& e) {
        // A script failure is shown as a hint and not passed on, so a price calculation in
        // progress can continue.
        CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении скрипта"));
        return CurrValue;
    }
}

Currency TPricing::GetEqualOutPricesFromScript(int64_t GoodsID, Currency CurrValue, Currency Price, int NDS,
                                               Currency FirstPrice, int64_t StorageID)
{
    const QString script = m_ini ? m_ini->EqualRSCensScript().trimmed() : QString();
    const auto runner = PriceScriptRunner();
    if (script.isEmpty() || !runner)
        return CurrValue;
    try {
        // Built inside the try, so an Exception from the storage lookup also ends in the hint and
        // CurrValue.
        TOrgLookups orgs(m_db, m_ini, m_tr);
        const Variant v = runner(script, {{QStringLiteral("Result"), Variant(CurrValue)},
                                          {QStringLiteral("EqualPricesPercent"), m_ini->EqualRSCensPercent()},
                                          {QStringLiteral("Price"), Variant(Price)},
                                          {QStringLiteral("NDS"), NDS},
                                          {QStringLiteral("ID_GOODS"), GoodsID},
                                          {QStringLiteral("FirstPercentFormula"), m_ini->FirstPercentFormula()},
                                          {QStringLiteral("FirstPercentType"), orgs.GetFirstNacenTypeFromOrg(StorageID)},
                                          {QStringLiteral("FirstPrice"), Variant(FirstPrice)},
                                          {QStringLiteral("ID_STORAGE"), StorageID}});
        return v.IsEmptyOrNull() ? CurrValue : v.ToCurrency();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении скрипта"));
        return CurrValue;
    }
}

int TPricing::CheckAVGPrices(int Days, TMyWait* WF, TDateTime Today)
{
    if (Days <= 0)
        Days = m_ini ? m_ini->AVGPricesDays() : 30;
    // Counts back from a whole day: 45000.6 with 30 days gives 44970. The query has no upper
    // bound, so documents dated after Today are included.
    const TDateTime from = todayOr(Today) - Days;
    if (WF)
        WF->SetText(QStringLiteral("Сбор информации по приходам"));
    // The average is weighted by quantity / quantity_dnmr, with a null or zero divisor taken as 1.
    // Price 10, quantity 20, divisor 10 adds 20 to S and 2 to Q; price 16, quantity 1, divisor 0
    // adds 16 and 1; the average is 36 / 3 = 12. The left join with coalesce keeps invoices that
    // have no reason row, while types 1 and 2 are excluded.
    const auto rows = LkRows(
        m_db, m_tr,
        QStringLiteral("select r.id_goods, h.id_storage, "
                       "cast(sum(r.price * r.quantity / coalesce(nullif(r.quantity_dnmr, 0), 1)) as double precision) as s, "
                       "cast(sum(r.quantity * 1.0 / coalesce(nullif(r.quantity_dnmr, 0), 1)) as double precision) as q, "
                       "cast(avg(r.price) as double precision) as a, "
                       "(select gr.price_avg from goods_registries gr where gr.id_goods = r.id_goods "
                       "and gr.id_storage = h.id_storage) as old_avg "
                       "from in_invoices h join in_invoices_rows r on r.id_in_invoices = h.id "
                       "left join doc_reasons d on d.id = h.id_doc_reasons "
                       "where h.date_doc >= :dt and coalesce(d.invoice_type, 0) not in (1, 2) "
                       "group by r.id_goods, h.id_storage"),
        {{QStringLiteral("dt"), Variant::FromDateTime(from)}});
    if (WF)
        WF->SetText(QStringLiteral("Заполнение таблицы"));
    int written = 0;
    for (const auto& r : rows) {
        const double q = LkDouble(r[QStringLiteral("Q")]);
        // Quantities can add up to zero; the plain average of the row prices then avoids a
        // division by zero.
        const double avg = q != 0 ? LkDouble(r[QStringLiteral("S")]) / q : LkDouble(r[QStringLiteral("A")]);
        const Currency price = Currency::FromDouble(avg);
        const Variant old = r[QStringLiteral("OLD_AVG")];
        // Compared as raw Currency, after rounding, so noise in the double does not cause a write.
        // Unchanged rows are not counted in the result.
        if (!old.IsEmptyOrNull() && old.ToCurrency().value == price.value)
            continue;
        const int64_t goods = LkInt64(r[QStringLiteral("ID_GOODS")]);
        const int64_t storage = LkInt64(r[QStringLiteral("ID_STORAGE")]);
        const TLkParams p{{QStringLiteral("g"), goods}, {QStringLiteral("s"), storage}, {QStringLiteral("p"), Variant(price)}};
        const Variant updated =
            LkExec(m_db, m_tr,
                   QStringLiteral("update goods_registries set price_avg = :p where id_goods = :g and id_storage = :s "
                                  "returning id"),
                   p);
        // An empty "returning id" means the update matched no row, so the goods and storage pair
        // is inserted.
        if (updated.IsEmptyOrNull())
            LkExec(m_db, m_tr,
                   QStringLiteral("insert into goods_registries(id_goods, id_storage, price_avg) values (:g, :s, :p)"), p);
        ++written;
    }
    return written;
}

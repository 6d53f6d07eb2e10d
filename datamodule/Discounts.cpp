/*
 * Works out which discounts, coupon types and gifts apply to a sale. Date, storage, goods and
 * reason conditions are matched in SQL, while times of day and weekdays are tested in C++. A
 * moment of 0 is replaced by the current time in nowOr, and passing a fixed one makes a result
 * repeatable. The queries share the connection and transaction given to the constructor; the
 * weekday and time-window checks need the settings object and report no discount without it.
 */
#include "datamodule/Discounts.h"
#include "core/DateTime.h"

#include "datamodule/LookupSql.h"
#include "settings/MyDBIniFile.h"

#include <QDate>
#include <cmath>

namespace {
// 0 stands for "not given", so the moment zero itself cannot be asked for.
TDateTime nowOr(TDateTime d)
{
    return d != 0 ? d : Now();
}
// Dropping the time keeps a row valid through its last day: at 45000.75 the parameter is 45000, so
// date_end 45000 still satisfies date_end >= :today, which 45000.75 would not.
Variant dateParam(TDateTime d)
{
    return Variant::FromDateTime(std::floor(d));
}
// Subtracting the floor keeps the result non-negative for negative input too: -0.25 gives 0.75.
double frac(double x)
{
    return x - std::floor(x);
}
}  // namespace

// Qt's dayOfWeek already counts from Monday, so no shift is needed; it returns 0 for an invalid
// date.
int WeekDayMondayFirst(TDateTime Date)
{
    return DateTimeToQDate(Date).dayOfWeek();
}

bool TimeInWindow(double T, double Min, double Max)
{
    // T may be a full timestamp, since only its time of day is kept; the limits are reduced the
    // same way so that all three compare on one scale.
    T = frac(T);
    Min = frac(Min);
    Max = frac(Max);
    // Without this test an unset window would still match at exactly midnight, because both ends
    // are inclusive.
    if (Min == 0 && Max == 0)
        return false;
    if (Min <= Max)
        return T >= Min && T <= Max;
    // For 22:00 to 06:00, Min is about 0.917 and Max 0.25: 23:00 (0.958) passes the first test,
    // 03:00 (0.125) the second, and noon (0.5) neither.
    return T >= Min || T <= Max;
}

FixedDiscRec TDiscounts::GetFixedDiscounts(const TFixedDiscountRequest& R)
{
    FixedDiscRec res;
    // Taken once, so that the date filter in the query and the time test in the loop refer to the
    // same moment even around midnight.
    const TDateTime now = nowOr(R.Now);
    // An empty condition column places no restriction, but a row must name goods or a group. A row
    // that limits shelf life or income date is refused when the request leaves that date at 0,
    // because the parameter is then null. The casts give a type to parameters for which an is not
    // null test alone supplies none. The query has no first 1, since the best-ranked row may still
    // fail the time test below.
    const auto rows = LkRows(
        m_db, m_tr,
        QStringLiteral(
            "select d.* from goods_discounts d "
            "where coalesce(d.isdisabled, 0) = 0 "
            "and (d.id_goods is null or d.id_goods = :id_goods) "
            "and (d.id_goods_groups is null or d.id_goods_groups in "
            "(select r.id_goods_groups from goods_groups_ref r where r.id_goods = :id_goods)) "
            "and (d.id_goods is not null or d.id_goods_groups is not null) "
            "and (d.id_storage is null or d.id_storage = :id_storage) "
            "and (d.date_start is null or d.date_start <= :today) "
            "and (d.date_end is null or d.date_end >= :today) "
            "and (d.shelf_life_from is null or (cast(:shelf_life as date) is not null and d.shelf_life_from <= cast(:shelf_life as date))) "
            "and (d.shelf_life_to is null or (cast(:shelf_life as date) is not null and d.shelf_life_to >= cast(:shelf_life as date))) "
            "and (d.date_in_from is null or (cast(:date_in as date) is not null and d.date_in_from <= cast(:date_in as date))) "
            "and (d.date_in_to is null or (cast(:date_in as date) is not null and d.date_in_to >= cast(:date_in as date))) "
            "and (d.id_doc_reasons_in is null or d.id_doc_reasons_in = :reason_in) "
            "and (d.id_doc_reasons_out is null or d.id_doc_reasons_out = :reason_out) "
            "and (coalesce(trim(d.barcode), '') = '' or trim(d.barcode) = cast(:barcode as varchar(100))) "
            "and (coalesce(d.is_cash_form, 0) = 0 or cast(:is_cash_form as integer) = 1) "
            "and (coalesce(d.ismarking, 0) = 0 or cast(:ismarking as integer) = 1) "
            "order by iif(d.id_storage is null, 1, 0), iif(d.id_goods is null, 1, 0), d.id"),
        {{QStringLiteral("id_goods"), R.GoodsID},
         {QStringLiteral("id_storage"), LkIdOrNull(R.StorageID)},
         {QStringLiteral("today"), dateParam(now)},
         {QStringLiteral("shelf_life"), R.ShelfLife != 0 ? dateParam(R.ShelfLife) : Variant::Null()},
         {QStringLiteral("date_in"), R.DateIn != 0 ? dateParam(R.DateIn) : Variant::Null()},
         {QStringLiteral("reason_in"), LkIdOrNull(R.DocReasonInID)},
         {QStringLiteral("reason_out"), LkIdOrNull(R.DocReasonOutID)},
         {QStringLiteral("barcode"), R.Barcode.trimmed()},
         {QStringLiteral("is_cash_form"), R.IsCashForm ? 1 : 0},
         {QStringLiteral("ismarking"), R.IsMarking ? 1 : 0}});
    for (const auto& row : rows) {
        const Variant ts = row[QStringLiteral("TIME_START")], te = row[QStringLiteral("TIME_END")];
        // A row with neither time set holds all day and skips the test.
        if (!ts.IsEmptyOrNull() || !te.IsEmptyOrNull()) {
            const double t = frac(now);
            const double a = ts.IsEmptyOrNull() ? 0 : frac(ts.ToDateTime());
            // A missing end becomes 1, past every time of day: a start of 18:00 alone gives 0.75
            // to 1, and 21:36 (0.9) fits. TimeInWindow cannot replace this, as it would reduce 1
            // to 0.
            const double b = te.IsEmptyOrNull() ? 1 : frac(te.ToDateTime());
            const bool inside = a <= b ? (t >= a && (te.IsEmptyOrNull() || t <= b)) : (t >= a || t <= b);
            if (!inside)
                continue;
        }
        res.IsDiscount = true;
        res.DiscountValue = LkDouble(row[QStringLiteral("DISCOUNT_VALUE")]);
        res.DiscountSummaryValue = LkDouble(row[QStringLiteral("DISCOUNT_SUMMARY")]);
        res.Section = int(LkInt64(row[QStringLiteral("CASH_SECTION")]));
        res.DOC_REASON = LkInt64(row[QStringLiteral("ID_DOC_REASONS")]);
        res.DR_DSC_OFF = LkInt64(row[QStringLiteral("DR_DSC_OFF")]) != 0;
        // The first row that fits decides alone; discounts of later rows are not added up.
        break;
    }
    return res;
}

bool TDiscounts::FixedDiscountsActivatedNow(TDateTime Now_)
{
    // The order matters: the null test guards the two settings calls after it.
    return m_ini && m_ini->CheckFixedDiscounts() && m_ini->FixedDiscountsDays(WeekDayMondayFirst(nowOr(Now_)));
}

int TDiscounts::IsSkidki(TDateTime Now_)
{
    if (!m_ini || !m_ini->CheckSkidki())
        return 0;
    const TDateTime now = nowOr(Now_);
    // The weekday is that of the moment itself, not of the window's start: at 03:00 on Saturday a
    // window of 22:00 to 06:00 needs Saturday enabled.
    if (!m_ini->SkidkiDays(WeekDayMondayFirst(now)))
        return 0;
    // The first window is tested first, so where the two overlap the answer is 1.
    if (TimeInWindow(now, m_ini->SkidkiMinTime(), m_ini->SkidkiMaxTime()))
        return 1;
    if (TimeInWindow(now, m_ini->SkidkiMinTime1(), m_ini->SkidkiMaxTime1()))
        return 2;
    return 0;
}

void TDiscounts::CheckSkidkiChanges()
{
    if (m_ini)
        m_ini->ClearCash();
}

// Picks the highest minimum that the sum reaches: with minimums 500, 1000 and 3000, a sum of 1200
// gets the type of 1000. Types without a minimum sort last and serve as the fallback; equal
// minimums are settled by the lower ID.
int64_t TDiscounts::GetDiscountCouponType(Currency Summary, int64_t DocReasonID, int64_t StorageID, TDateTime Today)
{
    const TDateTime today = std::floor(nowOr(Today));
    return LkInt64(LkValue(
        m_db, m_tr,
        QStringLiteral("select first 1 t.id from discount_coupon_types t "
                       "where coalesce(t.isdisabled, 0) = 0 "
                       "and coalesce(t.issue_enabled, 0) = 1 "
                       "and (t.active_first_day is null or t.active_first_day <= :today) "
                       "and (t.issue_min_summary is null or t.issue_min_summary <= :summary) "
                       "and (t.issue_id_doc_reasons is null or t.issue_id_doc_reasons = :reason) "
                       "and (t.issue_id_storage is null or t.issue_id_storage = :storage) "
                       "order by t.issue_min_summary desc nulls last, t.id"),
        {{QStringLiteral("today"), dateParam(today)},
         {QStringLiteral("summary"), Variant(Summary)},
         {QStringLiteral("reason"), LkIdOrNull(DocReasonID)},
         {QStringLiteral("storage"), LkIdOrNull(StorageID)}}));
}

double TDiscounts::GetRosnPercentByBarcode(const QString& Barcode, int64_t StorageID, TDateTime Today)
{
    const QString code = Barcode.trimmed();
    // Returning early keeps a blank scan from matching a row whose barcode is blank.
    if (code.isEmpty())
        return 0;
    // The match is exact: a storage gets only its own rows, with no fallback to rows without
    // storage, unlike gifts and coupon types.
    const QString storageCond =
        StorageID == 0 ? QStringLiteral("id_storage is null") : QStringLiteral("id_storage = :storage");
    TLkParams p{{QStringLiteral("barcode"), code}, {QStringLiteral("today"), dateParam(nowOr(Today))}};
    // Bound only when the condition above contains :storage, so the SQL text and the parameter
    // list have to change together.
    if (StorageID != 0)
        p.push_back({QStringLiteral("storage"), StorageID});
    return LkDouble(LkValue(m_db, m_tr,
                            QStringLiteral("select first 1 \"PERCENT\" from discount_barcode where IsEnabled = 1 "
                                           "and trim(barcode) = :barcode and %1 "
                                           "and (date_from is null or date_from <= :today) "
                                           "and (date_to is null or date_to >= :today) order by id")
                                .arg(storageCond),
                            p));
}

TGoodsGiftRec TDiscounts::GetGoodsGifts(int64_t StorageID, int64_t GoodsID, TDateTime Today)
{
    TGoodsGiftRec g;
    const auto rows = LkRows(m_db, m_tr,
                             QStringLiteral("select first 1 g.* from goods_gifts g where g.id_goods = :id_goods "
                                            "and coalesce(g.isdisabled, 0) = 0 "
                                            "and (g.id_storage is null or g.id_storage = :storage) "
                                            "and (g.date_start is null or g.date_start <= :today) "
                                            "order by iif(g.id_storage is null, 1, 0), g.id"),
                             {{QStringLiteral("id_goods"), GoodsID},
                              {QStringLiteral("storage"), LkIdOrNull(StorageID)},
                              {QStringLiteral("today"), dateParam(nowOr(Today))}},
                             1);
    if (rows.empty())
        return g;
    const auto& r = rows[0];
    // Quantities are stored as numerator and denominator: 3 over 2 gives 1.5. A denominator of
    // zero or less counts as 1, which avoids dividing by zero.
    auto qty = [&](const char* q, const char* d) {
        const double dn = LkDouble(r[QLatin1String(d)]);
        return LkDouble(r[QLatin1String(q)]) / (dn > 0 ? dn : 1);
    };
    g.ID = LkInt64(r[QStringLiteral("ID")]);
    g.ID_GOODS_GIFT = LkInt64(r[QStringLiteral("ID_GOODS_GIFT")]);
    g.QUANTITY = qty("QUANTITY", "QUANTITY_DNMR");
    g.QUANTITY_GIFT = qty("QUANTITY_GIFT", "QUANTITY_GIFT_DNMR");
    // Applies the same denominator rule in integers, so that one third stays exact where the
    // double above is rounded.
    auto exact = [&](const char* q, const char* d) {
        const int64_t dn = LkInt64(r[QLatin1String(d)]);
        return TRational(LkInt64(r[QLatin1String(q)]), int32_t(dn > 0 ? dn : 1));
    };
    g.Quantity = exact("QUANTITY", "QUANTITY_DNMR");
    g.QuantityGift = exact("QUANTITY_GIFT", "QUANTITY_GIFT_DNMR");
    g.MULTIPLE_QNT = LkInt64(r[QStringLiteral("MULTIPLE_QNT")]) != 0;
    const Variant price = r[QStringLiteral("PRICE")];
    g.PRICE = price.IsEmptyOrNull() ? Currency() : price.ToCurrency();
    g.PERCENT = LkDouble(r[QStringLiteral("PERCENT")]);
    return g;
}

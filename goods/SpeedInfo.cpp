/*
 * Calculates how fast goods sell and their ABC groups, and stores the results in goods_registries.
 * CheckSpeedInfo runs the statement built by SpeedInfoSQL, copies the rows into a local table,
 * takes shares and groups from CalcSpeedShares and saves the table to a file. RecalcPotrebDays
 * updates that file and SaveSpeedInfo reads it, so a calculation for the same storage has to come
 * before a save. Storage 0 means no storage filter and is NULL in the database. The later steps
 * find the statement's columns by name, so a renamed column must be changed in them too.
 */
#include "goods/SpeedInfo.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/MathUtils.h"
#include "core/Rational.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/OwnConnection.h"
#include "db/znFib.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
const QString kNoRight = QStringLiteral("У данного пользователя нет доступа к процедурам расчета и сохранения скоростей продаж");

// Without a handle there is nothing to stop. The exception leaves the caller before its file save
// or commit, which is how a stopped run keeps its results from being stored.
void checkStop(const std::shared_ptr<TWaitHandle>& W)
{
    if (W && W->Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
}

void setProgress(const std::shared_ptr<TWaitHandle>& W, int Percent)
{
    if (W) W->SetProgressBarPosition(Percent);
}

void setText(const std::shared_ptr<TWaitHandle>& W, const QString& Text)
{
    if (W) W->SetText(Text);
}

// The numerator is in the named column and the denominator in the same name with _DNMR. A zero
// denominator counts as 1, so 15 over 10 gives 1.5 and 15 over 0 gives 15.
double speedInfoQuantityOf(TDataSet& D, const char* Name)
{
    const QString n = QString::fromLatin1(Name);
    const int d = D.FieldByName(n + QStringLiteral("_DNMR"))->AsInteger();
    return double(D.FieldByName(n)->AsLargeInt()) / double(d == 0 ? 1 : d);
}

Variant nullableDouble(const std::optional<double>& v) { return v ? Variant(*v) : Variant::Null(); }
}  // namespace

// Without settings the defaults declared in the structure stay in force, Pow10AsDecimal included,
// because the function returns before reading it.
TSpeedInfoParams TSpeedInfoParams::From(TMyDBIniFile* Ini)
{
    TSpeedInfoParams p;
    if (!Ini) return p;
    p.PeriodDays = Ini->SpeedInfoPeriodDays();
    p.MaxDateInterval = Ini->SpeedInfoMaxDateInterval();
    p.MinBalance = Ini->SpeedInfoMinBalance();
    p.MinDays = Ini->SpeedInfoMinDays();
    p.MinRetailCount = Ini->SpeedInfoMinRetailCount();
    p.SpeedFormula = Ini->SpeedInfoSpeedFormula();
    p.DocReasonsOut = Ini->SpeedInfoDocReasonsOut();
    p.MaxPercentChange = Ini->SpeedInfoMaxPercentChange();
    p.CoeffAmount = Ini->CoeffABCAmount();
    p.CoeffSumm = Ini->CoeffABCSumm();
    p.CoeffMargin = Ini->CoeffABCMargin();
    p.A1 = Ini->CoeffABC_A1();
    p.A2 = Ini->CoeffABC_A2();
    p.A3 = Ini->CoeffABC_A3();
    p.B = Ini->CoeffABC_B();
    p.Pow10AsDecimal = GetPow10AsDecimal();
    return p;
}

// Accepts semicolons and commas and drops parts that are not whole numbers: "1; 2,x,,3" becomes
// "1,2,3". The result is pasted into the statement text, so nothing but numbers and commas may
// come out of here.
QString SpeedReasonList(const QString& Setting)
{
    QStringList ids;
    for (const QString& part : QString(Setting).replace(u';', u',').split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong id = part.trimmed().toLongLong(&ok);
        if (ok) ids << QString::number(id);
    }
    return ids.join(u',');
}

// Builds an execute block that walks the movements by goods and date and returns one row per
// enabled goods item, or no rows when the period has no documents. The settings are written into
// the text as literals; MIN_BALANCE is the one value the caller binds. Names such as :DT_FIRST and
// :ID_STORAGE in the body are variables of the block, not parameters to set.
QString SpeedInfoSQL(const TSpeedInfoParams& P, int64_t Storage)
{
    const QString n = P.Pow10AsDecimal ? QStringLiteral("1") : QStringLiteral("0");
    const QString storageIn = Storage != 0 ? QStringLiteral(" and i.id_storage = :ID_STORAGE") : QString();
    const QString reasons = SpeedReasonList(P.DocReasonsOut);
    // With no valid reasons the condition is 1 = 1 and all outgoing rows count. With a list, a
    // document without a reason does not count, because NULL in (...) is not true.
    const QString counted = reasons.isEmpty() ? QStringLiteral("1 = 1") : QStringLiteral("R_REASON in (%1)").arg(reasons);
    QString s;
    // The returned names become the columns of the table in CheckSpeedInfo. The share, coefficient
    // and group columns leave the block as NULL, since they need totals over the complete list and
    // are filled in there; POTREB_DAYS is left to RecalcPotrebDays.
    s += QStringLiteral(
        "execute block(MIN_BALANCE TDBL = :MIN_BALANCE)\n"
        "returns (ID TID, CODE TNN, NAME TNAME, RETAIL_COUNT integer,\n"
        " BALANCE TQUANTITY, BALANCE_DNMR TDNMR, BALANCE_STRING varchar(100),\n"
        " BALANCE_FIRST TQUANTITY, BALANCE_FIRST_DNMR TDNMR, BALANCE_FIRST_STRING varchar(100),\n"
        " DAYS integer, SPEED numeric(18,3), ABC varchar(10), SPEED_OLD numeric(18,3), ABC_OLD varchar(10),\n"
        " QUANTITY_IN TQUANTITY, QUANTITY_IN_DNMR TDNMR, QUANTITY_IN_STRING varchar(100),\n"
        " QUANTITY_OUT TQUANTITY, QUANTITY_OUT_DNMR TDNMR, QUANTITY_OUT_STRING varchar(100),\n"
        " QUANTITY_OUT_ALL TQUANTITY, QUANTITY_OUT_ALL_DNMR TDNMR, QUANTITY_OUT_ALL_STRING varchar(100),\n"
        " BAD_QUANTITY_DBL TDBL, BAD_SUMMARY TMONEY_NULL, SUMMARY_IN TMONEY_NULL, SUMMARY_OUT TMONEY_NULL,\n"
        " PRICE TMONEY_NULL, PRICE_AVG TMONEY_NULL, PART_AMOUNT TDBL, PART_SUMMARY TMONEY_NULL, PART_MARGIN TDBL,\n"
        " COEFF_AMOUNT TDBL, COEFF_SUMMARY TDBL, COEFF_MARGIN TDBL, FULL_COEFF TDBL, INCREASING_COEFF TDBL,\n"
        " ALL_DAYS integer, ALL_TORG_DAYS integer, MIN_QUANTITY TQUANTITY, FILTER_TAG smallint, POTREB_DAYS integer,\n"
        " DIFF_SPEED_PERCENT TDBL)\n"
        "as\n"
        "declare DT_FIRST date; declare DT_LAST date; declare ID_STORAGE TID;\n"
        "declare R_ID TID; declare R_DATE date; declare R_OUT smallint; declare R_REASON TID;\n"
        "declare R_Q TQUANTITY; declare R_D TDNMR; declare R_PRICE TMONEY_NULL; declare R_PRICE_IN TMONEY_NULL;\n"
        "declare LAST_ID TID; declare LAST_DATE date; declare QD TDBL;\n"
        "begin\n"
        "  ABC = null; FILTER_TAG = null; POTREB_DAYS = null;\n"
        "  PART_AMOUNT = null; PART_SUMMARY = null; PART_MARGIN = null; COEFF_AMOUNT = null; COEFF_SUMMARY = null;\n"
        "  COEFF_MARGIN = null; FULL_COEFF = null; INCREASING_COEFF = null;\n");
    s += QStringLiteral("  ALL_DAYS = %1;\n").arg(P.PeriodDays);
    // The period ends MaxDateInterval days before today and includes both its ends, hence
    // PeriodDays - 1 below. With 30 days, an interval of 1 and today the 31st, it runs from the
    // 1st to the 30th.
    s += QStringLiteral("  DT_LAST = dateadd(%1 day to current_date);\n").arg(-P.MaxDateInterval);
    s += QStringLiteral("  DT_FIRST = dateadd(%1 day to DT_LAST);\n").arg(-(P.PeriodDays - 1));
    // The attribute and registry lookups compare with "is not distinct from", so NULL finds the
    // rows that belong to no storage; a plain "=" would find none.
    s += QStringLiteral("  ID_STORAGE = %1;\n").arg(Storage != 0 ? QString::number(Storage) : QStringLiteral("NULL"));
    // TEMP_DATE_IDX is emptied first so that dates of an earlier run do not count. Crossing it
    // with the goods gives an enabled item a zero row for each date with documents, so days with
    // stock but no movement are seen too. The order by goods and date is essential: a change of
    // R_ID sends out the finished item and starts the next. The %1 marks become the storage
    // condition, which is empty for storage 0.
    s += QStringLiteral(
             "  delete from TEMP_DATE_IDX;\n"
             "  insert into TEMP_DATE_IDX (FDATE)\n"
             "    select i.date_doc from out_invoices i where i.date_doc between :DT_FIRST and :DT_LAST%1\n"
             "    union distinct\n"
             "    select i.date_doc from in_invoices i where i.date_doc between :DT_FIRST and :DT_LAST%1;\n"
             "  select count(*) from TEMP_DATE_IDX into ALL_TORG_DAYS;\n"
             "  LAST_ID = null;\n"
             "  for select x.id_goods, x.date_doc, x.po, x.id_doc_reasons, x.quantity, x.quantity_dnmr, x.price, x.price_in from (\n"
             "    select r.id_goods, i.date_doc, 0 as po, cast(null as bigint) as id_doc_reasons, r.quantity, r.quantity_dnmr,\n"
             "      cast(0 as numeric(18,4)) as price, cast(0 as numeric(18,4)) as price_in\n"
             "      from in_invoices i join in_invoices_rows r on r.id_in_invoices = i.id join goods g on g.id = r.id_goods\n"
             "      where i.date_doc between :DT_FIRST and :DT_LAST and g.ISDISABLED=0%1\n"
             "    union all\n"
             "    select r.id_goods, i.date_doc, 1, i.id_doc_reasons, r.quantity, r.quantity_dnmr, r.price,\n"
             "      (select c.price from in_invoices_rows ir join cards c on ir.id_cards= c.id where ir.id = r.id_in_invoices_rows)\n"
             "      from out_invoices i join out_invoices_rows r on r.id_out_invoices = i.id join goods g on g.id = r.id_goods\n"
             "      where i.date_doc between :DT_FIRST and :DT_LAST and g.ISDISABLED=0%1\n"
             "    union all\n"
             "    select g.id, t.fdate, 0, null, 0, null, 0, 0 from goods g cross join TEMP_DATE_IDX t where g.ISDISABLED=0\n"
             "  ) x order by 1,2\n"
             "  into :R_ID, :R_DATE, :R_OUT, :R_REASON, :R_Q, :R_D, :R_PRICE, :R_PRICE_IN do\n"
             "  begin\n"
             "    if (LAST_ID is distinct from R_ID) then\n"
             "    begin\n"
             "      if (LAST_ID is not null) then suspend;\n"
             "      LAST_ID = R_ID; ID = R_ID;\n"
             "      select code, name from goods where id = :ID into :CODE, :NAME;\n")
             .arg(storageIn);
    // The opening balance is asked for the day before DT_FIRST: with 30 days DT_FIRST is DT_LAST
    // minus 29 and this date is DT_LAST minus 30. The movements of the period are then applied on
    // top of it.
    s += QStringLiteral("      select balance, balance_dnmr from get_balances1(:ID, :ID_STORAGE, dateadd(%1 day to :DT_LAST))"
                        " into :BALANCE_FIRST, :BALANCE_FIRST_DNMR;\n")
             .arg(-P.PeriodDays);
    // The output variables live on from one item to the next, so they are reset here. The NULLs
    // before the lookups are needed because a select into that finds no row leaves its variables
    // as they were. BALANCE starts from the opening balance; further down it takes incoming
    // quantities as R_Q and outgoing ones as -R_Q.
    s += QStringLiteral(
             "      BALANCE_FIRST_STRING = GET_RATIONAL_NORM_STRING(BALANCE_FIRST, BALANCE_FIRST_DNMR, 1, %1);\n"
             "      MIN_QUANTITY = null; PRICE = null; ABC_OLD = null; SPEED_OLD = null;\n"
             "      select first 1 min_quantity from GOODS_ATTRIBUTES where id_goods = :ID and ID_STORAGE is not distinct from :ID_STORAGE into :MIN_QUANTITY;\n"
             "      select first 1 PRICE_CURRENT,ABC,SPEED from GOODS_REGISTRIES where id_goods = :ID and ID_STORAGE is not distinct from :ID_STORAGE into :PRICE,:ABC_OLD,:SPEED_OLD;\n"
             "      QUANTITY_IN = 0; QUANTITY_IN_DNMR = null; QUANTITY_OUT = 0; QUANTITY_OUT_DNMR = null;\n"
             "      QUANTITY_OUT_ALL = 0; QUANTITY_OUT_ALL_DNMR = null; SUMMARY_OUT = 0; SUMMARY_IN = 0;\n"
             "      PRICE_AVG = null; DIFF_SPEED_PERCENT = null; BALANCE = BALANCE_FIRST; BALANCE_DNMR = BALANCE_FIRST_DNMR;\n"
             "      DAYS = 0; LAST_DATE = null; RETAIL_COUNT = 0;\n"
             "    end\n"
             "    if (R_OUT = 1) then\n"
             "    begin\n"
             "      select result, result_dnmr from GET_RATIONAL_DIFF(:QUANTITY_OUT_ALL, :QUANTITY_OUT_ALL_DNMR, :R_Q, :R_D) into :QUANTITY_OUT_ALL, :QUANTITY_OUT_ALL_DNMR;\n")
             .arg(n);
    // The reason condition limits the quantity sold, the number of sales and the sums.
    // QUANTITY_OUT_ALL and BALANCE are updated outside it, so goods written off for another reason
    // still lower the balance.
    s += QStringLiteral("      if (%1) then\n").arg(counted);
    // LAST_DATE keeps a date from being counted again: two sales of an item on one date add 1 to
    // DAYS. An item with fewer counted outgoing rows than MinRetailCount keeps a NULL speed.
    s += QStringLiteral(
             "      begin\n"
             "        select result, result_dnmr from GET_RATIONAL_DIFF(:QUANTITY_OUT, :QUANTITY_OUT_DNMR, :R_Q, :R_D) into :QUANTITY_OUT, :QUANTITY_OUT_DNMR;\n"
             "        RETAIL_COUNT = RETAIL_COUNT + 1;\n"
             "        QD = cast(R_Q as double precision) / coalesce(nullif(R_D, 0), 1);\n"
             "        SUMMARY_OUT = SUMMARY_OUT + QD * coalesce(R_PRICE, 0);\n"
             "        SUMMARY_IN = SUMMARY_IN + QD * coalesce(R_PRICE_IN, 0);\n"
             "        PRICE_AVG = SUMMARY_OUT / RETAIL_COUNT;\n"
             "      end\n"
             "      select result, result_dnmr from GET_RATIONAL_DIFF(:BALANCE, :BALANCE_DNMR, -:R_Q, :R_D) into :BALANCE, :BALANCE_DNMR;\n"
             "    end\n"
             "    else\n"
             "    begin\n"
             "      select result, result_dnmr from GET_RATIONAL_DIFF(:QUANTITY_IN, :QUANTITY_IN_DNMR, :R_Q, :R_D) into :QUANTITY_IN, :QUANTITY_IN_DNMR;\n"
             "      select result, result_dnmr from GET_RATIONAL_DIFF(:BALANCE, :BALANCE_DNMR, :R_Q, :R_D) into :BALANCE, :BALANCE_DNMR;\n"
             "    end\n"
             // A trading day: the item moved, or it had stock of at least the
             // smallest balance (the quantity, not the stored numerator).
             "    if (R_DATE is distinct from LAST_DATE and ((BALANCE > 0 and cast(BALANCE as double precision) / coalesce(nullif(BALANCE_DNMR, 0), 1) >= :MIN_BALANCE) or R_Q <> 0)) then\n"
             "    begin\n"
             "      DAYS = DAYS + 1; LAST_DATE = R_DATE;\n"
             "    end\n"
             "    SPEED = null;\n"
             "    if (RETAIL_COUNT >= %1) then\n"
             "    begin\n")
             .arg(P.MinRetailCount);
    // A nonzero SpeedFormula divides by all dates with documents, zero by the item's own trading
    // days, of which there must be at least MinDays. For 12 sold, 20 common dates and 5 own days
    // the speeds are 0.6 and 2.4. The tests for more than 0 prevent a division by zero and leave
    // SPEED NULL.
    if (P.SpeedFormula != 0)
        s += QStringLiteral("      if (ALL_TORG_DAYS > 0) then SPEED = round(GET_RATIONAL_DBL(QUANTITY_OUT, QUANTITY_OUT_DNMR) / ALL_TORG_DAYS, 3);\n");
    else
        s += QStringLiteral("      if (DAYS > 0 and DAYS >= %1) then SPEED = round(GET_RATIONAL_DBL(QUANTITY_OUT, QUANTITY_OUT_DNMR) / DAYS, 3);\n")
                 .arg(P.MinDays);
    // These values are worked out again on each source row, and those standing when the item
    // changes are returned. A missing speed counts as 0 in the deviation, while the percentage
    // needs an old speed above 0: 1.2 against 1.0 gives 20. The last suspend returns the final
    // item, which no change of R_ID would send out.
    s += QStringLiteral(
             "    end\n"
             "    BALANCE_STRING = GET_RATIONAL_NORM_STRING(BALANCE, BALANCE_DNMR, 1, %1);\n"
             "    QUANTITY_IN_STRING = GET_RATIONAL_NORM_STRING(QUANTITY_IN, QUANTITY_IN_DNMR, 1, %1);\n"
             "    QUANTITY_OUT_STRING = GET_RATIONAL_NORM_STRING(QUANTITY_OUT, QUANTITY_OUT_DNMR, 1, %1);\n"
             "    QUANTITY_OUT_ALL_STRING = GET_RATIONAL_NORM_STRING(QUANTITY_OUT_ALL, QUANTITY_OUT_ALL_DNMR, 1, %1);\n"
             "    BAD_QUANTITY_DBL = round(coalesce(SPEED, 0) - coalesce(SPEED_OLD, 0), 3);\n"
             "    BAD_SUMMARY = coalesce(nullif(PRICE_AVG, 0), PRICE) * BAD_QUANTITY_DBL;\n"
             "    if (coalesce(SPEED_OLD, 0) > 0) then DIFF_SPEED_PERCENT = (SPEED / SPEED_OLD - 1) * 100;\n"
             "  end\n"
             "  if (LAST_ID is not null) then suspend;\n"
             "end")
             .arg(n);
    return s;
}

// The limits are accumulated percentages tested from the lowest up, so they must not decrease
// among the groups in use. With A1 = 80, A2 = A3 = 0 and B = 95, a value of 75 gives A, 90 gives B
// and 99 gives C. An item with no quantity is X whatever its coefficient.
QString SpeedABCGroup(double Amount, double IncreasingCoeff, const TSpeedInfoParams& P)
{
    if (Amount == 0) return QStringLiteral("X");
    if (IncreasingCoeff <= P.A1) return (P.A2 != 0 || P.A3 != 0) ? QStringLiteral("A1") : QStringLiteral("A");
    if (IncreasingCoeff <= P.A2) return QStringLiteral("A2");
    if (IncreasingCoeff <= P.A3) return QStringLiteral("A3");
    if (IncreasingCoeff <= P.B) return QStringLiteral("B");
    return QStringLiteral("C");
}

// Works in two passes: the first needs the totals to give each row its shares and weighted
// coefficient, the second accumulates the coefficients from the largest down and derives the
// group. The order of Rows itself is left alone, because CheckSpeedInfo matches them to table
// records by position.
void CalcSpeedShares(std::vector<TSpeedShareRow>& Rows, const TSpeedInfoParams& P)
{
    double amount = 0, sum = 0, margin = 0;
    for (const TSpeedShareRow& r : Rows) {
        // Negative quantities and sums lower the totals as they are, while a row's own share below
        // is held at 0 or more before the division.
        amount += r.QuantityOut;
        sum += r.SummaryOut;
        margin += r.SummaryOut - r.SummaryIn;
    }
    for (TSpeedShareRow& r : Rows) {
        // A share stays empty when its total is zero; it then counts as 0 in the coefficient and
        // is written to the table as NULL.
        r.PartAmount.reset();
        r.PartSummary.reset();
        r.PartMargin.reset();
        if (amount != 0) r.PartAmount = std::max(r.QuantityOut, 0.0) / amount * 100;
        if (sum != 0) r.PartSummary = std::max(r.SummaryOut, 0.0) / sum * 100;
        if (margin != 0) r.PartMargin = std::max(r.SummaryOut - r.SummaryIn, 0.0) / margin * 100;
        r.CoeffAmount = r.PartAmount.value_or(0) * P.CoeffAmount;
        r.CoeffSummary = r.PartSummary.value_or(0) * P.CoeffSumm;
        r.CoeffMargin = r.PartMargin.value_or(0) * P.CoeffMargin;
        r.FullCoeff = r.CoeffAmount + r.CoeffSummary + r.CoeffMargin;
    }
    std::vector<size_t> order(Rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indexes instead of rows preserves the caller's order. The stable sort keeps rows
    // with equal coefficients in their given order, so the same input yields the same groups.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Rows[a].FullCoeff > Rows[b].FullCoeff; });
    double running = 0;
    for (size_t i : order) {
        TSpeedShareRow& r = Rows[i];
        // The accumulated value includes the row itself: coefficients 50, 30 and 20 give 50, 80
        // and 100. With A1 = 80, A2 = A3 = 0 and B = 95 the groups are A, A and C.
        r.IncreasingCoeff = r.FullCoeff + running;
        running = r.IncreasingCoeff;
        r.ABC = SpeedABCGroup(r.QuantityOut, r.IncreasingCoeff, P);
    }
}

double LimitSpeedChange(double OldSpeed, double NewSpeed, double Percent)
{
    if (Percent == 0 || OldSpeed == 0 || NewSpeed == OldSpeed) return NewSpeed;
    return std::max(OldSpeed * (1 - Percent / 100), std::min(OldSpeed * (1 + Percent / 100), NewSpeed));
}

// Scales the average quantity per trading day to N days: 30 sold in 20 days with N = 7 is 10.5,
// which rounds to 10. Zero days give 0 instead of a division by zero.
int SpeedPotrebDays(double QuantityOut, int Days, int N)
{
    if (Days == 0) return 0;
    return int(std::nearbyint(QuantityOut / Days * N));  // the default rounding mode: halves to even
}

// Calculation, save and RecalcPotrebDays meet through this name, one file per storage: storage 3
// gives speedgoods3.cds and no storage speedgoods0.cds. The folder is created on the way, so a
// caller can write straight to the path.
QString GetSpeedTableName(int64_t Storage)
{
    const QString dir = IncludeTrailingPathDelimiter(GetAppDataFolder()) + QStringLiteral("speedgoods");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/speedgoods") + QString::number(Storage) + QStringLiteral(".cds");
}

void CheckSpeedInfo(int64_t Storage, TMyWait* WF) { CheckSpeedInfo(Storage, WF ? WF->Handle() : nullptr); }

// The right is checked before a connection is opened. Reading the rows takes the progress bar to
// 70 percent and the ABC pass takes it to 100.
void CheckSpeedInfo(int64_t Storage, const std::shared_ptr<TWaitHandle>& WF)
{
    if (!CheckAccessRight(QStringLiteral("PREQ:SPEEDTOVAR"))) throw Exception(kNoRight);
    TOwnConnection con(WF);
    const TSpeedInfoParams P = TSpeedInfoParams::From(DM() ? DM()->Ini() : nullptr);
    const QString base = QStringLiteral("Расчет скоростей") +
                         (Storage != 0 ? QStringLiteral(" на складе ") + QString::number(Storage) : QString());
    // The step suffix is shown just for a chosen storage; with storage 0 the text stays the same
    // through all steps.
    auto text = [&](const QString& suffix) { setText(WF, Storage != 0 ? base + suffix : base); };
    setProgress(WF, 0);
    text(QString());
    con.TR->StartTransaction();
    TFbQuery q(nullptr, con.TR.get());
    q.SetSQL(QStringLiteral("select count(*) from goods"));
    q.ExecQuery();
    // At least 1, because the count is a divisor for the progress. It includes disabled goods,
    // which the statement skips, so the bar may stop short of 70 until the next step sets it.
    const int64_t goodsCount = std::max<int64_t>(1, q.FieldValue(0).ToInt64());
    q.Close();
    const QString sql = SpeedInfoSQL(P, Storage);
    // With the DEBUG flag the finished statement is written out for inspection, replacing the
    // previous one. If the file cannot be opened the calculation goes on without it.
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        QFile f(IncludeTrailingPathDelimiter(GetAppDataFolder()) + QStringLiteral("scripts/CHECKSPEEDINFO.sql"));
        QDir().mkpath(QFileInfo(f).path());
        if (f.open(QIODevice::WriteOnly)) f.write(sql.toUtf8());
    }
    q.SetSQL(sql);
    q.SetParamByName(QStringLiteral("MIN_BALANCE"), Variant(P.MinBalance));
    q.ExecQuery();

    // The rows as they come, in goods order.
    TClientDataSet T;
    T.LogChanges = false;
    const int cols = q.FieldCount();
    // The table gets the statement's columns in the same order, which the copy by index below
    // relies on. Decimal and currency types become floating point and wide strings become plain
    // strings.
    for (int i = 0; i < cols; ++i) {
        int type = 0, size = 0;
        DbHelpers::ColumnFieldType(q.FieldInfo(i), type, size);
        TFieldType t = TFieldType(type);
        if (t == ftBCD || t == ftFMTBcd || t == ftCurrency) t = ftFloat;
        if (t == ftWideString) t = ftString;
        T.FieldDefs.Add(q.FieldInfo(i).Name, t, size);
    }
    T.CreateDataSet();
    int64_t rec = 0;
    while (!q.Eof()) {
        T.Append();
        for (int i = 0; i < cols; ++i) T.Fields(i)->SetValue(q.FieldValue(i));
        T.Post();
        ++rec;
        // 500 rows read out of 1000 goods show 35 percent; the minimum keeps this phase from
        // passing 70.
        setProgress(WF, int(std::min<int64_t>(70, rec * 70 / goodsCount)));
        checkStop(WF);
        q.Next();
    }
    q.Close();

    text(QStringLiteral(" - копирование"));
    setProgress(WF, 70);
    text(QStringLiteral(" - пересчитываем коэффициенты ABC.."));
    std::vector<TSpeedShareRow> rows;
    rows.reserve(size_t(T.RecordCount()));
    // Gathers the figures in table order, so that rows[i] belongs to record i. Nothing may sort,
    // add or delete records of T until the second pass has written the results back.
    for (T.First(); !T.Eof(); T.Next()) {
        TSpeedShareRow r;
        r.QuantityOut = speedInfoQuantityOf(T, "QUANTITY_OUT");
        r.SummaryOut = T.FieldByName(QStringLiteral("SUMMARY_OUT"))->AsFloat();
        r.SummaryIn = T.FieldByName(QStringLiteral("SUMMARY_IN"))->AsFloat();
        rows.push_back(r);
    }
    CalcSpeedShares(rows, P);
    text(QStringLiteral(" - расставляем ABC-группы.."));
    const int64_t count = std::max<int64_t>(1, int64_t(rows.size()));
    size_t i = 0;
    for (T.First(); !T.Eof(); T.Next(), ++i) {
        const TSpeedShareRow& r = rows[i];
        T.Edit();
        T.FieldByName(QStringLiteral("PART_AMOUNT"))->SetValue(nullableDouble(r.PartAmount));
        T.FieldByName(QStringLiteral("PART_SUMMARY"))->SetValue(nullableDouble(r.PartSummary));
        T.FieldByName(QStringLiteral("PART_MARGIN"))->SetValue(nullableDouble(r.PartMargin));
        T.FieldByName(QStringLiteral("COEFF_AMOUNT"))->SetValue(Variant(r.CoeffAmount));
        T.FieldByName(QStringLiteral("COEFF_SUMMARY"))->SetValue(Variant(r.CoeffSummary));
        T.FieldByName(QStringLiteral("COEFF_MARGIN"))->SetValue(Variant(r.CoeffMargin));
        T.FieldByName(QStringLiteral("FULL_COEFF"))->SetValue(Variant(r.FullCoeff));
        T.FieldByName(QStringLiteral("INCREASING_COEFF"))->SetValue(Variant(r.IncreasingCoeff));
        T.FieldByName(QStringLiteral("ABC"))->SetValue(Variant(r.ABC));
        T.Post();
        // The second pass covers the last 30 percent in whole steps: record 50 of 200 gives 70 + 7
        // = 77.
        setProgress(WF, int(70 + int64_t(i + 1) * 30 / count));
        checkStop(WF);
    }
    text(QStringLiteral(" - вывод.."));
    // Last chance to stop before the file is written; a stop up to here leaves an earlier
    // calculation in place.
    checkStop(WF);
    T.SaveToFile(GetSpeedTableName(Storage), dfXMLUTF8);
    if (con.TR->Active()) con.TR->Commit();
}

TSpeedSaveResult SaveSpeedInfo(int64_t Storage, TMyWait* WF) { return SaveSpeedInfo(Storage, WF ? WF->Handle() : nullptr); }

// Writes the speeds and groups of the saved calculation to goods_registries in one transaction:
// existing rows are updated if they differ, missing ones inserted. Rows that fail are counted and
// skipped, and the others are still committed. Saving has its own access right, apart from the one
// for calculating.
TSpeedSaveResult SaveSpeedInfo(int64_t Storage, const std::shared_ptr<TWaitHandle>& WF)
{
    if (!CheckAccessRight(QStringLiteral("PREQ:SPEEDTOVAR:SAVE"))) throw Exception(kNoRight);
    TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
    // Without settings the percentage is 0, which LimitSpeedChange takes as no limit.
    const double p = ini ? ini->SpeedInfoMaxPercentChange() : 0;
    const QString file = GetSpeedTableName(Storage);
    if (!QFileInfo::exists(file)) throw Exception(QStringLiteral("Не найден файл с расчетами скорости продаж"));
    TOwnConnection con(WF);
    const QString base = QStringLiteral("Идет изменение в параметрах товаров") +
                         (Storage != 0 ? QStringLiteral(" на складе ") + QString::number(Storage) : QString());
    setProgress(WF, 0);
    setText(WF, base);
    const Variant storage = Storage != 0 ? Variant(Storage) : Variant::Null();

    TClientDataSet local;
    local.LoadFromFile(file);
    con.TR->SetParams(true, false, false);
    con.TR->StartTransaction();
    TFbQuery ins(nullptr, con.TR.get()), upd(nullptr, con.TR.get()), sel(nullptr, con.TR.get());
    ins.SetSQL(QStringLiteral("insert into goods_registries(ID_GOODS,ID_STORAGE,SPEED,ABC) values (:ID_GOODS,:ID_STORAGE,:SPEED,:ABC)"));
    upd.SetSQL(QStringLiteral("update goods_registries set SPEED = :SPEED, ABC = :ABC where ID = :ID"));
    // The storage may be NULL here, and "is not distinct from" matches such rows where "=" would
    // not.
    sel.SetSQL(QStringLiteral("select ID, ID_GOODS, SPEED, ABC from goods_registries where id_storage is not distinct from :id_storage"));
    sel.SetParamByName(QStringLiteral("id_storage"), storage);
    sel.ExecQuery();
    struct TReg {
        int64_t ID;
        Variant Speed;
        QString ABC;
    };
    // The registry rows of the storage are read once and then looked up by goods ID, which saves a
    // query per item. If an item has several rows, the one read last replaces the others and is
    // the one updated.
    QHash<int64_t, TReg> regs;
    while (!sel.Eof()) {
        regs.insert(sel.FieldValue(1).ToInt64(), TReg{sel.FieldValue(0).ToInt64(), sel.FieldValue(2), sel.FieldValue(3).ToString()});
        sel.Next();
    }
    sel.Close();

    TSpeedSaveResult res;
    const int64_t count = std::max<int64_t>(1, local.RecordCount());
    int64_t rec = 0;
    for (local.First(); !local.Eof(); local.Next()) {
        ++rec;
        const int64_t goods = local.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        const QString abc = local.FieldByName(QStringLiteral("ABC"))->AsString();
        double v = local.FieldByName(QStringLiteral("SPEED"))->AsFloat();
        // The handler is inside the loop so that one failing item does not end the whole save.
        try {
            auto it = regs.constFind(goods);
            if (it != regs.constEnd()) {
                // A missing old speed counts as 0, so the new one is taken without a limit.
                const double o = it->Speed.IsEmptyOrNull() ? 0 : it->Speed.ToDouble();
                // The limit comes first and the rounding to three decimals second, so the value
                // compared below is the one that would be stored. With a 50 percent limit, an old
                // speed of 2 and a calculated 5, 3 is stored.
                v = znRoundTo(LimitSpeedChange(o, v, p), -3);
                // Half of the last stored decimal is the tolerance: old 1.234 and new 1.2343,
                // rounded to 1.234, are the same. A NULL speed is written even if the new one is
                // 0, and a changed group alone is enough for an update.
                if (!it->Speed.IsEmptyOrNull() && std::fabs(o - v) < 0.0005 && it->ABC == abc) {
                    ++res.Unchanged;
                } else {
                    upd.SetParamByName(QStringLiteral("SPEED"), Variant(v));
                    upd.SetParamByName(QStringLiteral("ABC"), abc.isEmpty() ? Variant::Null() : Variant(abc));
                    upd.SetParamByName(QStringLiteral("ID"), Variant(it->ID));
                    upd.ExecQuery();
                    ++res.Updated;
                }
            } else {
                // A new registry row has no old speed to compare with, so the calculated one is
                // rounded and stored without the percentage limit.
                ins.SetParamByName(QStringLiteral("ID_GOODS"), Variant(goods));
                ins.SetParamByName(QStringLiteral("ID_STORAGE"), storage);
                ins.SetParamByName(QStringLiteral("SPEED"), Variant(znRoundTo(v, -3)));
                ins.SetParamByName(QStringLiteral("ABC"), abc.isEmpty() ? Variant::Null() : Variant(abc));
                ins.ExecQuery();
                ++res.Inserted;
            }
        } catch (const EAbort&) {
            // Passes an abort on to the caller instead of counting it as a failed item.
            throw;
        } catch (const Exception&) {
            ++res.Failed;
            if (Storage != 0) setText(WF, base + QStringLiteral(" - не отредактировано: ") + QString::number(res.Failed));
        }
        setProgress(WF, int(std::lround(double(rec) / double(count) * 100)));
        // Stands outside the try block, so a stop ends the loop before the commit and not as a
        // failed item.
        checkStop(WF);
    }
    setText(WF, QStringLiteral("Фиксация..."));
    con.TR->Commit();
    // The date is recorded after the commit, so a stopped or failed save does not move it.
    if (ini) ini->SetLastSpeedDate(Storage, Date());
    if (res.Failed == 0)
        CreateHint(QStringLiteral("Операция сохранения коэффициентов продаж завершена"), QStringLiteral(" "));
    else
        CreateHintW(QStringLiteral("Некоторые позиции в списке товара\rне удалось изменить!\rВсего: ") + QString::number(res.Failed) +
                        QStringLiteral(" позиций.") + QStringLiteral("\r") + QStringLiteral("Повторите ввод!"),
                    QStringLiteral(" "), 30);
    return res;
}

// Recalculates the need for Days days in the saved file without running the statement again. With
// no calculation for the storage it does nothing.
void RecalcPotrebDays(int Days, int64_t Storage)
{
    const QString file = GetSpeedTableName(Storage);
    if (!QFileInfo::exists(file)) return;
    TClientDataSet T;
    T.LoadFromFile(file);
    T.LogChanges = false;
    bool changed = false;
    for (T.First(); !T.Eof(); T.Next()) {
        const int v = SpeedPotrebDays(speedInfoQuantityOf(T, "QUANTITY_OUT"), T.FieldByName(QStringLiteral("DAYS"))->AsInteger(), Days);
        TField* f = T.FieldByName(QStringLiteral("POTREB_DAYS"));
        if (v != f->AsInteger()) {
            T.Edit();
            // A need of 0 is stored as NULL, the value the column has after a calculation.
            f->SetValue(v == 0 ? Variant::Null() : Variant(v));
            T.Post();
            changed = true;
        }
    }
    // The file is rewritten only if at least one need has changed.
    if (changed) T.SaveToFile(file, dfXMLUTF8);
}

// A key that is already registered is skipped, so a repeated call leaves existing entries as they
// are. The keys must match those tested in CheckSpeedInfo and SaveSpeedInfo.
void RegisterSpeedInfoRights()
{
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("PREQ:SPEEDTOVAR"), QStringLiteral("Расчет скорости продаж"),
                           QStringLiteral("Доступ к процедурам расчета скорости продаж"), true, true, 0},
          TAccessRightInfo{QStringLiteral("PREQ:SPEEDTOVAR:SAVE"), QStringLiteral("Сохранение скорости продаж в базе"),
                           QStringLiteral("Доступ к сохранению рассчитанных скоростей продаж"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
}

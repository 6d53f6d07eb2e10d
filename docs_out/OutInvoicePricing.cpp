/*
 * Reprices the rows of the open outgoing invoice by a markup, by the party's group list, by fixed
 * discounts or by a pricing script. The first three collect row keys with TOutRowWalk, return to
 * each row by its key, compute, cap and round a price and pass it to the document's SetPrice; the
 * script sets prices itself and the walk only repeats them through SetPrice. PriceByMarkup stores
 * its rounding settings in the document, and the group list and fixed discount runs read them from
 * there, so they round as the document was last set.
 */
#include "docs_out/OutInvoicePricing.h"

#include "docs_out/OutInvoiceDocument.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Discounts.h"
#include "datamodule/Pricing.h"
#include "db/FbClient.h"
#include "goods/PricingRules.h"
#include "settings/MyDBIniFile.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Percents are signed and a discount is negative, so the larger number is the smaller discount.
// With a limit of -10, -15 becomes -10, while -5 and +5 stay as they are.
double LimitDiscount(double Percent, std::optional<double> MaxDiscount)
{
    return MaxDiscount ? std::max(*MaxDiscount, Percent) : Percent;
}

Currency MarkupPrice(Currency Base, double Percent, int Rounding, bool Up, int Divisor)
{
    // A zero base stays zero and never reaches the rounding.
    if (Base == Currency()) return Currency();
    const long double p = (long double)Base.ToDouble() * (1 + Percent / 100.0L);
    // The product is first brought to two decimals, then rounded by the chosen mode; otherwise a
    // floating-point tail could push an upward rounding one step too far. 200.00 at -10 enters the
    // second rounding as 180.00.
    return GetRoundingMoney(ToMoney(znRoundToExt(-2, rpDefault, p)), Rounding, Up, false, Divisor);
}

namespace {

// The chosen rows' keys first (a new price may move a row of a grid sorted
// by price), then each row in turn with the controls off; the current row
// comes back at the end.
class TOutRowWalk {
public:
    TOutRowWalk(TOutInvoiceDocument& Doc, const std::function<bool(int64_t)>& Chosen) : m_ds(Doc.TaThis)
    {
        if (!m_ds.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
        m_ds.CheckBrowseMode();
        m_ds.DisableControls();
        // 0 stands for an empty invoice and tells the destructor that there is no row to return
        // to.
        m_current = m_ds.IsEmpty() ? 0 : key();
        // Chosen is asked while the dataset stands on the row in question, so it may read the
        // row's fields; an empty Chosen takes every row.
        for (m_ds.First(); !m_ds.Eof(); m_ds.Next())
            if (!Chosen || Chosen(key())) Rows << key();
    }
    // Runs on an exception too: an edit left open is cancelled before the move back, and the
    // controls disabled by the constructor are enabled again.
    ~TOutRowWalk()
    {
        if (m_ds.State() != dsBrowse) m_ds.Cancel();
        if (m_current != 0) m_ds.Locate(QStringLiteral("IDPRIMARY"), Variant(m_current));
        m_ds.EnableControls();
    }
    // False means the row can no longer be found; the callers then skip it and do not count it.
    bool Go(int64_t Row) { return m_ds.Locate(QStringLiteral("IDPRIMARY"), Variant(Row)); }
    QList<int64_t> Rows;

private:
    int64_t key() { return m_ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(); }
    TDataSet& m_ds;
    int64_t m_current = 0;
};

// The fixed price or group markup of the current row for Party, the row's
// price when neither applies.
Currency GroupListPrice(TPricing& Pricing, TDataSet& ds, int64_t Party, int Variant)
{
    TOutPriceRequest r;
    r.GoodsID = ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    r.CurrValue = ds.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
    r.InPrice = ds.FieldByName(QStringLiteral("PRICE_SUP"))->AsCurrency();
    r.StorageID = Party;
    // Any non-zero Variant becomes 1, so just two list variants can be asked for.
    r.VarNum = Variant ? 1 : 0;
    return Pricing.GetOutPricesFromGroupList(r);
}

}  // namespace

TOutInvoicePricing::TOutInvoicePricing(TOutInvoiceDocument& Doc) : m_doc(Doc) {}

bool TOutInvoicePricing::divRound() const { return m_doc.DM()->Ini() && m_doc.DM()->Ini()->CheckDivnRound(); }

// Up comes from the caller, who must take it from the flag that matches IsLiveneed; only the mode
// is chosen here. The divisor is passed as 0 unless the division setting is on.
Currency TOutInvoicePricing::round(Currency Price, bool IsLiveneed, int Divisor, bool Up) const
{
    return GetRoundingMoney(Price, IsLiveneed ? m_doc.ActiveRoundingIsLiveneed : m_doc.ActiveRounding, Up, false,
                            divRound() ? Divisor : 0);
}

// The party whose fixed prices and group percents apply: the receiving
// organisation of a transfer, else the storage.
int64_t TOutInvoicePricing::groupListParty()
{
    return TDMLookups(m_doc.DM()).IsTransfer(m_doc.Header.IdDocReasons) ? m_doc.Header.IdOrgs : m_doc.Header.IdStorage;
}

// Gives the limit as a percent of zero or below, the sign LimitDiscount expects, or nothing when
// no limit is set.
std::optional<double> TOutInvoicePricing::MaxDiscount(int64_t Goods, bool IsLiveneed, Currency PriceFirst)
{
    std::optional<double> d;
    // The goods' own limit and those of its groups are sorted ascending, so the strictest comes
    // first: 15 on the goods with 10 and 20 on its groups gives 10.
    const Variant v = m_doc.DM()->Statements().QueryValue(
        QStringLiteral("select abs(maxdiscount) as maxdiscount from goods where id = :id and maxdiscount is not null union "
                       "select abs(gg.maxdiscount) from goods_groups gg join goods_groups_ref ggr on ggr.id_goods_groups = gg.id "
                       "where ggr.id_goods = :id and gg.maxdiscount is not null order by 1"),
        {Variant(Goods)});
    if (!v.IsEmptyOrNull()) d = -std::fabs(v.ToDouble());
    if (IsLiveneed && PriceFirst != Currency()) {
        // Default rules stand in when the document has none; the object is declared first because
        // the reference below may bind to it.
        const TPricingRules own;
        const TPricingRules& rules = m_doc.m_rules ? *m_doc.m_rules : own;
        const int band = rules.GetGNVLSMaxDiscount(PriceFirst, m_doc.m_storage.ParentOrg, m_doc.Header.IdStorage);
        // INT_MAX means that no band applies. Otherwise the band replaces the limit only when it
        // is stricter or the only one: 7 against -10 gives -7, 12 leaves -10.
        if (band != INT_MAX && (!d || std::abs(band) < std::fabs(*d))) d = -double(std::abs(band));
    }
    return d;
}

int TOutInvoicePricing::PriceByMarkup(const TNacParams& P)
{
    TOutInvoiceDocument& doc = m_doc;
    // These settings stay in the document after the run, and the later group list and fixed
    // discount runs round by them.
    doc.ActiveRounding = P.Rovn;
    doc.ActiveRoundingUp = P.RovnUp;
    doc.ActiveRoundingIsLiveneed = P.RovnIsLiveneed;
    doc.ActiveRoundingUpIsLiveneed = P.RovnUpIsLiveneed;
    doc.ActivePartialDiscount = P.Partial;
    doc.ActiveNacGroup = P.NacGroup;
    TDMLookups lookups(doc.DM());
    TStatements& st = doc.DM()->Statements();
    TPricing pricing(doc.DM()->UIBDB(), doc.DM()->Ini());
    const TPricingRules own;
    const TPricingRules& rules = doc.m_rules ? *doc.m_rules : own;
    const int64_t party = groupListParty();
    TDataSet& ds = doc.TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    int priced = 0;
    TOutRowWalk walk(doc, Chosen);
    for (const int64_t row : walk.Rows) {
        if (!walk.Go(row)) continue;
        const int64_t goods = F("ID_GOODS")->AsLargeInt();
        const bool live = F("ISLIVENEED")->AsInteger() != 0;
        const std::optional<double> d = MaxDiscount(goods, live, F("PRICE_FIRST")->AsCurrency());
        const bool hasGroups =
            !st.QueryValue(QStringLiteral("select first 1 ggr.id from goods_groups_ref ggr join goods_groups gg on "
                                          "ggr.id_goods_groups = gg.id where ggr.id_goods = :id"),
                           {Variant(goods)})
                 .IsEmptyOrNull();
        // The filters from here on leave a row untouched and uncounted; this one keeps rows that
        // already have a price.
        if (P.ForNullCens && F("PRICE")->AsCurrency() != Currency()) continue;
        if (P.NacGroup && !lookups.IsGoodsInGroup(P.NacGroup, goods)) continue;
        if (P.Partial && F("ISPARTIAL_DISCOUNT")->AsInteger() == 0) continue;
        // For goods in a group, ForNotBlankAltGr 1 skips the row, 2 and 3 take the group list
        // price in variant 0 and 1, and other values let the ordinary markup apply.
        if (hasGroups && P.ForNotBlankAltGr == 1) continue;
        const int mode = live ? doc.ActiveRoundingIsLiveneed : doc.ActiveRounding;
        const bool up = live ? doc.ActiveRoundingUpIsLiveneed : doc.ActiveRoundingUp;
        const int dnmr = F("GOODS_DNMR")->AsInteger();
        const int divisor = divRound() ? dnmr : 0;
        const Currency sup = F("PRICE_SUP")->AsCurrency();
        Currency p;
        if (hasGroups && (P.ForNotBlankAltGr == 2 || P.ForNotBlankAltGr == 3)) {
            // The zero percent adds nothing; the call is made for its rounding alone.
            p = MarkupPrice(GroupListPrice(pricing, ds, party, P.ForNotBlankAltGr == 3 ? 1 : 0), 0, mode, up, divisor);
        } else if (P.CenaIndex == 0) {
            // Only this case holds the percent to the maximum discount: a PRICE_OUT of 50.00 with
            // Nacen -20 and a limit of -10 gives 45.00 before the mode's rounding.
            p = MarkupPrice(F("PRICE_OUT")->AsCurrency(), LimitDiscount(P.Nacen, d), mode, up, divisor);
        } else if (P.CenaIndex == 1) {
            // With a zero markup the supplier's price is taken as it is, without the rounding.
            p = P.Nacen != 0 ? MarkupPrice(sup, P.Nacen, mode, up, divisor) : sup;
        } else {
            p = rules.GetOutPriceFromFirstPercent(P.Nacen, sup, F("PRICE_FIRST")->AsCurrency(), F("PRICE_REGISTRY")->AsCurrency(),
                                                  F("PRICE_RP")->AsCurrency(), F("NDS_OUT")->AsInteger(), F("NDS_SUP")->AsInteger(),
                                                  live ? 1 : 0, F("ISNARCOTIC")->AsInteger(), doc.m_storage.Wholesale,
                                                  doc.m_storage.FirstNacenType, doc.m_storage.FirstPercentFormulaGNVLS);
        }
        // The caps round without going upward, so they never lift a price above the maximum.
        const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
        // A maximum of 0 means no cap. The next cap compares with the price already lowered here,
        // so for a row under both the lower maximum decides.
        if (P.CheckMaxCena && maxOut > Currency() && maxOut < p) p = GetRoundingMoney(maxOut, mode, false, false, divisor);
        const Currency maxReg = F("MAXPRICE_OUT_REG")->AsCurrency();
        if (P.CheckMaxCenaIsLiveneed && live && maxReg > Currency() && maxReg < p)
            p = GetRoundingMoney(maxReg, mode, false, false, divisor);
        if (divRound()) p = RoundPriceByDivNum(dnmr, p);
        // SetPrice is given no key, so the walk must still stand on this row.
        doc.SetPrice(p);
        ++priced;
    }
    doc.DocIsChanged = true;
    return priced;
}

// Inside this method the parameter hides the type Variant, so a query value cannot be built here
// by that name.
int TOutInvoicePricing::PriceByAltGroups(int Variant)
{
    TOutInvoiceDocument& doc = m_doc;
    doc.NacAltGrChecked = true;
    TPricing pricing(doc.DM()->UIBDB(), doc.DM()->Ini());
    const int64_t party = groupListParty();
    TDataSet& ds = doc.TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    int priced = 0;
    {
        // The inner block ends the walk, which brings back the current row and the controls,
        // before the document is marked as changed.
        TOutRowWalk walk(doc, Chosen);
        for (const int64_t row : walk.Rows) {
            if (!walk.Go(row)) continue;
            const bool live = F("ISLIVENEED")->AsInteger() != 0;
            // No row is filtered out: one without a fixed price or group markup keeps its price as
            // the starting value, yet is still capped, rounded and counted.
            Currency p = GroupListPrice(pricing, ds, party, Variant);
            // Here the caps come before the rounding, so rounding upward may pass them.
            const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
            if (maxOut > Currency() && p > maxOut) p = maxOut;
            const Currency maxReg = F("MAXPRICE_OUT_REG")->AsCurrency();
            if (live && maxReg > Currency() && p > maxReg) p = maxReg;
            const int dnmr = F("GOODS_DNMR")->AsInteger();
            p = round(p, live, dnmr, live ? doc.ActiveRoundingUpIsLiveneed : doc.ActiveRoundingUp);
            if (divRound()) p = RoundPriceByDivNum(dnmr, p);
            doc.SetPrice(p);
            ++priced;
        }
    }
    doc.DocIsChanged = true;
    return priced;
}

int TOutInvoicePricing::PriceByFixedDiscounts()
{
    TOutInvoiceDocument& doc = m_doc;
    TDMLookups lookups(doc.DM());
    if (!doc.TaThis.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
    // -1 says that the invoice's reason takes no fixed discounts and nothing was touched, unlike
    // 0, when the rows were walked and none matched.
    if (!lookups.FixedDiscountsDocReasonActive(doc.Header.IdDocReasons)) return -1;
    const bool markingIfMarks = doc.DM()->Ini() && doc.DM()->Ini()->MDLPIsMarkingIfHasMarks();
    TDataSet& ds = doc.TaThis;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    int changed = 0;
    {
        // The fixed surcharges walk every row, whatever is selected.
        TOutRowWalk walk(doc, {});
        for (const int64_t row : walk.Rows) {
            if (!walk.Go(row)) continue;
            bool marking = F("ISMARKING")->AsInteger() != 0;
            // The marks are looked up only if the goods are not flagged and the setting asks for
            // it; marks on the row itself spare the look-up in the batch.
            if (!marking && markingIfMarks)
                marking = F("MARKS_COUNT")->AsInteger() > 0 || lookups.HasMarks(F("ID_IN_INVOICES_ROWS")->AsLargeInt()) > 0;
            TFixedDiscountRequest r;
            r.GoodsID = F("ID_GOODS")->AsLargeInt();
            r.StorageID = doc.Header.IdStorage;
            // An empty date is passed on as 0, here and for DateIn.
            r.ShelfLife = F("SHELF_LIFE")->IsNull() ? 0 : F("SHELF_LIFE")->AsDateTime();
            r.DateIn = F("DATE_DOC_IN")->IsNull() ? 0 : F("DATE_DOC_IN")->AsDateTime();
            r.DocReasonInID = doc.DM()
                                  ->Statements()
                                  .QueryValue(QStringLiteral("select i.id_doc_reasons from in_invoices_rows r join in_invoices i on "
                                                             "i.id = r.id_in_invoices where r.id = :id"),
                                              {Variant(F("ID_IN_INVOICES_ROWS")->AsLargeInt())})
                                  .ToInt64();
            r.Barcode = F("BarCode")->AsString();
            r.IsCashForm = false;
            r.DocReasonOutID = doc.Header.IdDocReasons;
            r.IsMarking = marking;
            const FixedDiscRec fd = lookups.GetFixedDiscounts(r);
            // A row without a matching discount is left entirely alone, with no capping or
            // rounding of its old price.
            if (!fd.IsDiscount) continue;
            const bool live = F("ISLIVENEED")->AsInteger() != 0;
            Currency p = F("PRICE")->AsCurrency();
            // The percent takes precedence, and the sum is used only when the percent is 0: 200.00
            // with 5 percent becomes 210.00, and with a sum of -3 and no percent 197.00.
            if (fd.DiscountValue != 0)
                p = ToMoney(znRoundToExt(-2, rpDefault, (long double)p.ToDouble() * (1 + fd.DiscountValue / 100.0L)));
            else if (fd.DiscountSummaryValue != 0)
                p = ToMoney(znRoundToExt(-2, rpDefault, (long double)p.ToDouble() + fd.DiscountSummaryValue));
            const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
            if (maxOut > Currency() && p > maxOut) p = maxOut;
            const Currency maxReg = F("MAXPRICE_OUT_REG")->AsCurrency();
            if (live && maxReg > Currency() && p > maxReg) p = maxReg;
            // The divisor is 0 here whatever the division setting says; that setting acts only in
            // the step below.
            p = GetRoundingMoney(p, live ? doc.ActiveRoundingIsLiveneed : doc.ActiveRounding,
                                 live ? doc.ActiveRoundingUpIsLiveneed : doc.ActiveRoundingUp, false, 0);
            // The parts here are those of the row's quantity, not of the goods.
            if (divRound()) p = RoundPriceByDivNum(F("QUANTITY_DNMR")->AsInteger(), p);
            // Both values are stored, even the one the price did not use, and posted before
            // SetPrice works on the same row.
            ds.Edit();
            F("FixedDiscount")->SetAsFloat(fd.DiscountValue);
            F("FixedDiscount_Summary")->SetAsFloat(fd.DiscountSummaryValue);
            ds.Post();
            doc.SetPrice(p);
            ++changed;
        }
    }
    doc.NacFromFDSCChecked = true;
    doc.DocIsChanged = true;
    return changed;
}

bool TOutInvoicePricing::PriceByScript(const QString& FileName, const QString& Name, QString& Error)
{
    TOutInvoiceDocument& doc = m_doc;
    TDataSet& ds = doc.TaThis;
    if (!ds.Active()) {
        Error = QStringLiteral("Накладная не открыта");
        return false;
    }
    ds.CheckBrowseMode();
    TMyDBIniFile* ini = doc.DM()->Ini();
    TPricingScriptVars vars;
    // Without settings the script gets an empty formula and type 0, while the formula for GNVLS
    // comes from the document's storage either way.
    vars.FirstPercentFormula = ini ? QString::number(ini->FirstPercentFormula()) : QString();
    vars.FirstPercentType = ini ? ini->FirstNacenType() : 0;
    vars.FirstPercentFormulaGNVLS = doc.m_storage.FirstPercentFormulaGNVLS;
    vars.IsOutput = true;
    vars.Storage = doc.Header.IdStorage;
    // RunPricingScript hands the script over as Execute, so this callback decides what happens
    // before and after it runs.
    return RunPricingScript(ds, FileName, Name, vars, [&](const std::function<void()>& Execute) {
        // Set before the script runs, so a script that fails halfway still leaves the document
        // marked as changed.
        doc.DocIsChanged = true;
        {
            ds.DisableControls();
            // Enables the controls when the block ends, also when Execute throws.
            struct Enable {
                TDataSet& D;
                ~Enable() { D.EnableControls(); }
            } enable{ds};
            Execute();
        }
        // The sums follow the prices the script set.
        if (ds.State() != dsBrowse) ds.Post();
        // Built only after the script's last edit is posted; the empty filter takes every row,
        // since the script may have changed prices anywhere.
        TOutRowWalk walk(doc, {});
        for (const int64_t row : walk.Rows)
            if (walk.Go(row)) doc.SetPrice(ds.FieldByName(QStringLiteral("PRICE"))->AsCurrency());
    }, Error);
}

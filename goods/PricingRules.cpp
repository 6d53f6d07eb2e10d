/*
 * Computes prices, VAT sums, markups and limits from one pricing snapshot that each rules object
 * owns and its methods only read. Money is widened to long double for the arithmetic and returns
 * through ToMoney, so intermediate amounts are rounded to a ten-thousandth at fixed points and
 * moving such a point can change a result. Forward and reverse markup rules share
 * vitalBaseAndAddend, ordinaryBase and adjustAddend, which pick the amount a percent is taken of
 * and the amount it is added to. The percent and discount limits come from a separate search of
 * the snapshot's two tables by organisation.
 */
#include "goods/PricingRules.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/SqlFragments.h"

#include <climits>
#include <cmath>

namespace {
using LD = long double;

// A Currency holds whole ten-thousandths, so raw 12345 becomes 1.2345.
LD ld(Currency c) { return LD(c.value) / 10000.0L; }

// znRoundTo of a money value; the result as money.
Currency roundMoney(LD v, int digits, int mode)
{
    // The value passes through double for znRoundTo, and ToMoney then brings the double back to an
    // exact raw amount and refuses one that does not fit.
    return ToMoney(LD(znRoundTo(double(v), digits, mode)));
}
Currency round4(LD v) { return roundMoney(v, -4, rpDefault); }
Currency round2(LD v) { return roundMoney(v, -2, rpDefault); }
Currency trunc2(Currency v) { return roundMoney(ld(v), -2, rpTruncate); }

// 1 + Rate/100, the rate checked the way integer arithmetic would.
LD rateFactor(int rate) { return 1.0L + LD(rate) / 100.0L; }
// r / (r + 100); a rate near the integer limit overflows.
LD includedShare(int r)
{
    // Tested before the addition, because r + 100 would overflow a signed int, which is undefined
    // in C++. In the ordinary case a rate of 20 gives 20/120, the VAT contained in a sum that
    // includes it.
    if (r > INT_MAX - 100)
        throw EIntOverflow();
    // A rate of -100 is the one value that makes the divisor 0.
    if (r + 100 == 0)
        throw EZeroDivide();
    return LD(r) / LD(r + 100);
}

Currency minPositive(Currency a, Currency b)
{
    return ToMoney(MinMoreThan({ld(a), ld(b)}, 0));
}
}  // namespace

Currency ToMoney(long double Value)
{
    // Catches NaN, infinity and values too large for a double. A division by a zero rateFactor
    // (rate -100) in a caller also ends here as the overflow error, since floating-point division
    // raises none itself.
    if (!std::isfinite(double(Value)))
        throw EIntOverflow();
    // Rounding comes before scaling, so ties are settled on the fourth decimal: 1.00005 goes to
    // 1.0000 and 1.00015 to 1.0002, raw 10000 and 10002.
    const long double r = DecimalRound(Value, 4, DoubleRoundRelErr, drHalfEven) * 10000.0L;
    // The bound is 2 to the power 63, the first value that int64_t cannot hold, hence >= and not
    // >. It must precede llroundl, whose result is unspecified when it does not fit.
    if (std::fabs(double(r)) >= 9.2233720368547758e18)
        throw EIntOverflow();
    // The product with 10000 may lie a hair below the whole number, so it is rounded; a plain cast
    // would lose one ten-thousandth.
    return Currency::FromRaw(static_cast<int64_t>(std::llroundl(r)));
}

TPricingSnapshot CurrentPricingSnapshot()
{
    TPricingSnapshot s;
    s.Params = TaxSummaryParams();
    s.Bands = GNVLSTable();
    s.Narcotic = IsLiveneedNarcoticTable();
    return s;
}

// ---- registry price and VAT -------------------------------------------------

Currency TPricingRules::GetPriceRegistryByPriority(Currency PriceRegistry, Currency PriceRegistryInvoice) const
{
    // Several callers read a result of 0 as "no registry price" and then choose another formula or
    // return 0.
    return CheckPriceRegistry(PriceRegistry, PriceRegistryInvoice, S.Params.MaxOutPriceFromRegistryPriority);
}

Currency TPricingRules::PriceWithoutNDS(int Rate, Currency Price) const
{
    if (!S.Params.IsNDSOut)
        return Price;
    return round4(ld(Price) / rateFactor(Rate));
}

Currency TPricingRules::PriceWithNDS(int Rate, Currency Price) const
{
    if (S.Params.IsNDSOut)
        return Price;
    return round4(ld(Price) * rateFactor(Rate));
}

// ---- sums -------------------------------------------------------------------

bool TPricingRules::groupFiltered(int NDSValue, int NDSGroup, int FilterNDSGroup) const
{
    // Group -1 means that the row has no group of its own, and its VAT rate stands in. With rate
    // 20, group -1 and filter 10 the row is filtered out. A filter of 0 is a real filter; only a
    // negative one switches filtering off.
    const int group = NDSGroup == -1 ? NDSValue : NDSGroup;
    return FilterNDSGroup >= 0 && FilterNDSGroup != group;
}

Currency TPricingRules::GetSummary(TSummaryType ParType, Currency Summary, int NDSValue, int NDSGroup,
                                   int FilterNDSGroup) const
{
    // A row outside the filter counts as 0, so callers can add up results without testing the
    // group themselves.
    if (groupFiltered(NDSValue, NDSGroup, FilterNDSGroup) || Summary.value == 0)
        return Currency();
    switch (ParType) {
    case stSummaryFull:
        return Summary;
    case stSummaryNoNDS:
        return ToMoney(ld(Summary) / rateFactor(NDSValue));
    case stNDS:
        // The sum is taken as including VAT: 120 at rate 20 gives 120 * 20/120 = 20.
        return round4(ld(ToMoney(ld(Summary) * includedShare(NDSValue))));
    }
    return Currency();
}

Currency TPricingRules::GetSummaryP(TSummaryType ParType, Currency Price, double QuantityDBL, int NDSValue,
                                    int NDSGroup, int FilterNDSGroup) const
{
    if (groupFiltered(NDSValue, NDSGroup, FilterNDSGroup) || Price.value == 0 || QuantityDBL == 0)
        return Currency();
    const LD q = QuantityDBL;
    const int r = NDSValue;
    switch (ParType) {
    case stSummaryFull:
        return round4(q * ld(PriceWithNDS(r, Price)));
    case stSummaryNoNDS: {
        Currency u = PriceWithoutNDS(r, Price);
        // In mode 2 the unit price is rounded before it is multiplied: 1.2345 becomes 1.23, and
        // three pieces make 3.69 instead of 3.7035.
        if (S.Params.RoundNDS == 2)
            u = round2(ld(u));
        return round4(q * ld(u));
    }
    case stNDS: {
        const LD share = S.Params.IsNDSOut ? LD(r) / 100.0L : includedShare(r);
        // Mode 2 rounds the VAT of one unit, mode 1 the VAT of the whole row. For price 1.00,
        // quantity 10 and a share of 1/6, mode 2 gives 0.17 * 10 = 1.70, mode 1 gives 1.67 and
        // other modes 1.6667.
        if (S.Params.RoundNDS == 2)
            return round4(q * ld(round2(ld(Price) * share)));
        const Currency v = ToMoney(ld(Price) * q * share);
        return S.Params.RoundNDS == 1 ? round2(ld(v)) : round4(ld(v));
    }
    }
    return Currency();
}

Currency TPricingRules::GetSummaryP1(TSummaryType ParType, Currency Price, const TRational& Quantity, int NDSValue,
                                     int NDSGroup, int FilterNDSGroup) const
{
    return GetSummaryP(ParType, Price, Quantity.AsFloat(), NDSValue, NDSGroup, FilterNDSGroup);
}

QString TPricingRules::GetSummarySQL(TSummaryType ParType, const QString& S_, const QString& Q, const QString& N,
                                     const QString& G, const QString& List, const QString& Exclude) const
{
    // The field texts are pasted in without brackets of their own, so an argument that is a sum or
    // difference must arrive already bracketed or operator precedence will change the result.
    const QString D = N + QStringLiteral("/(") + N + QStringLiteral("+100)");
    QString e;
    if (ParType == stSummaryFull) {
        e = Q.isEmpty() ? S_ : Q + u'*' + S_;
    } else if (Q.isEmpty()) {
        // Without a quantity the expression works on a ready sum, and the RoundNDS modes are not
        // applied.
        e = ParType == stSummaryNoNDS ? S_ + QStringLiteral("*(1-") + D + u')' : S_ + u'*' + D;
    } else {
        QString V;
        if (S.Params.RoundNDS == 1)
            V = znRoundToSQL(Q + u'*' + S_ + u'*' + D, -2, 100);
        else if (S.Params.RoundNDS == 2)
            V = Q + u'*' + znRoundToSQL(S_ + u'*' + D, -2, 100);
        else
            V = Q + u'*' + S_ + u'*' + D;
        // The sum without VAT is the row sum less the same rounded V, so the two parts add up to
        // the full sum in every rounding mode. The coalesce keeps the row sum when V is null.
        e = ParType == stNDS ? V : u'(' + Q + u'*' + S_ + QStringLiteral("-coalesce(") + V + QStringLiteral(",0))");
    }
    const QString K = G.isEmpty() ? N : G;
    // The filters multiply by 1 or 0 instead of dropping rows. A null group satisfies neither "in"
    // nor "not in", so it yields 0 under both.
    if (!List.isEmpty())
        e += QStringLiteral("*iif(") + K + QStringLiteral(" in (") + List + QStringLiteral("),1,0)");
    if (!Exclude.isEmpty())
        e += QStringLiteral("*iif(") + K + QStringLiteral(" not in (") + Exclude + QStringLiteral("),1,0)");
    return QStringLiteral("cast(") + e + QStringLiteral(" as tmoney_null)");
}

// ---- markups over the producer price ----------------------------------------

Currency TPricingRules::adjustAddend(Currency PI, int nt, int NDS_IN) const
{
    // With NDS_IN 10, type 1 and IsNDSOut off turn 110 into 100, while type 2 and IsNDSOut on turn
    // 100 into 110. Other combinations leave the addend as it is.
    if (nt == 1 && !S.Params.IsNDSOut)
        return ToMoney(ld(PI) / rateFactor(NDS_IN));
    if (nt == 2 && S.Params.IsNDSOut)
        return ToMoney(ld(PI) * rateFactor(NDS_IN));
    return PI;
}

void TPricingRules::vitalBaseAndAddend(Currency PI, Currency PF, Currency R, int NDS_IN, int ISWHSStorage, int nt,
                                       int gf, Currency& B, Currency& A) const
{
    const LD vin = rateFactor(NDS_IN);
    // B is the amount the percent is taken of. Formulas 1, 3 and 4 let a lower registry price
    // replace the producer price; the others ignore R.
    B = (gf == 1 || gf == 3 || gf == 4) ? minPositive(PF, R) : PF;
    if (nt == 2)
        B = ToMoney(ld(B) * vin);
    const bool W = S.Params.IsLiveNeedPercWHSStorages && ISWHSStorage != 0;
    if ((gf == 0 || gf == 1 || gf == 4) && !W) {
        // Formula 4 also caps the incoming price at the producer price plus incoming VAT: PI 115,
        // PF 100 and rate 10 give 110.
        A = gf == 4 ? minPositive(PI, ToMoney(ld(PF) * vin)) : PI;
        A = adjustAddend(A, nt, NDS_IN);
    } else {
        A = B;
        if (nt == 3 || W)
            A = ToMoney(ld(B) * vin);
    }
}

void TPricingRules::ordinaryBase(int ff, Currency PF, Currency R, Currency& B, Currency& PF1) const
{
    PF1 = PF;
    // Without a registry price each formula falls back to the producer price.
    if (R.value == 0) {
        B = PF;
        return;
    }
    // PF1 is the price the markup is later added to, and it may differ from B. For PF 100 and R
    // 90, formulas 0 and 3 give B 100, formula 2 gives 90, and the default gives 90, all with PF1
    // 100; formula 4 lowers both to 90.
    switch (ff) {
    case 0:
    case 3:
        B = PF;
        break;
    case 2:
        B = R > PF ? PF : R;
        break;
    case 4:
        if (R != PF) {
            B = minPositive(PF, R);
            PF1 = B;
        } else {
            B = R;
        }
        break;
    default:
        B = R;
    }
}

Currency TPricingRules::GetOutPriceFromFirstPercent(double Percent, Currency PI, Currency PF, Currency PriceRegistry,
                                                    Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN,
                                                    int IsLiveNeed, int /*IsNarcotic*/, int ISWHSStorage, int nt,
                                                    int gf) const
{
    const LD P = Percent;
    const Currency R = GetPriceRegistryByPriority(PriceRegistry, PriceRegistryInvoice);
    const LD vout = rateFactor(NDS_OUT);
    if (vital(IsLiveNeed)) {
        Currency B, A;
        vitalBaseAndAddend(PI, PF, R, NDS_IN, ISWHSStorage, nt, gf, B, A);
        // The markup is rounded to money before the addition. With formula 1, type 0, PF 100, R
        // 90, PI 110 and 10 percent, and no warehouse-storage rule, B is 90 and A is 110, so the
        // sum is 9 + 110 = 119.
        Currency Sum = ToMoney(ld(B) * P / 100) + A;
        if (nt == 1 && !S.Params.IsNDSOut)
            Sum = ToMoney(ld(Sum) * vout);
        return trunc2(Sum);
    }
    const int ff = S.Params.FirstPercentFormula;
    if (ff == 5) {
        if (P == 0)
            return Currency();
        return trunc2(ToMoney(ld(PI) * (1 + P / 100)));
    }
    Currency B, PF1;
    ordinaryBase(ff, PF, R, B, PF1);
    if (nt == 2 && NDS_IN != 0) {
        const LD vin = rateFactor(NDS_IN);
        B = ToMoney(ld(B) * vin);
        PF1 = ToMoney(ld(PF1) * vin);
    }
    // In this branch a zero percent means that no price is calculated and 0 is returned, whereas
    // the vital branch above still returns its addend.
    if (P == 0)
        return Currency();
    const Currency M = ToMoney(ld(B) * P / 100);
    Currency Sum;
    // Formulas 3 and 6 add the markup to the incoming price; the others add it to the producer
    // price, or to B when that is 0.
    if (ff == 3 || ff == 6)
        Sum = adjustAddend(PI, nt, NDS_IN) + M;
    else
        Sum = (PF1.value != 0 ? PF1 : B) + M;
    if (nt == 1 && NDS_OUT != 0)
        Sum = ToMoney(ld(Sum) * vout);
    return trunc2(Sum);
}

double TPricingRules::GetFirstPercent(Currency PO, Currency PI, Currency PF, Currency PriceRegistry,
                                      Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN, int IsLiveneed,
                                      int ISWHSStorage, int nt, int gf) const
{
    const LD vout = rateFactor(NDS_OUT);
    if (vital(IsLiveneed)) {
        const Currency R = GetPriceRegistryByPriority(PriceRegistry, PriceRegistryInvoice);
        const LD O = (nt == 1 && !S.Params.IsNDSOut) ? ld(PO) / vout : ld(PO);
        Currency B, A;
        vitalBaseAndAddend(PI, PF, R, NDS_IN, ISWHSStorage, nt, gf, B, A);
        // With nothing to take a percent of, 100 is returned by convention, which also avoids
        // dividing by 0.
        if (B.value == 0)
            return 100;
        // Undoes the vital sum: sale price 119, addend 110 and base 90 give 9 / 90 = 10 percent.
        // The result is not rounded.
        return double((O - ld(A)) / ld(B) * 100);
    }
    const int ff = S.Params.FirstPercentFormula;
    if (ff == 5)
        return PI.value == 0 ? 100.0 : double((ld(PO) / ld(PI) - 1) * 100);
    Currency R = PriceRegistry;
    if (R.value == 0)
        R = PF;
    Currency B, PF1;
    ordinaryBase(ff, PF, R, B, PF1);
    if (nt == 2 && NDS_IN != 0) {
        const LD vin = rateFactor(NDS_IN);
        PF1 = ToMoney(ld(PF1) * vin);
        B = ToMoney(ld(B) * vin);
    }
    const Currency O = (nt == 1 && !S.Params.IsNDSOut) ? ToMoney(ld(PO) / vout) : PO;
    if (B.value == 0)
        return 100;
    if (ff == 3)
        return double((ld(O) - ld(adjustAddend(PI, nt, NDS_IN))) / ld(B) * 100);
    return double((ld(O) - ld(PF1)) / ld(B) * 100);
}

Currency TPricingRules::GetFirstPriceFromPercent(double Percent, Currency PriceOut, Currency PriceIn,
                                                 Currency PriceRegistry, Currency PriceRegistryInvoice, int NDS_OUT,
                                                 int NDS_IN, int IsLiveNeed, int /*Unused*/,
                                                 int FirstNacenType) const
{
    const LD P = Percent;
    if (vital(IsLiveNeed)) {
        // A zero percent leaves nothing to divide by, so the incoming price is returned. Otherwise
        // the base is recovered from the margin: (119 - 110) / 10 * 100 = 90.
        if (P == 0)
            return PriceIn;
        return round2(ld(ToMoney((ld(PriceOut) - ld(PriceIn)) / P * 100)));
    }
    const int ff = S.Params.FirstPercentFormula;
    Currency R = GetPriceRegistryByPriority(PriceRegistry, PriceRegistryInvoice);
    // Formula 0 does not use the registry price, and clearing it sends the calculation to the
    // division by 1 + P/100 below.
    if (ff == 0)
        R = Currency();
    const Currency O = FirstNacenType == 1 ? PriceWithoutNDS(NDS_OUT, PriceOut) : PriceOut;
    Currency res;
    if (ff == 3) {
        if (P == 0)
            return Currency();
        res = ToMoney((ld(O) - ld(PriceIn)) / P * 100);
    } else if (R.value == 0) {
        // The percent was taken of the producer price itself, so 110 at 10 percent gives 100.
        res = ToMoney(ld(O) / (1 + P / 100));
    } else {
        // The percent was taken of the registry price, so the markup is known and simply
        // subtracted: 109 with R 90 and 10 percent gives 109 - 9 = 100.
        res = O - ToMoney(ld(R) * P / 100);
    }
    if (FirstNacenType == 2 && ff != 3 && NDS_IN != 0)
        res = ToMoney(ld(res) / rateFactor(NDS_IN));
    return round2(ld(res));
}

Currency TPricingRules::GetMaxPriceFromRegistry(double Percent, double PercentOpt, Currency PriceRegistry,
                                                Currency PriceRegistryInvoice, int NDS_OUT, int NDS_IN,
                                                int /*IsLiveNeed*/, int /*IsNarcotic*/, int nt) const
{
    const Currency R = GetPriceRegistryByPriority(PriceRegistry, PriceRegistryInvoice);
    // A result of 0 tells the caller that there is no registry price to derive a highest price
    // from.
    if (R.value == 0)
        return Currency();
    const LD vin = rateFactor(NDS_IN), vout = rateFactor(NDS_OUT);
    const LD opt = 1 + LD(PercentOpt) / 100;
    Currency X;
    // The types differ in where VAT enters. For R 100, both VAT rates 10, PercentOpt 5 and Percent
    // 20, types 0 and 3 give 115.50 + 20 = 135.50, with the retail part free of VAT. Type 1 gives
    // (105 + 20) * 1.1 = 137.50, and the rest give 115.50 + 22 = 137.50 from a base that already
    // has VAT.
    if (nt == 0 || nt == 3) {
        X = ToMoney(ld(R) * vin * opt) + ToMoney(ld(R) * LD(Percent) / 100);
    } else if (nt == 1) {
        X = ToMoney(ld(ToMoney(ld(R) * opt) + ToMoney(ld(R) * LD(Percent) / 100)) * vout);
    } else {
        const Currency R1 = ToMoney(ld(R) * vin);
        X = ToMoney(ld(R1) * opt) + ToMoney(ld(R1) * LD(Percent) / 100);
    }
    return trunc2(X);
}

// ---- price bands ------------------------------------------------------------

namespace {
// The first row that fits, of the organisation, else of the main
// organisation (when another), else of every organisation.
template <class Rec, class Fits>
const Rec* findByOrg(const QList<Rec>& Rows, int64_t ID_ORGS, int64_t ID_MAIN_ORG, Fits fits)
{
    // The first fitting row wins, so the order of Rows is part of the rule.
    auto find = [&](int64_t org) -> const Rec* {
        for (const Rec& r : Rows)
            if (r.ID_ORG == org && fits(r))
                return &r;
        return nullptr;
    };
    const Rec* r = nullptr;
    if (ID_ORGS != 0)
        r = find(ID_ORGS);
    // The next level is tried whenever no row fitted, even if the organisation has rows of its
    // own. An equal main organisation is skipped because its search has just failed.
    if (!r && ID_MAIN_ORG != 0 && ID_MAIN_ORG != ID_ORGS)
        r = find(ID_MAIN_ORG);
    if (!r)
        r = find(0);
    // The pointer leads into the caller's list, so it is valid only while that list lives
    // unchanged; for the finders below that is the snapshot of this rules object.
    return r;
}
}  // namespace

const GNVLSREC* TPricingRules::FindPriceBand(Currency FirstPrice, int64_t ID_ORGS, int64_t ID_MAIN_ORG) const
{
    const double price = FirstPrice.ToDouble();
    // MAXPRICE is inclusive and 0 means no upper limit. With bands 100, 500 and 0, a price of 100
    // takes the first, 100.01 the second and 900 the third. A 0 band placed earlier would hide
    // those after it.
    return findByOrg(S.Bands, ID_ORGS, ID_MAIN_ORG,
                     [price](const GNVLSREC& r) { return r.MAXPRICE == 0 || price <= r.MAXPRICE; });
}

const TIsLiveneedNarcoticPercentREC* TPricingRules::FindNarcoticPercent(int64_t ID_ORGS, int64_t ID_MAIN_ORG) const
{
    return findByOrg(S.Narcotic, ID_ORGS, ID_MAIN_ORG, [](const TIsLiveneedNarcoticPercentREC&) { return true; });
}

double TPricingRules::GetMaxPercentOpt(Currency FirstPrice, bool IsLiveNeed, bool IsNarcotic, int64_t ID_ORGS,
                                       int64_t ID_MAIN_ORG) const
{
    if (!(IsLiveNeed && S.Params.IsLiveNeedPercEnabled))
        return 0;
    // A narcotic row takes precedence over the price bands; without one the search goes on to the
    // bands. A PercentOpt of 0 counts as not set, and Percent is used instead.
    if (IsNarcotic)
        if (const auto* n = FindNarcoticPercent(ID_ORGS, ID_MAIN_ORG))
            return n->PercentOpt != 0 ? n->PercentOpt : n->Percent;
    const GNVLSREC* b = FindPriceBand(FirstPrice, ID_ORGS, ID_MAIN_ORG);
    return b ? b->PERCENTOPT : 0;
}

double TPricingRules::CheckMaxPercent(double CurrMaxPercent, Currency FirstPrice, bool IsLiveNeed, bool IsNarcotic,
                                      bool IsWHSStorage, int64_t ID_ORGS, int64_t ID_MAIN_ORG) const
{
    if (!(IsLiveNeed && S.Params.IsLiveNeedPercEnabled))
        return CurrMaxPercent;
    // The wholesale percent applies only when both the row and the setting ask for it.
    const bool W = IsWHSStorage && S.Params.IsLiveNeedPercWHSStorages;
    if (IsNarcotic)
        if (const auto* n = FindNarcoticPercent(ID_ORGS, ID_MAIN_ORG))
            return W ? (n->PercentOpt != 0 ? n->PercentOpt : n->Percent) : n->Percent;
    const GNVLSREC* b = FindPriceBand(FirstPrice, ID_ORGS, ID_MAIN_ORG);
    if (!b)
        return CurrMaxPercent;
    // Unlike the narcotic row, a band's PERCENTOPT of 0 is returned as it is, without falling back
    // to PERCENT.
    return W ? b->PERCENTOPT : b->PERCENT;
}

int TPricingRules::GetGNVLSMaxDiscount(Currency FirstPrice, int64_t ID_ORGS, int64_t ID_MAIN_ORG) const
{
    const GNVLSREC* b = FindPriceBand(FirstPrice, ID_ORGS, ID_MAIN_ORG);
    // INT_MAX acts as "no limit", so a caller can compare a discount with the result directly.
    return b ? b->MAXDISCOUNT : INT_MAX;
}

// ---- markup of a sale price -------------------------------------------------

double GetPercent(double MaxValue, double MinValue, int RoundN)
{
    if (MinValue == 0)
        return 100;
    const double v = (MaxValue / MinValue - 1) * 100;
    // RoundN of -100 is a marker for no rounding and not a digit position.
    return RoundN == -100 ? v : znRoundTo(v, RoundN, rpDefault);
}

double TPricingRules::GetNacenPercent(int NDS_OUT, int NDS_IN, Currency PriceOut, Currency PriceIn) const
{
    const int t = S.Params.NacenType;
    if (t == 1 || t == 2)
        PriceIn = PriceWithNDS(NDS_IN, PriceIn);
    if (t == 2)
        PriceOut = PriceWithoutNDS(NDS_OUT, PriceOut);
    // The buying price goes first here, while GetPercent takes the sale side first; swapping the
    // two would still compile.
    return CalcMarkupPercent(PriceIn.ToDouble(), PriceOut.ToDouble(), -2);
}

QString TPricingRules::GetMarginSQL(const QString& SummaryField, const QString& SupField, const QString& NDSField,
                                    const QString& /*NDSSupField*/) const
{
    QString sale = SummaryField;
    // Each field gets its own coalesce, because one null would make the whole difference null. A
    // sale of 120 with VAT 20 and a supplier sum of 80 gives 120 - 20 - 80 = 20.
    if (S.Params.NacenType == 2)
        sale = QStringLiteral("coalesce(") + SummaryField + QStringLiteral(",0)-coalesce(") + NDSField +
               QStringLiteral(",0)");
    return QStringLiteral("(coalesce(") + sale + QStringLiteral(",0)-coalesce(") + SupField + QStringLiteral(",0))");
}

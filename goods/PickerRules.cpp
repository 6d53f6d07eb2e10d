/*
 * Decides whether a quantity chosen in the stock list may stand, fills markup and price-limit
 * columns, and answers yes-or-no questions about the listed rows. ReadPickerSettings gathers the
 * options into one TPickerSettings, which the check and the column calculation take as an
 * argument. CheckPickerRow leaves the row unchanged and reports a code, a warning or a split; the
 * PickerBadType functions turn the code into what the user sees. The questions at the end read
 * values by row number, while FillPickerCalcColumns walks the dataset and then restores its
 * position.
 */
#include "goods/PickerRules.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/DocReasons.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/ValueLists.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QRegularExpression>
#include <climits>

// ---- settings ---------------------------------------------------------------------

bool TPickerSettings::MayChooseWithoutBatch(const QString& GoodsCode) const
{
    // Both switches must be on, and an empty group list allows nothing here.
    if (!CanChooseWithoutKart || !CanChooseWithoutKartCurrent || MinusGroups.isEmpty())
        return false;
    // An entry is a prefix of the goods code: 12 admits 1234 but not 2123. Empty entries are
    // skipped because any code starts with an empty string.
    for (const QString& p : MinusGroups)
        if (!p.isEmpty() && GoodsCode.startsWith(p))
            return true;
    return false;
}

// Ini, Local and DB may each be null, and the settings they would supply then keep their defaults.
// The two function members stay empty when no rule is configured, which CheckPickerRow tests
// before calling them.
TPickerSettings ReadPickerSettings(TMyDBIniFile* Ini, TAppIniFile* Local, TFbDatabase* DB)
{
    TPickerSettings s;
    if (Ini) {
        s.ChooseCardShortCut = Ini->ChooseCardShortCut();
        s.ChooseCardOne = Ini->ChooseCardOne();
        s.CanChooseWithoutKart = Ini->CanChooseWithoutKart();
        s.MinusGroups = Ini->MinusGroups();
        s.CannotMinusOstat = Ini->CannotMinusOstat();
        s.RosnOnlyIntegerKOL = Ini->RosnOnlyIntegerKOL();
        s.RosnOnlyIntegerDivNum = Ini->RosnOnlyIntegerDivNum();
        s.MDLPNoDivide = Ini->MDLPNoDivide();
        const QString excl = Ini->MDLPNoDivideExcl();
        // The lambda keeps the DB pointer, so the database object must outlive the settings.
        if (DB && !excl.trimmed().isEmpty())
            s.NoDivideExempt = [DB, excl](int64_t goods) { return TGoodsGroups(DB).IDGOODSInFilter(excl, goods); };
        const QStringList barred = SplitCodeList(Ini->DisabledPROsnov());
        if (!barred.isEmpty())
            s.ReasonDisabled = [barred](const QString& code) {
                const QString c = code.trimmed();
                return !c.isEmpty() && barred.contains(c, Qt::CaseInsensitive);
            };
    }
    if (Local)
        s.CanChooseWithoutKartCurrent = Local->CanChooseWithoutKartCurrent();
    const TTaxSummaryParams p = TaxSummaryParams();
    s.FirstNacenType = p.FirstNacenType;
    s.FirstPercentFormulaGNVLS = p.FirstPercentFormulaGNVLS;
    return s;
}

// ---- checks -----------------------------------------------------------------------

namespace {
// Tests the value and not just the denominator: 3/2 has a fraction, 4/2 has none.
bool hasFraction(const TRational& q)
{
    return q.Denominator > 1 && q.Numerator % q.Denominator != 0;
}
}  // namespace

// The first check that fails ends the method, so their order decides which reason the user is
// given.
TPickerCheck CheckPickerRow(const TPickerRow& Row, const TPickerSettings& S, bool NoCheckBalances)
{
    TPickerCheck c;
    const TRational zero(0);
    const TRational& T = Row.T;
    if (T < zero) {
        c.BadType = btNegative;
        return c;
    }
    // Zero gets past this test, so a quantity can still be set back to nothing on a barred row.
    if (T != zero && ((S.ReasonDisabled && S.ReasonDisabled(Row.CODE_DOC_REASONS)) || Row.BLOCKISENABLED == 1)) {
        c.BadType = btReasonBarred;
        return c;
    }
    // With the integer rule on, 1/2 is refused outright unless RosnOnlyIntegerDivNum is set; then
    // it is refused just for goods whose ISFLOATBARCOD_GOODS is 0.
    if (S.RosnOnlyIntegerKOL && hasFraction(T)) {
        if (!S.RosnOnlyIntegerDivNum) {
            c.BadType = btFraction;
            return c;
        }
        if (Row.ISFLOATBARCOD_GOODS == 0) {
            c.BadType = btFractionNotPortioned;
            return c;
        }
    }
    // With B at 3, a T of 1/2 on a marked card is refused. With B at 5/2 it passes, because B has
    // a fraction already. Exempt goods skip the rule.
    if (S.MDLPNoDivide && !(S.NoDivideExempt && S.NoDivideExempt(Row.ID_GOODS)) && Row.ISMARKING_CARDS != 0 &&
        !hasFraction(Row.B) && hasFraction(T)) {
        c.BadType = btMarkedPortion;
        return c;
    }
    if (Row.ID == 0)
        return c;  // a row without a batch is not checked against stock
    // Splits the row or refuses it with the given code. T at 10 and B at 7 give NewQuantity 7 and
    // Excess 3. An empty MinusGroups sets no limit on the goods here, and it is tested first
    // because MayChooseWithoutBatch answers false for an empty list.
    auto splitOr = [&](int bad) {
        if (!S.CanChooseWithoutKart || !S.CanChooseWithoutKartCurrent ||
            (!S.MinusGroups.isEmpty() && !S.MayChooseWithoutBatch(Row.CODE_GOODS))) {
            c.BadType = bad;
            return;
        }
        c.Split = true;
        c.Excess = T - Row.B;
        c.NewQuantity = Row.B;
    };
    // Holds even with NoCheckBalances, which switches off the two tests below. A split still cuts
    // at B and not at R: T 12, R 10 and B 7 give Excess 5.
    if (T > Row.R && Row.R > zero) {
        splitOr(btAboveIncoming);
        return c;
    }
    if (!NoCheckBalances && T > Row.B && Row.R > zero) {
        if (S.CannotMinusOstat)
            splitOr(btAboveBalance);
        else
            c.Warning = QStringLiteral("Будьте осторожны! Остаток будет отрицательным!");
        return c;
    }
    // Reached with T above B only when R is zero or less, as the branch above returns in the other
    // cases.
    if (!NoCheckBalances && T > Row.B)
        c.Warning = QStringLiteral("Внимание! Часть из выбранного товара зарезервирована!");
    return c;
}

// A code without a case gives an empty string and no exception.
QString PickerBadTypeMessage(int BadType)
{
    switch (BadType) {
    case btNegative: return QStringLiteral("Нельзя выбрать отрицательное кол-во!");
    case btReasonBarred: return QStringLiteral("Товар с данным основанием запрещен к отгрузке");
    case btAboveIncoming: return QStringLiteral("Нельзя выбрать здесь кол-во больше,чем приход!");
    case btAboveBalance: return QStringLiteral("Нельзя выбрать здесь кол-во больше,чем остаток!");
    case btFraction: return QStringLiteral("Нельзя выбирать дробное количество!");
    case btFractionNotPortioned:
        return QStringLiteral("Нельзя выбрать дробное количество на товарах, которые не фасуются!");
    case btMarkedPortion: return QStringLiteral("Нельзя фасовать маркированный товар согласно настройкам программы");
    case btCheckFailed: return QStringLiteral("Ошибка при сохранении записи. Введите количество заново");
    default: return QString();
    }
}

QString PickerBadTypeTitle(int BadType)
{
    return BadType == btMarkedPortion ? QStringLiteral(" ") : QStringLiteral("Внимание!");
}

int PickerBadTypeSeconds(int BadType) { return BadType == btMarkedPortion ? -1 : 5; }

TRational PacksQuantity(int64_t Packs, int64_t Capacity)
{
    int64_t r = 0;
    // The builtin reports overflow instead of letting the product wrap, and the method then
    // throws. 3 packs of 20 give 60.
    if (__builtin_mul_overflow(Packs, Capacity, &r))
        throw EIntOverflow();
    return TRational(r, 1);
}

// ---- calculated columns ------------------------------------------------------------

namespace {
// A missing column and a null value both read as zero, so CalcPickerRow can work on a dataset that
// lacks some columns.
Currency money(TField* f) { return f && !f->IsNull() ? f->Value().ToCurrency() : Currency(); }
int pickerRulesIntOf(TField* f) { return f && !f->IsNull() ? f->AsInteger() : 0; }
int64_t pickerRulesInt64Of(TField* f) { return f && !f->IsNull() ? f->AsLargeInt() : 0; }
}  // namespace

// Writes into the current row, which the caller must have put into edit mode, as
// FillPickerCalcColumns does. PERCENT_IN sets the card's price against the first price with tax
// added: 100 at 10 percent makes a base of 110.
void CalcPickerRow(TDataSet& D, const TPickerSettings& S, const TPricingRules& P)
{
    auto f = [&](const char* n) { return D.FindField(QLatin1String(n)); };
    auto set = [&](const char* n, const Variant& v) {
        if (TField* x = f(n))
            x->SetValue(v);
    };
    // Zero counts as not set: the row's own value wins, and the general setting fills in. The
    // formula below follows the same rule.
    int nt = pickerRulesIntOf(f("FIRST_NACEN_TYPE"));
    if (nt == 0)
        nt = S.FirstNacenType;
    int gf = pickerRulesIntOf(f("FIRST_PERC_FORMULA_GNVLS"));
    if (gf == 0)
        gf = S.FirstPercentFormulaGNVLS;
    const Currency priceCards = money(f("PRICE_CARDS")), priceFirst = money(f("PRICE_FIRST_CARDS"));
    const Currency priceOut = money(f("PRICE_OUT")), priceReg = money(f("PRICE_REGISTRY_CARDS")), priceRP = money(f("PRICE_RP"));
    const int ndsOut = pickerRulesIntOf(f("NDS_OUT")), ndsCards = pickerRulesIntOf(f("NDS_CARDS")), nds = pickerRulesIntOf(f("NDS"));
    const int live = pickerRulesIntOf(f("ISLIVENEED_GOODS")), narcotic = pickerRulesIntOf(f("ISNARCOTIC_GOODS"));
    const int whs = pickerRulesIntOf(f("IS_WHOLESALE_STORAGE"));
    const int64_t org = pickerRulesInt64Of(f("ID_PARENT_ORG_STORAGE")), storage = pickerRulesInt64Of(f("ID_STORAGE_II"));
    const double maxGoods = f("MAXPERCENT_GOODS") ? f("MAXPERCENT_GOODS")->AsFloat() : 0;

    set("PERCENT_IN", CalcMarkupPercent(priceFirst.ToDouble() * (1 + ndsCards / 100.0), priceCards.ToDouble(), -2));
    set("PERCENT", P.GetNacenPercent(ndsOut, ndsCards, priceOut, priceCards));
    set("PERCENT_FIRST", znRoundTo(P.GetFirstPercent(priceOut, priceCards, priceFirst, priceReg, priceRP, ndsOut, ndsCards,
                                                     live, whs, nt, gf),
                                   -2, rpDefault));
    set("PERCENT_REGISTRY",
        CalcMarkupPercent(P.GetPriceRegistryByPriority(priceReg, priceRP).ToDouble(), priceOut.ToDouble(), -1));
    // Both limits are needed before the prices: MAXPRICE_OUT is derived from maxPercent, and
    // MAXPRICE_OUT_REG from maxPercent and maxOpt.
    const double maxPercent = P.CheckMaxPercent(maxGoods, priceFirst, live != 0, narcotic != 0, whs != 0, org, storage);
    const double maxOpt = P.GetMaxPercentOpt(priceFirst, live != 0, narcotic != 0, org, storage);
    set("MAXPERCENT", maxPercent);
    set("MAXPERCENT_OPT", maxOpt);
    set("MAXPRICE_OUT", P.GetOutPriceFromFirstPercent(maxPercent, priceCards, priceFirst, priceReg, priceRP, ndsOut, nds,
                                                      live, narcotic, whs, nt, gf)
                            .ToDouble());
    set("MAXPRICE_OUT_REG",
        P.GetMaxPriceFromRegistry(maxPercent, maxOpt, priceReg, priceRP, ndsOut, nds, live, narcotic, nt).ToDouble());
    QString box;
    // If the lookup throws an Exception, the name stays empty and the column becomes null, so one
    // odd box type does not end the whole walk.
    try {
        box = GetBoxTypeName(pickerRulesIntOf(f("BOX_TYPE_GOODS")));
    } catch (const Exception&) {
    }
    set("BOX_TYPE_NAME", box.isEmpty() ? Variant::Null() : Variant(box));
}

void FillPickerCalcColumns(TClientDataSet& CDS, const TPickerSettings& S)
{
    // MAXPRICE_OUT_REG serves as the sign that the dataset has the calculated columns.
    if (!CDS.Active() || !CDS.FindField(QStringLiteral("MAXPRICE_OUT_REG")))
        return;
    // Bound controls are switched off so that they do not follow the walk, and the bookmark brings
    // the user back to the row they were on.
    CDS.DisableControls();
    const TBookmark here = CDS.GetBookmark();
    for (CDS.First(); !CDS.Eof(); CDS.Next()) {
        const TPricingRules rules;  // one snapshot per row
        CDS.Edit();
        CalcPickerRow(CDS, S, rules);
        CDS.Post();
    }
    if (CDS.BookmarkValid(here))
        CDS.GotoBookmark(here);
    CDS.EnableControls();
}

// ---- questions about the rows ------------------------------------------------------

namespace {
// An absent column or a null gives 0, which the callers below take as no stock, no analogue or no
// fraction.
int64_t rowInt(TDataSet& Rows, int r, const char* Name)
{
    TField* f = Rows.FindField(QLatin1String(Name));
    if (!f)
        return 0;
    const Variant v = Rows.ValueAt(r, f);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
QString rowText(TDataSet& Rows, int r, const char* Name)
{
    TField* f = Rows.FindField(QLatin1String(Name));
    return f ? Rows.ValueAt(r, f).ToString() : QString();
}
}  // namespace

bool PickerHasRecords(TDataSet& Rows)
{
    if (!Rows.Active() || Rows.IsEmpty())
        return false;
    // The sign of the numerator is enough: a balance of 1/2 has 1 in BALANCE and counts as stock.
    for (int r = 0; r < Rows.RecordCount(); ++r)
        if (rowInt(Rows, r, "BALANCE") > 0)
            return true;
    return false;
}

// True when two rows in stock, analogues left out, differ in goods, price, series or barcode. Two
// batches alike in all four do not count as a choice, while a different series alone does.
bool PickerHasMultiRecords(TDataSet& Rows)
{
    if (!Rows.Active())
        return false;
    QList<QStringList> seen;
    for (int r = 0; r < Rows.RecordCount(); ++r) {
        if (rowInt(Rows, r, "BALANCE") <= 0 || rowInt(Rows, r, "ISANALOGUE") == 1)
            continue;
        const QStringList c{rowText(Rows, r, "ID_GOODS"), rowText(Rows, r, "PRICE_OUT"),
                            rowText(Rows, r, "SERIA_CARDS"), rowText(Rows, r, "BARCODE_CARDS")};
        // The first difference ends the search, so the entries gathered in seen are alike.
        for (const QStringList& s : seen)
            if (s != c)
                return true;
        seen << c;
    }
    return false;
}

// Looks at the denominator alone, so 4/2 counts here although hasFraction would call it whole.
bool PickerHasDivNum(TDataSet& Rows)
{
    if (!Rows.Active() || Rows.IsEmpty())
        return false;
    for (int r = 0; r < Rows.RecordCount(); ++r)
        if (rowInt(Rows, r, "THQUANTITY_DNMR") > 1)
            return true;
    return false;
}

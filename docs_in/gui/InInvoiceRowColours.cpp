/*
 * Decides how the cells of an incoming invoice row are coloured, in two stages that meet through
 * rule names. ReadInInvoiceColourRow copies a dataset record into a plain struct, and
 * InInvoiceCellColourSteps turns that struct and the environment into an ordered list of steps.
 * ApplyCellColourSteps then paints the list, or NetCellStyle folds it into one style, both looking
 * the names up in the table that RegisterInInvoiceColourRules fills. A name therefore has to be
 * spelled alike in the builder and in the registration.
 */
#include "docs_in/gui/InInvoiceRowColours.h"

#include "core/DataSet.h"
#include "core/gui/GraphicsUtils.h"
#include "settings/AppIniFile.h"

namespace {

void rule(std::vector<TCellColourStep>& Steps, const char* Name)
{
    Steps.push_back({QLatin1String(Name), {}});
}

// Queues colours without a name. The empty Rule is what marks the step as direct, so it bypasses
// the registered column lists and affects whatever cell it was built for.
void direct(std::vector<TCellColourStep>& Steps, TColor Font, TColor Background, int Bold = 0)
{
    Steps.push_back({QString(), CellStyle{Font, Background, Bold}});
}

// The comparison is case sensitive, so the field name has to arrive in upper case.
bool isBadSeriaCell(const QString& F)
{
    static const QStringList cells{QStringLiteral("SERIA"),        QStringLiteral("SERIA_BS"),
                                   QStringLiteral("ID_GOODS"),     QStringLiteral("NAME"),
                                   QStringLiteral("ID_PRODUCERS"), QStringLiteral("NAME_PRODUCERS"),
                                   QStringLiteral("TYPENAME_BS")};
    return cells.contains(F);
}

// Step 12: the first rule that holds for a row with a positive quantity;
// true when the price-limit rules end the row's checks.
bool quantityRule(std::vector<TCellColourStep>& S, const TInInvoiceColourRow& R, const QString& F,
                  const TInInvoiceColourEnv& E)
{
    const TRational zero(0);
    // The chain is exclusive: a row without goods and with a negative balance gets BLANKSTR, not
    // MINUSBALANCE.
    if (R.IDGoods == 0) {
        rule(S, "BLANKSTR");
    } else if (R.Balance < zero || R.BalanceCards < zero || R.BalanceFuture < zero || R.BalanceFutureCards < zero ||
               R.BalanceFutureCards < R.QuantityRS) {
        // Nothing has to be below zero for this: BalanceFutureCards 3 against QuantityRS 5 is
        // enough.
        rule(S, "MINUSBALANCE");
    } else if (R.Price <= Currency()) {
        rule(S, "NULLCENA");
    } else if (R.IsFloatBarcode != 0) {
        rule(S, "FLOATBARCODE");
    } else if (R.MaxPriceOut > Currency() && R.MaxPriceOut < R.PriceOut) {
        // A limit of zero means no limit. MaxPriceOut 100 with PriceOut 120 queues the rule,
        // MaxPriceOut 0 passes on to the next test.
        rule(S, "MAXPERCENT");
        return true;
    } else if (R.MaxPriceOutReg > Currency() && R.MaxPriceOutReg < R.PriceOut) {
        rule(S, "MAXPERCENTREGISTRY");
        return true;
    } else if (R.MaxPercentOpt > 0 && R.MaxPercentOpt < R.PercentIn) {
        rule(S, "MAXPERCENTOPT");
        return true;
    } else {
        // PriceRP stands in when the registry price is not set. With PriceRegistry 0, PriceRP 50
        // and PriceFirst 60, reg is 50 and the rule holds.
        const Currency reg = R.PriceRegistry > Currency() ? R.PriceRegistry : R.PriceRP;
        if (reg > Currency() && reg < R.PriceFirst) {
            rule(S, "CENAPRODUCERTOCENAREESTR");
        } else if (F == QLatin1String("SHELF_LIFE")) {
            // With a document date D and 30 warning days, a shelf life of D - 1 gives SHELFLIFE, D
            // + 29 gives SHELFLIFEDAYS and D + 30 gives neither. Having entered this branch, the
            // SHELF_LIFE cell does not reach the MINUSNACEN test.
            if (R.ShelfLife != 0 && R.ShelfLife < E.DateDoc)
                rule(S, "SHELFLIFE");
            else if (R.ShelfLife != 0 && E.ShelfLifeDays > 0 && R.ShelfLife < E.DateDoc + E.ShelfLifeDays)
                rule(S, "SHELFLIFEDAYS");
        } else if (R.Price > R.PriceOut) {
            // Currency holds 4 decimals, so the 6-decimal rounding changes nothing.
            rule(S, "MINUSNACEN");
        }
    }
    return false;
}

}  // namespace

// The tests are mostly independent, so one cell may collect several steps. Column limits of the
// named rules are left to the later lookup; F matters here just for direct colours and the shelf
// life.
std::vector<TCellColourStep> InInvoiceCellColourSteps(const TInInvoiceColourRow& R, const QString& F,
                                                      const TInInvoiceColourEnv& E)
{
    std::vector<TCellColourStep> S;
    if (!R.ActionLab.isEmpty()) rule(S, "ACTION_LAB");
    {
        // Background and font are judged separately, so a row may bring one without the other; the
        // missing half becomes clNone and leaves earlier colours alone.
        const TColor bg = IsNoColor(R.Color, true, false) ? clNone : R.Color;
        const TColor font = IsNoColor(R.FontColor, true, false) ? clNone : R.FontColor;
        if (bg != clNone || font != clNone) direct(S, font, bg);
    }
    if (R.GoodsMaxPrice > Currency() && R.GoodsMaxPrice < R.PriceOut) rule(S, "MAXCENA");
    if (R.GoodsMinPrice > Currency() && R.GoodsMinPrice > R.PriceOut) rule(S, "MINCENA");
    if (R.NDS != R.NDSOut) rule(S, "DIFF_NDS");
    // Queued after the row's own colours but before the series and certificate rules, so those can
    // still show on a selected row.
    if (E.Selected) rule(S, "SELECTED");
    // The callback is tested before use because calling an empty std::function throws.
    if (R.TypeBS > 0 && isBadSeriaCell(F) && E.BadSeriaColours) {
        const TBadSeriaColors c = E.BadSeriaColours(R.TypeBS);
        // Bold is kept for the SERIA cell. The other cells pass 0, which NetCellStyle takes as no
        // change of weight.
        const int bold = c.Bold && F == QLatin1String("SERIA") ? 2 : 0;
        if (bold || c.HasFont || c.HasBackground)
            direct(S, c.HasFont ? c.Font : clNone, c.HasBackground ? c.Background : clNone, bold);
    }
    if (R.GoodsDnmr > 1) rule(S, "HASDIVNUM");
    if (R.AnalizeNull) rule(S, "ANALIZE_CLEAN");
    if (R.CertificateNull) rule(S, "CERTIFICATE_CLEAN");
    // Comes after the two single rules, so its colours win over theirs on the goods columns that
    // all three are registered for.
    if (R.CertificateNull || R.AnalizeNull) rule(S, "CERTIFICATE_OR_ANALIZE_CLEAN");
    if (R.RegNumberNull) rule(S, "REG_NUMBER_CLEAN");
    if (R.IsRecepted == 1) rule(S, "RECEPTED");
    if (R.IsLiveNeed == 1) rule(S, "ISLIVENEED");
    if (R.PriceRegistry != R.PriceRP) rule(S, "DIFFPRICESREG");
    // A direct step, so it is not tied to a column: with NDSControl10 on and NDS 10, the whole row
    // turns white on red unless a later step overrides it.
    if ((E.NDSControl0 && R.NDS == 0) || (E.NDSControl10 && R.NDS == 10) || (E.NDSControl18 && R.NDS == 18))
        direct(S, clWhite, clRed);
    if (R.Quantity > TRational(0))
        quantityRule(S, R, F, E);
    else
        rule(S, "BLANKSTR");
    // Any nonzero IsLiveNeed counts here, while the ISLIVENEED rule above asks for exactly 1.
    if (R.IsLiveNeed != 0) {
        if (R.PriceRP == Currency()) rule(S, "NULLPRICEREG");
        if (R.PriceRegistry == Currency()) rule(S, "NULLPRICEREGALL");
    }
    // The prefix is tested for emptiness first, because every string starts with an empty one and
    // all rows would be flagged.
    if (R.BarCode.isEmpty() || R.IsFloatBarcode != 0 ||
        (!E.PrefixBarCodeGoods.isEmpty() && R.BarCode.startsWith(E.PrefixBarCodeGoods)))
        rule(S, "NOPRODUCERBARCODE");
    // The count is compared as a rational, so a quantity of 3/2 differs from 1 mark. The callback
    // is asked last, when the counts differ and the row's own flag is 0.
    if (R.Quantity != TRational(R.MarksCount) &&
        (R.IsMarking != 0 || (E.GoodsIsMarked && R.IDGoods && E.GoodsIsMarked(R.IDGoods, R.IsMarking != 0))))
        rule(S, "ISMARKING");
    if (E.CheckMode) {
        if (R.Quantity != R.QuantityCheck) rule(S, "CHECKQNT");
        if (R.HasBarcodeCheck && R.BarcodeCheck != R.BarCode) rule(S, "CHECKBARCODE");
    }
    return S;
}

// Background and Font are changed in place; with an empty list they keep the caller's values.
void ApplyCellColourSteps(const std::vector<TCellColourStep>& Steps, const TShowColumnProperties& Rules,
                          const QString& FieldName, TColor& Background, TCellFont& Font)
{
    for (const TCellColourStep& s : Steps) {
        if (s.Rule.isEmpty()) {
            ApplyCellStyle(s.Direct, Background, Font);
        } else {
            Rules.GetValue(s.Rule, FieldName, Background, Font);
        }
    }
}

// Background, font and weight are folded separately: a red font without background followed by a
// yellow background without font gives red on yellow.
CellStyle NetCellStyle(const std::vector<TCellColourStep>& Steps, const TShowColumnProperties& Rules,
                       const QString& FieldName)
{
    CellStyle net;
    for (const TCellColourStep& s : Steps) {
        const CellStyle* style = &s.Direct;
        if (!s.Rule.isEmpty()) {
            const TShowColumnProperty* p = Rules.Find(s.Rule);
            // A name that is not registered, or is registered for other columns, contributes
            // nothing.
            if (!p || !p->HasField(FieldName)) continue;
            style = &p->Style;
        }
        // Both 0 and clNone count as not set, so neither can replace a colour from an earlier
        // step.
        if (style->BG != 0 && style->BG != clNone) net.BG = style->BG;
        if (style->Font != 0 && style->Font != clNone) net.Font = style->Font;
        if (style->Bold != 0) net.Bold = style->Bold;
    }
    return net;
}

// Each field is looked up by name and may be absent, so a dataset with fewer columns still yields
// a row.
TInInvoiceColourRow ReadInInvoiceColourRow(TDataSet& D)
{
    TInInvoiceColourRow R;
    const auto f = [&D](const char* Name) { return D.FindField(QLatin1String(Name)); };
    const auto cur = [&](const char* Name) {
        TField* x = f(Name);
        return x ? x->AsCurrency() : Currency();
    };
    const auto num = [&](const char* Name) {
        TField* x = f(Name);
        return x && !x->IsNull() ? x->AsInteger() : 0;
    };
    // A missing field counts as null, so a dataset without CERTIFICATE marks each row as lacking
    // one.
    const auto isNull = [&](const char* Name) {
        TField* x = f(Name);
        return !x || x->IsNull() || x->AsString().isEmpty();
    };
    // A quantity is held in two fields, numerator and denominator: 3 and 2 give 3/2. A denominator
    // that is missing, null or not positive becomes 1, which keeps zero out of TRational.
    const auto q = [&](const char* Num, const char* Dnmr) {
        TField* n = f(Num);
        TField* d = f(Dnmr);
        const int32_t den = d && !d->IsNull() && d->AsInteger() > 0 ? int32_t(d->AsInteger()) : 1;
        return TRational(n ? n->AsLargeInt() : 0, den);
    };
    const auto colour = [&](const char* Name) {
        TField* x = f(Name);
        return x && !x->IsNull() ? TColor(x->AsLargeInt()) : clNone;
    };
    R.ActionLab = f("ACTION_LAB") ? f("ACTION_LAB")->AsString() : QString();
    R.Color = colour("Color");
    R.FontColor = colour("FontColor");
    R.GoodsMaxPrice = cur("GOODS_MAX_PRICE");
    R.GoodsMinPrice = cur("GOODS_MIN_PRICE");
    R.Price = cur("PRICE");
    R.PriceOut = cur("PRICE_OUT");
    R.PriceFirst = cur("PRICE_FIRST");
    R.PriceRegistry = cur("PRICE_REGISTRY");
    R.PriceRP = cur("PRICE_RP");
    R.MaxPriceOut = cur("MAXPRICE_OUT");
    R.MaxPriceOutReg = cur("MAXPRICE_OUT_REG");
    R.MaxPercentOpt = f("MAXPERCENT_OPT") ? f("MAXPERCENT_OPT")->AsFloat() : 0;
    R.PercentIn = f("PERCENT_IN") ? f("PERCENT_IN")->AsFloat() : 0;
    R.NDS = num("NDS");
    R.NDSOut = num("NDS_OUT");
    R.TypeBS = num("type_bs");
    R.GoodsDnmr = num("GOODS_DNMR");
    R.AnalizeNull = isNull("ANALIZE");
    R.CertificateNull = isNull("CERTIFICATE");
    R.RegNumberNull = isNull("REG_NUMBER");
    R.IsRecepted = num("ISRECEPTED");
    R.IsLiveNeed = num("ISLIVENEED");
    R.IsFloatBarcode = num("ISFLOATBARCODE");
    R.IsMarking = num("IsMarking");
    R.Quantity = q("QUANTITY", "QUANTITY_DNMR");
    R.QuantityRS = q("QUANTITY_RS", "QUANTITY_RS_DNMR");
    R.QuantityCheck = q("QUANTITY_CHECK", "QUANTITY_CHECK_DNMR");
    R.IDGoods = f("ID_GOODS") && !f("ID_GOODS")->IsNull() ? f("ID_GOODS")->AsLargeInt() : 0;
    R.Balance = q("BALANCE", "BALANCE_DNMR");
    R.BalanceCards = q("BALANCE_CARDS", "BALANCE_CARDS_DNMR");
    R.BalanceFuture = q("BALANCE_FUTURE", "BALANCE_FUTURE_DNMR");
    R.BalanceFutureCards = q("BALANCE_FUTURE_CARDS", "BALANCE_FUTURE_CARDS_DNMR");
    R.ShelfLife = f("SHELF_LIFE") && !f("SHELF_LIFE")->IsNull() ? f("SHELF_LIFE")->AsDateTime() : 0;
    R.BarCode = f("BarCode") ? f("BarCode")->AsString() : QString();
    // A null value leaves HasBarcodeCheck false and so switches CHECKBARCODE off for the row; an
    // empty but non-null one is compared.
    if (TField* bc = f("BarcodeCheck"); bc && !bc->IsNull()) {
        R.HasBarcodeCheck = true;
        R.BarcodeCheck = bc->AsString();
    }
    R.MarksCount = num("MARKS_COUNT");
    return R;
}

void RegisterInInvoiceColourRules(TShowColumnProperties& Rules, TAppIniFile* L)
{
    // Keeps the null check on the settings in one place. Without settings the colour is clNone and
    // the rule stays registered.
    const auto c = [L](TColor (TAppIniFile::*get)()) { return L ? (L->*get)() : clNone; };
    // The calls below give the background before the font, while CellStyle takes the font first;
    // the swap happens here.
    const auto add = [&Rules](const char* Name, const char* Fields, int Bold, TColor Bg, TColor Font) {
        Rules.SetProperty(QLatin1String(Name), QLatin1String(Fields), CellStyle{Font, Bg, Bold});
    };
    const char* goods = "ID_GOODS;CODE_GOODS;NAME_GOODS;ID_CARDS";
    const char* prices = "PRICE;PRICE_OUT;PRICE_FIRST;PRICE_REGISTRY;PRICE_RP;PERCENT;PERCENT_FIRST;PERCENT_IN";
    using A = TAppIniFile;
    add("ACTION_LAB", "", 0, c(&A::ColorAction_LabBg), c(&A::ColorAction_Lab));
    add("MAXPERCENT", "", 2, clNone, c(&A::ColorMaxPercent));
    add("DIFF_NDS", "", 0, c(&A::ColorNDSDifferBG), c(&A::ColorNDSDiffer));
    add("SELECTED", "", 0, c(&A::ColorSelectedBG), c(&A::ColorSelected));
    add("ANALIZE_CLEAN", goods, 0, c(&A::ColorNotAnalizeBG), c(&A::ColorNotAnalize));
    add("CERTIFICATE_CLEAN", goods, 0, c(&A::ColorNotSertifBG), c(&A::ColorNotSertif));
    add("CERTIFICATE_OR_ANALIZE_CLEAN", goods, 0, c(&A::ColorNotSertifOrAnalizeBG), c(&A::ColorNotSertifOrAnalize));
    add("REG_NUMBER_CLEAN", goods, 0, c(&A::ColorNotrEgNBG), c(&A::ColorNotrEgN));
    add("RECEPTED", goods, 0, c(&A::ColorReceptedBG), c(&A::ColorRecepted));
    add("ISLIVENEED", goods, 0, c(&A::ColorIsliveNeedbg), c(&A::ColorIsliveNeed));
    add("DIFFPRICESREG", "PRICE_REGISTRY;PRICE_RP", L && L->ColorDiffPricesRegBold() ? 2 : 0,
        c(&A::ColorDiffPricesRegBG), c(&A::ColorDiffPricesReg));
    add("CHECKQNT", "", 0, c(&A::ColorInvoiceCheckQNTBg), c(&A::ColorInvoiceCheckQNT));
    add("CHECKBARCODE", "BARCODE;BARCODECHECK", 2, c(&A::ColorInvoiceCheckQNTBg), c(&A::ColorInvoiceCheckQNT));
    add("MAXCENA", "PRICE_OUT", 0, clNone, c(&A::ColorMaxCena));
    add("MINCENA", "PRICE_OUT", 0, clNone, c(&A::ColorMincena));
    add("HASDIVNUM", "CODE_GOODS;ID_GOODS;NAME_GOODS;NAME", 0, clNone, c(&A::ColorHasDivNum));
    add("BLANKSTR", "", 0, clNone, c(&A::ColorBlankStr));
    add("MINUSBALANCE", "", 0, c(&A::ColorMinusOstatBG), c(&A::ColorMinusOstat));
    add("NULLCENA", "", 0, clNone, c(&A::ColorNullcena));
    add("FLOATBARCODE", "", 0, clNone, c(&A::ColorFloatBarcode));
    add("MAXPERCENTREGISTRY", "", 2, clNone, c(&A::ColorMaxPercentRegistry));
    add("MAXPERCENTOPT", "", 2, clNone, c(&A::colorMaxPercentOpt));
    add("CENAPRODUCERTOCENAREESTR", "", 0, clNone, c(&A::ColorCenaProducerToCenaReestr));
    add("SHELFLIFE", "SHELF_LIFE", 0, clNone, c(&A::ColorShelfLife));
    add("SHELFLIFEDAYS", "SHELF_LIFE", 0, clNone, c(&A::ColorShelfLifeDAys));
    add("MINUSNACEN", "", 0, clNone, c(&A::ColorMinusNacen));
    add("NULLPRICEREG", prices, 0, c(&A::ColorNullPriceRegBg), c(&A::ColorNullPriceReg));
    add("NULLPRICEREGALL", prices, 0, c(&A::ColorNullPriceRegAllBg), c(&A::ColorNullPriceRegAll));
    add("NOPRODUCERBARCODE", "NAME;CODE_GOODS;ID_GOODS;BARCODE", 0, c(&A::ColorNoProducerBarcodeBG),
        c(&A::ColorNoProducerBarcode));
    // The font colour is fixed, so this rule has an effect even without settings.
    add("ISMARKING", "ISMARKING;MARKS_COUNT;QUANTITY_STRING", 0, clNone, clRed);
}

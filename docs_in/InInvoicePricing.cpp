/*
 * Reprices the rows of an incoming invoice and splits or joins their quantities, working directly
 * on the document's open dataset. The pricing passes read the rounding settings kept in the
 * document, work out a sale price for a row, then post it through PostPrice, which recounts the
 * sums. The passes over rows run under TRowWalk, which holds back the controls and totals and
 * restores them on any exit. The quantity methods change the fraction and the prices in opposite
 * directions, so a row's sum stays about the same. Database look-ups run in transactions started
 * here, apart from the posting of rows.
 */
#include "docs_in/InInvoicePricing.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Pricing.h"
#include "db/FbClient.h"
#include "goods/PricingRules.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"

#include <cmath>

namespace {

// A zero id means "not set" and goes to the query as NULL. The rule query compares with "is not
// distinct from", so NULL finds exactly the rules whose column is empty.
Variant IdOrNull(int64_t v) { return v ? Variant(v) : Variant::Null(); }

// A price to 4 decimals, the program's default rounding.
Currency Round4(long double v) { return ToMoney(znRoundToExt(-4, rpDefault, v)); }

// Walks the rows (all, or the ones asked for) with the controls and the
// automatic totals off, and puts the cursor back at the end.
class TRowWalk {
public:
    // AutoShowSumma is saved in the initialiser list, before the body switches it off, so a walk
    // started with totals already off leaves them off.
    explicit TRowWalk(TInInvoiceDoc& Doc) : m_doc(Doc), m_auto(Doc.AutoShowSumma)
    {
        // A pending edit has to be settled before the bookmark is taken and the loop starts moving
        // the cursor.
        m_doc.TaThis.CheckBrowseMode();
        m_doc.AutoShowSumma = false;
        m_doc.TaThis.DisableControls();
        m_mark = m_doc.TaThis.GetBookmark();
    }
    // Runs on a normal end and on an exception alike. A row still being edited is cancelled, and
    // the totals are asked for last, when the cursor, the controls and the flag are back in place.
    ~TRowWalk()
    {
        TDataSet& ds = m_doc.TaThis;
        if (ds.State() != dsBrowse) ds.Cancel();
        // An exception leaving a destructor would end the program, and the controls would stay
        // off. If the bookmark can't be reached, the cursor stays where it is and the restoring
        // goes on.
        try {
            ds.GotoBookmark(m_mark);
        } catch (...) {
        }
        ds.EnableControls();
        m_doc.AutoShowSumma = m_auto;
        if (m_doc.OnTotalsNeeded) m_doc.OnTotalsNeeded();
    }

private:
    TInInvoiceDoc& m_doc;
    bool m_auto;
    TBookmark m_mark;
};

// Posts a row whose sale price changed: its sums follow; the quantity and
// the balances stay as they were.
void PostPrice(TInInvoiceDoc& Doc)
{
    // The row must already be in edit with its new PRICE_OUT set, because the sums are counted
    // from the row's fields before the post.
    Doc.SetRecordSummary();
    if (!Doc.CalcFieldsDisabled) Doc.TaThisCalcFields();
    Doc.TaThis.Post();
    Doc.DocIsChanged = true;
}

// The batch price of the current row: the batch's stored price, else the row's.
Currency BatchPrice(TDataSet& ds)
{
    const Currency sup = ds.FieldByName(QStringLiteral("PRICE_SUP"))->AsCurrency();
    return sup != Currency() ? sup : ds.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
}

// One read transaction with the pricing look-ups prepared once (the cache
// serves every look-up in that transaction), for a loop over all the rows.
struct TPricingReads {
    // The order of these members matters: Statements and Pricing are built with the address of Tr,
    // so Tr must be made first and destroyed last.
    TFbTransaction Tr;
    TLkStatementCache Statements;
    TPricing Pricing;
    explicit TPricingReads(TInInvoiceDoc& Doc)
        : Tr(nullptr, Doc.Database()), Statements(&Tr), Pricing(Doc.Database(), Doc.Ini(), &Tr)
    {
        Tr.SetParams(false, false, false);
        Tr.StartTransaction();
    }
    // The price of the current row by fixed prices and alternative groups.
    Currency GroupPrice(TDataSet& ds, int64_t Storage, int Variant)
    {
        TOutPriceRequest r;
        r.GoodsID = ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
        r.CurrValue = ds.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency();
        r.InPrice = BatchPrice(ds);
        r.StorageID = Storage;
        // Any nonzero Variant becomes 1, so callers can choose between two variants only.
        r.VarNum = Variant ? 1 : 0;
        return Pricing.GetOutPricesFromGroupList(r);
    }
};

}  // namespace

// ---- division rules -----------------------------------------------------------------------

TGoodsDivideRule GetGoodsDivideRule(TFbDatabase* DB, int64_t IDGoods, int64_t IDProducers, int64_t IDOrgs)
{
    TGoodsDivideRule r;
    // Without a database or goods id no query is run and the rule comes back as constructed.
    // DivideByRules tells "no rule" by a zero ID.
    if (!DB || !IDGoods) return r;
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select id, qnt_multiple, id_goods_to from goods_divide where id_goods = :id_goods and "
                            "id_producers is not distinct from :id_producers and id_orgs is not distinct from :id_orgs"));
    q.Prepare();
    // The most specific rule first.
    std::vector<std::pair<int64_t, int64_t>> sets{{IDProducers, IDOrgs}};
    // For producer 5 and organisation 7 the order is (5,7), (5,0), (0,7), (0,0), so a producer's
    // rule wins over an organisation's. The conditions keep a pair from being tried twice: with
    // organisation 0 only (5,0) and (0,0) are left.
    if (IDOrgs) sets.emplace_back(IDProducers, 0);
    if (IDProducers) sets.emplace_back(0, IDOrgs);
    if (IDProducers && IDOrgs) sets.emplace_back(0, 0);
    for (const auto& [producer, org] : sets) {
        q.SetParamByName(QStringLiteral("id_goods"), Variant(IDGoods));
        q.SetParamByName(QStringLiteral("id_producers"), IdOrNull(producer));
        q.SetParamByName(QStringLiteral("id_orgs"), IdOrNull(org));
        q.ExecQuery();
        if (!q.Eof()) {
            r.ID = q.FieldValue(0).ToInt64();
            // An empty multiple is read as 0, which DivideByRules then passes over as less than 1.
            r.QntMultiple = q.FieldIsNull(1) ? 0 : int(q.FieldValue(1).ToInt64());
            r.IDGoodsTo = q.FieldIsNull(2) ? 0 : q.FieldValue(2).ToInt64();
            q.Close();
            break;
        }
        q.Close();
    }
    tr.Commit();
    return r;
}

// Multiplies without reducing the fraction: 5/2 by 10 gives 50/2, not 25/1. A zero denominator is
// replaced by 1, and a product beyond 64 bits throws instead of wrapping round.
TRational MultiplyNumerator(const TRational& Q, int64_t N)
{
    int64_t num;
    if (__builtin_mul_overflow(Q.Numerator, N, &num)) throw EIntOverflow();
    return TRational(num, Q.Denominator ? Q.Denominator : 1);
}

// ---- pricing ------------------------------------------------------------------------------

TInInvoicePricing::TInInvoicePricing(TInInvoiceDoc& Doc) : m_doc(Doc) {}

bool TInInvoicePricing::rowTaken() const
{
    // An empty Rows means that no choice was made, so the whole invoice is taken.
    return Rows.isEmpty() || Rows.contains(m_doc.TaThis.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt());
}

bool TInInvoicePricing::divRound() const
{
    return m_doc.Ini() && m_doc.Ini()->ReadBool(QStringLiteral("common"), QStringLiteral("checkdivnround"), false);
}

// GoodsDnmr takes part only when the "checkdivnround" setting is on; otherwise 0 is passed in its
// place. The caller picks Up itself, which lets the price limits be rounded with it off.
Currency TInInvoicePricing::RoundPrice(Currency Price, bool IsLiveneed, int GoodsDnmr, bool Up) const
{
    return GetRoundingMoney(Price, IsLiveneed ? m_doc.ActiveRoundingIsLiveneed : m_doc.ActiveRounding, Up, false,
                            divRound() ? GoodsDnmr : 0);
}

Currency TInInvoicePricing::FitToParts(Currency Price, int GoodsDnmr) const
{
    return divRound() ? RoundPriceByDivNum(GoodsDnmr, Price) : Price;
}

void TInInvoicePricing::PriceByMarkup(const TNacParams& P)
{
    TDataSet& ds = m_doc.TaThis;
    if (!ds.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
    // RoundPrice reads these settings from the document and not from P, so they must be stored
    // before the loop. They stay there afterwards, and PriceByAltGroups uses them too.
    m_doc.ActiveRounding = P.Rovn;
    m_doc.ActiveRoundingUp = P.RovnUp;
    m_doc.ActiveRoundingIsLiveneed = P.RovnIsLiveneed;
    m_doc.ActiveRoundingUpIsLiveneed = P.RovnUpIsLiveneed;
    m_doc.DocIsChanged = true;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    TPricingReads reads(m_doc);
    TFbTransaction& tr = reads.Tr;
    TGoodsGroups groups(m_doc.Database(), m_doc.Ini(), &tr);
    const TPricingRules rules;
    TFbQuery hasGroup(nullptr, &tr);
    hasGroup.SetSQL(QStringLiteral("select first 1 ggr.id from goods_groups_ref ggr join goods_groups gg on "
                                   "ggr.id_goods_groups = gg.id where ggr.id_goods = :id"));
    TRowWalk walk(m_doc);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (!rowTaken()) continue;
        // With ForNullCens on, a row that already has a sale price keeps it.
        if (P.ForNullCens && F("PRICE_OUT")->AsCurrency() != Currency()) continue;
        const int64_t goods = F("ID_GOODS")->AsLargeInt();
        if (P.NacGroup && !groups.IsGoodsInGroup(P.NacGroup, goods)) continue;
        hasGroup.SetParam(0, Variant(goods));
        hasGroup.ExecQuery();
        const bool inGroup = !hasGroup.Eof();
        hasGroup.Close();
        // ForNotBlankAltGr decides only about goods that belong to some group: 1 or above 3 skips
        // them, 2 and 3 price them by group below, and other values give them the ordinary markup.
        // Goods without a group go on to the markup in every case.
        if (inGroup && (P.ForNotBlankAltGr == 1 || P.ForNotBlankAltGr > 3)) continue;
        const bool live = F("ISLIVENEED")->AsInteger() != 0;
        const int dnmr = F("GOODS_DNMR")->AsInteger();
        const bool up = live ? m_doc.ActiveRoundingUpIsLiveneed : m_doc.ActiveRoundingUp;
        const Currency price = F("PRICE")->AsCurrency();
        const Currency batch = BatchPrice(ds);
        Currency q;
        if ((P.ForNotBlankAltGr == 2 || P.ForNotBlankAltGr == 3) && inGroup) {
            const Currency g = reads.GroupPrice(ds, m_doc.Header.IDStorage, P.ForNotBlankAltGr == 3 ? 1 : 0);
            // The group price is first brought to 2 decimals and only then rounded by the
            // document's settings.
            q = RoundPrice(Round4(znRoundToExt(-2, rpDefault, g.ToDouble())), live, dnmr, up);
        } else if (P.CenaIndex == 0) {
            // Index 0 marks up the row's own price: 100 with Nacen 25 gives 125 before rounding.
            q = RoundPrice(Round4((long double)price.ToDouble() * (1 + P.Nacen / 100.0L)), live, dnmr, up);
        } else if (P.CenaIndex == 1) {
            q = Round4((long double)batch.ToDouble() * (1 + P.Nacen / 100.0L));
            // With a zero markup the batch price is kept to 4 decimals and the document's rounding
            // is left out, so the sale price can equal the batch price.
            if (P.Nacen != 0) q = RoundPrice(q, live, dnmr, up);
        } else {
            q = rules.GetOutPriceFromFirstPercent(P.Nacen, batch, F("PRICE_FIRST")->AsCurrency(),
                                                  F("PRICE_REGISTRY")->AsCurrency(), F("PRICE_RP")->AsCurrency(),
                                                  F("NDS_OUT")->AsInteger(), F("NDS_SUP")->AsInteger(), live ? 1 : 0,
                                                  F("ISNARCOTIC")->AsInteger(), m_doc.FIsWHSStorage,
                                                  m_doc.fFirstNacenType, m_doc.fFirstPercentFormulaGNVLS);
        }
        const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
        // A zero limit means no limit. The price is taken again from the limit with Up off, so the
        // rounding is not asked to go above it: 125 against a limit of 120 restarts from 120.
        if (P.CheckMaxCena && maxOut > Currency() && q > maxOut) q = RoundPrice(maxOut, live, dnmr, false);
        const Currency maxReg = F("MAXPRICE_OUT_REG")->AsCurrency();
        // Tests the result of the first limit, so when both apply the lower one decides.
        if (live && P.CheckMaxCenaIsLiveneed && maxReg > Currency() && q > maxReg) q = RoundPrice(maxReg, live, dnmr, false);
        q = FitToParts(q, dnmr);
        ds.Edit();
        F("PRICE_OUT")->SetAsCurrency(q);
        m_doc.SetRecordF(false);
        PostPrice(m_doc);
    }
    tr.Commit();
}

void TInInvoicePricing::PriceByAltGroups(int Variant)
{
    TDataSet& ds = m_doc.TaThis;
    if (!ds.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
    m_doc.NacAltGrChecked = true;
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    TPricingReads reads(m_doc);
    {
        // The inner block ends the walk, and with it restores the cursor and totals, before the
        // read transaction is committed.
        TRowWalk walk(m_doc);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            if (!rowTaken()) continue;
            const bool live = F("ISLIVENEED")->AsInteger() != 0;
            const int dnmr = F("GOODS_DNMR")->AsInteger();
            // Every taken row gets a group price here; unlike PriceByMarkup, there is no check
            // that the goods belong to a group.
            Currency p = reads.GroupPrice(ds, m_doc.Header.IDStorage, Variant);
            const Currency maxOut = F("MAXPRICE_OUT")->AsCurrency();
            if (maxOut > Currency() && p > maxOut) p = maxOut;
            const Currency maxReg = F("MAXPRICE_OUT_REG")->AsCurrency();
            if (live && maxReg > Currency() && p > maxReg) p = maxReg;
            p = FitToParts(RoundPrice(p, live, dnmr, live ? m_doc.ActiveRoundingUpIsLiveneed : m_doc.ActiveRoundingUp), dnmr);
            ds.Edit();
            F("PRICE_OUT")->SetAsCurrency(p);
            PostPrice(m_doc);
        }
    }
    reads.Tr.Commit();
    m_doc.DocIsChanged = true;
}

bool RunPricingScript(TDataSet& Rows, const QString& FileName, const QString& Name, const TPricingScriptVars& Vars,
                      const std::function<void(const std::function<void()>& Execute)>& Around, QString& Error)
{
    // The work goes in three stages: load, compile, run. A failure in any of them fills Error and
    // returns false, and Around is called only after a successful compile, so the caller prepares
    // its rows only for a script that can run.
    TMyFastScript script;
    try {
        script.LoadFromFile(FileName);
    } catch (const std::exception& e) {
        Error = QString::fromUtf8(e.what());
        return false;
    }
    script.ScriptName = Name;
    script.ScriptVarName = Name;
    // The script gets the caller's dataset itself, so what it edits are the invoice rows. The
    // variables are set before Compile because the script's text refers to them by name.
    script.SetVariable(QStringLiteral("Dataset"), QStringLiteral("TDataset"), Variant::FromObject(&Rows));
    script.SetVariable(QStringLiteral("FirstPercentFormula"), QStringLiteral("string"), Variant(Vars.FirstPercentFormula));
    script.SetVariable(QStringLiteral("FirstPercentType"), QStringLiteral("integer"), Variant(Vars.FirstPercentType));
    script.SetVariable(QStringLiteral("FirstPercentFormulaGNVLS"), QStringLiteral("integer"), Variant(Vars.FirstPercentFormulaGNVLS));
    script.SetVariable(QStringLiteral("IsOutput"), QStringLiteral("boolean"), Variant(Vars.IsOutput));
    script.SetVariable(QStringLiteral("Storage"), QStringLiteral("int64"), Variant(Vars.Storage));
    if (!script.Compile()) {
        Error = script.GetErrorString();
        return false;
    }
    // Emptied just before the run, since a nonempty text afterwards is what marks the run as
    // failed.
    script.ErrorMsg.clear();
    Around([&script] { script.Execute(); });
    if (!script.ErrorMsg.isEmpty()) {
        Error = script.GetErrorString();
        return false;
    }
    return true;
}

bool TInInvoicePricing::PriceByScript(const QString& FileName, const QString& Name, QString& Error)
{
    TDataSet& ds = m_doc.TaThis;
    if (!ds.Active()) {
        // Failures are reported through Error here, while the other pricing methods throw for a
        // closed invoice.
        Error = QStringLiteral("Накладная не открыта");
        return false;
    }
    ds.CheckBrowseMode();
    TPricingScriptVars vars;
    // The formula the pricing page saves ("newfirstpercentformula"), as its number.
    vars.FirstPercentFormula = m_doc.Ini() ? QString::number(m_doc.Ini()->FirstPercentFormula()) : QString();
    vars.FirstPercentType = m_doc.fFirstNacenType;
    vars.FirstPercentFormulaGNVLS = m_doc.fFirstPercentFormulaGNVLS;
    vars.IsOutput = false;
    vars.Storage = m_doc.Header.IDStorage;
    // Tells whether the script was started. A load or compile failure leaves DocIsChanged alone,
    // but a failed run still sets it, because rows may have been written before the error.
    bool ran = false;
    const bool ok = RunPricingScript(ds, FileName, Name, vars, [&](const std::function<void()>& Execute) {
        ran = true;
        TRowWalk walk(m_doc);
        Execute();
        // The sums follow the prices the script set.
        if (ds.State() != dsBrowse) ds.Post();
        // All rows are posted again, whatever Rows holds, since the script is free to change any
        // of them.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            ds.Edit();
            PostPrice(m_doc);
        }
    }, Error);
    if (ran) m_doc.DocIsChanged = true;
    return ok;
}

// ---- quantities ---------------------------------------------------------------------------

void TInInvoicePricing::DivideAmount(int Action, int N, int64_t IDGoodsTo)
{
    // Changes the current row only. Action 0 multiplies the quantity and divides the prices, and
    // any other value does the reverse: 2 at 100 with N = 10 becomes 20 at 10.
    TDataSet& ds = m_doc.TaThis;
    if (!ds.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
    if (ds.IsEmpty()) throw Exception(QStringLiteral("Накладная пуста"));
    if (N < 1) throw Exception(QStringLiteral("Множитель или делитель должен быть не меньше 1"));
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    ds.CheckBrowseMode();
    const bool autoSum = m_doc.AutoShowSumma;
    m_doc.AutoShowSumma = false;
    // The cursor doesn't move here, so only the totals flag needs restoring. A destructor does it,
    // which also covers the rethrow below.
    struct Restore {
        TInInvoiceDoc& D;
        bool A;
        ~Restore()
        {
            D.AutoShowSumma = A;
            if (D.OnTotalsNeeded) D.OnTotalsNeeded();
        }
    } restore{m_doc, autoSum};
    try {
        if (IDGoodsTo && IDGoodsTo != F("ID_GOODS")->AsLargeInt()) {
            // Taken before SetGoods, which refills the row. The order of the array must match the
            // four assignments after it.
            const Currency keep[] = {F("PRICE")->AsCurrency(), F("PRICE_OUT")->AsCurrency(),
                                     F("PRICE_FIRST")->AsCurrency(), F("PRICE_REGISTRY")->AsCurrency()};
            m_doc.SetGoods(IDGoodsTo);
            // The refill of the new goods keeps the row's prices.
            F("PRICE")->SetAsCurrency(keep[0]);
            F("PRICE_OUT")->SetAsCurrency(keep[1]);
            F("PRICE_FIRST")->SetAsCurrency(keep[2]);
            F("PRICE_REGISTRY")->SetAsCurrency(keep[3]);
            m_doc.PostRow();
        }
        ds.Edit();
        const TRational q(F("QUANTITY")->AsLargeInt(), int32_t(F("QUANTITY_DNMR")->AsInteger()));
        if (q.Numerator != 0) {
            // The result is reduced, so 1/2 multiplied by 10 is stored as 5/1. For a zero quantity
            // this block is skipped and only the prices change.
            TRational r = Action == 0 ? q * TRational(int64_t(N)) : q / TRational(int64_t(N));
            r.Normalize();
            // The counter is raised while the two halves of the fraction are written, and
            // QuantityFieldChanged is then called once, when both are in place.
            ++m_doc.FDisableQuantityOnChange;
            F("QUANTITY")->SetAsLargeInt(r.Numerator);
            F("QUANTITY_DNMR")->SetAsInteger(r.Denominator ? r.Denominator : 1);
            --m_doc.FDisableQuantityOnChange;
            m_doc.QuantityFieldChanged(QStringLiteral("QUANTITY"));
        }
        for (const char* n : {"PRICE", "PRICE_OUT", "PRICE_FIRST", "PRICE_REGISTRY"}) {
            const Currency p = F(n)->AsCurrency();
            if (p == Currency()) continue;
            const long double v = p.ToDouble();
            // Prices keep 4 decimals, so 10 divided by 3 becomes 3.3333 and multiplying back gives
            // 9.9999.
            F(n)->SetAsCurrency(Round4(Action == 0 ? v / N : v * N));
        }
        m_doc.PostRow();
    } catch (...) {
        if (ds.State() != dsBrowse) ds.Cancel();
        throw;
    }
}

// Returns the number of rows divided. Rows is not consulted, and each row is posted on its own, so
// an exception on a later row leaves the earlier ones already changed.
int TInInvoicePricing::DivideByRules()
{
    TDataSet& ds = m_doc.TaThis;
    if (!ds.Active()) throw Exception(QStringLiteral("Накладная не открыта"));
    if (ds.IsEmpty()) throw Exception(QStringLiteral("Накладная пуста"));
    auto F = [&ds](const char* n) { return ds.FieldByName(QString::fromLatin1(n)); };
    int count = 0;
    TRowWalk walk(m_doc);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const TGoodsDivideRule rule = GetGoodsDivideRule(m_doc.Database(), F("ID_GOODS")->AsLargeInt(),
                                                         F("ID_PRODUCERS")->AsLargeInt(), m_doc.Header.IDOrgs);
        // A multiple of 1 is accepted: the amounts stay, but the goods can still be replaced and
        // the row is counted.
        if (!rule.ID || rule.QntMultiple < 1) continue;
        ++count;
        // The prices are read before SetGoods can refill them, and the divided values are based on
        // these copies.
        const Currency out = F("PRICE_OUT")->AsCurrency(), price = F("PRICE")->AsCurrency(),
                       first = F("PRICE_FIRST")->AsCurrency(), reg = F("PRICE_REGISTRY")->AsCurrency();
        const TRational q(F("QUANTITY")->AsLargeInt(), int32_t(F("QUANTITY_DNMR")->AsInteger()));
        const int n = rule.QntMultiple;
        // The overflow is found before the row changes.
        const TRational nq = q.Numerator != 0 ? MultiplyNumerator(q, n) : q;
        ds.Edit();
        if (rule.IDGoodsTo && rule.IDGoodsTo != F("ID_GOODS")->AsLargeInt()) m_doc.SetGoods(rule.IDGoodsTo);
        ++m_doc.FDisableQuantityOnChange;
        F("QUANTITY")->SetAsLargeInt(nq.Numerator);
        F("QUANTITY_DNMR")->SetAsInteger(nq.Denominator);
        --m_doc.FDisableQuantityOnChange;
        m_doc.QuantityFieldChanged(QStringLiteral("QUANTITY"));
        auto divided = [n](Currency c) { return Round4((long double)c.ToDouble() / n); };
        // Written after the goods and quantity changes, so the old price divided is what stays. A
        // zero is written back as zero, replacing anything the refill put there.
        F("PRICE")->SetAsCurrency(price != Currency() ? divided(price) : price);
        F("PRICE_FIRST")->SetAsCurrency(first != Currency() ? divided(first) : first);
        F("PRICE_REGISTRY")->SetAsCurrency(reg != Currency() ? divided(reg) : reg);
        if (out != Currency()) F("PRICE_OUT")->SetAsCurrency(divided(out));
        else {
            // With no old sale price there is nothing to divide. The field is cleared first, and
            // CheckCenaInPrihod is called once the other prices are in place.
            F("PRICE_OUT")->SetAsCurrency(Currency());
            m_doc.CheckCenaInPrihod(true);
        }
        // The row keeps the id of the rule that divided it.
        F("ID_GOODS_DIVIDE")->SetAsLargeInt(rule.ID);
        m_doc.PostRow();
    }
    return count;
}

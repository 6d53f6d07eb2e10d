// The script module of the pricing rules: the functions of the category
// "Orvanta", the enumeration TSummaryType and the class TSummary.
#include "goods/GoodsModule.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "scripting/Script.h"

#include <QObject>
#include <QVariant>

namespace {
using CV = TfsClassVariable;
// Goes into the not-found errors as the module name. The registration at the end of the file
// spells the same text again, so a rename has to change both.
const QString kModule = QStringLiteral("Tcallmethodclass");

// A script integer narrowed to a signed 16-bit value.
int small(const Variant& v) { return int(int16_t(v.ToInt())); }

// Serves the nine functions of the constructor's table by comparing the name. The branches use
// capitals although the declarations are in mixed case: GetPercent is matched as GETPERCENT.
// Arguments are read by position, counted from 0 in the order of the declared syntax, so moving a
// parameter there without changing its index here would feed a wrong value into the calculation.
Variant CallFunction(TObject*, CV*, const QString& name, TfsMethodHelper& h)
{
    const TPricingRules rules;  // one snapshot for the call
    auto cur = [&](int i) { return h.GetVParam(i).ToCurrency(); };
    auto dbl = [&](int i) { return h.GetVParam(i).ToDouble(); };
    auto intp = [&](int i) { return h.GetVParam(i).ToInt(); };
    // Gives an optional integer its default when the script omits it or passes an empty value. The
    // count is tested first, so no index past the end is read: for GetPercent with two arguments,
    // opt(2, -100) finds 2 < 2 false and yields -100. The defaults repeat those of the
    // declarations and have to stay equal to them.
    auto opt = [&](int i, int def) { return i < h.Count() && !h.GetVParam(i).IsEmpty() ? intp(i) : def; };
    if (name == QLatin1String("GETOUTPRICEFROMFIRSTPERCENT")) {
        // Here -1 leaves the choice to the settings, which the next two lines take from the
        // snapshot. The wrapping in a Variant is there because small takes one. Narrowing comes
        // before the comparison, so 65535 turns into -1 and selects the setting too, while 0 stays
        // 0 and is used as given.
        int nt = small(Variant(opt(10, -1))), gf = small(Variant(opt(11, -1)));
        if (nt == -1) nt = rules.Params().FirstNacenType;
        if (gf == -1) gf = rules.Params().FirstPercentFormulaGNVLS;
        return Variant(rules.GetOutPriceFromFirstPercent(dbl(0), cur(1), cur(2), cur(3), cur(4), intp(5), intp(6),
                                                         small(h.GetVParam(7)), intp(8), small(Variant(opt(9, 0))),
                                                         nt, gf));
    }
    // Calls a free function, so the rules object made above plays no part in this branch.
    if (name == QLatin1String("GETPERCENT"))
        return Variant(GetPercent(dbl(0), dbl(1), opt(2, -100)));
    // This signature has no IsNarcotic, so its optional arguments start one place earlier than in
    // the branch for GETOUTPRICEFROMFIRSTPERCENT: ISWHSStorage at 8, then the two values with the
    // -1 rule at 9 and 10. NDS_OUT and NDS_IN are narrowed to 16 bits here, but passed at full
    // width there.
    if (name == QLatin1String("GETFIRSTPERCENT")) {
        int nt = small(Variant(opt(9, -1))), gf = small(Variant(opt(10, -1)));
        if (nt == -1) nt = rules.Params().FirstNacenType;
        if (gf == -1) gf = rules.Params().FirstPercentFormulaGNVLS;
        return Variant(rules.GetFirstPercent(cur(0), cur(1), cur(2), cur(3), cur(4), small(h.GetVParam(5)),
                                             small(h.GetVParam(6)), small(h.GetVParam(7)), small(Variant(opt(8, 0))),
                                             nt, gf));
    }
    // The optional arguments cannot use opt, which returns an int: one is a flag and the two
    // identifiers are 64-bit. The same test for a missing or empty value is therefore written out,
    // with false and 0 as the defaults.
    if (name == QLatin1String("CHECKMAXPERCENT"))
        return Variant(rules.CheckMaxPercent(dbl(0), cur(1), h.GetVParam(2).ToBool(), h.GetVParam(3).ToBool(),
                                             h.Count() > 4 && !h.GetVParam(4).IsEmpty() && h.GetVParam(4).ToBool(),
                                             h.Count() > 5 && !h.GetVParam(5).IsEmpty() ? h.GetVParam(5).ToInt64() : 0,
                                             h.Count() > 6 && !h.GetVParam(6).IsEmpty() ? h.GetVParam(6).ToInt64() : 0));
    // The summary type arrives as a number and is cast straight to the C++ enumeration, so the
    // names given to AddEnum have to stand in the order of the C++ values.
    if (name == QLatin1String("GETSUMMARY"))
        return Variant(rules.GetSummary(TSummaryType(intp(0)), cur(1), intp(2), opt(3, -1), opt(4, -1)));
    if (name == QLatin1String("GETSUMMARYP"))
        return Variant(rules.GetSummaryP(TSummaryType(intp(0)), cur(1), dbl(2), intp(3), opt(4, -1), opt(5, -1)));
    // Takes the quantity as two integers, so 3 and 10 form the rational 3/10 directly, whereas
    // GetSummaryP starts from the double 0.3, which binary floating point holds only
    // approximately.
    if (name == QLatin1String("GETSUMMARYP1"))
        return Variant(rules.GetSummaryP1(TSummaryType(intp(0)), cur(1),
                                          TRational(h.GetVParam(2).ToInt64(), int32_t(intp(3))), intp(4), opt(5, -1),
                                          opt(6, -1)));
    // The declaration has no defaults, so opt is not used. The last argument is narrowed and
    // passed on as it is: a -1 is not replaced from the settings here, unlike in the two branches
    // that use nt.
    if (name == QLatin1String("GETMAXPRICEFROMREGISTRY"))
        return Variant(rules.GetMaxPriceFromRegistry(dbl(0), dbl(1), cur(2), cur(3), intp(4), intp(5), intp(6),
                                                     intp(7), small(h.GetVParam(8))));
    if (name == QLatin1String("GETMAXPERCENTOPT"))
        return Variant(rules.GetMaxPercentOpt(cur(0), h.GetVParam(1).ToBool(), h.GetVParam(2).ToBool(),
                                              h.Count() > 3 && !h.GetVParam(3).IsEmpty() ? h.GetVParam(3).ToInt64() : 0,
                                              h.Count() > 4 && !h.GetVParam(4).IsEmpty() ? h.GetVParam(4).ToInt64() : 0));
    // Reached when no name matched. No return follows, so this call has to throw. The class name
    // is left empty because these functions belong to no class.
    RaiseMethodNotFound(kModule, QString(), name);
}

// This handler is registered for a single function and can therefore ignore the name. What the
// script gets back is SQL text, not a calculated amount.
Variant CallSummarySQL(TObject*, CV*, const QString&, TfsMethodHelper& h)
{
    const TPricingRules rules;
    auto str = [&](int i) { return i < h.Count() ? h.ParamStr(i) : QString(); };
    return Variant(rules.GetSummarySQL(TSummaryType(h.GetVParam(0).ToInt()), str(1), str(2), str(3), str(4), str(5),
                                       str(6)));
}

// dynamic_cast yields null for a null object as well as for one of another class, so both cases
// end in the same script error instead of a null dereference in the callers.
TSummary* asSummary(TObject* o)
{
    auto* s = dynamic_cast<TSummary*>(o);
    if (!s)
        throw EScriptError(QStringLiteral("Объект не является TSummary"));
    return s;
}

// Serves the constructor and the methods of TSummary. Create is answered before asSummary runs,
// because it makes the object that the other branches require.
Variant CallSummary(TObject* inst, CV*, const QString& name, TfsMethodHelper& h)
{
    if (name == QLatin1String("CREATE")) {
        // The script owns what its constructors make: the owner given only
        // lends its caption, so that nothing is freed twice.
        QString caption;
        // Without an argument, or with an object that is no QObject, the caption stays empty.
        // Reading the title as a property ties the owner to no widget class; an object lacking
        // windowTitle gives an invalid QVariant, whose text is empty.
        if (auto* owner = dynamic_cast<QObject*>(h.Count() > 0 ? h.ParamObject(0) : nullptr))
            caption = owner->property("windowTitle").toString();
        return Variant::FromObject(new TSummary(nullptr, caption));
    }
    TSummary* s = asSummary(inst);
    // Fills the two filters of the totals: a missing or empty argument becomes -1, as declared.
    // GetSummaryOUT(10) thus calls GetSummaryOut(10, -1), and an explicit 0 stays 0, distinct from
    // the default.
    auto nds = [&](int i) { return i < h.Count() && !h.GetVParam(i).IsEmpty() ? h.GetVParam(i).ToInt() : -1; };
    if (name == QLatin1String("CLEAR")) s->Clear();
    else if (name == QLatin1String("CLEARTMP")) s->ClearTMP();
    else if (name == QLatin1String("ADD")) s->Add();
    else if (name == QLatin1String("GETINDEX")) return Variant(s->GetIndex(h.GetVParam(0).ToInt()));
    else if (name == QLatin1String("GETINDEXCOUNT")) return Variant(s->GetIndexCount());
    else if (name == QLatin1String("GETVALUE")) return Variant(s->GetValue(h.GetVParam(0).ToInt()));
    else if (name == QLatin1String("ADDINDEX")) return Variant(s->AddIndex(h.GetVParam(0).ToInt()));
    else if (name == QLatin1String("GETSUMMARYOUT")) return Variant(s->GetSummaryOut(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYOUT1")) return Variant(s->GetSummaryOut1(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYSUP")) return Variant(s->GetSummarySup(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYIN")) return Variant(s->GetSummaryIn(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYMARGIN")) return Variant(s->GetSummaryMargin(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYPERCENT")) return Variant(s->GetSummaryPercent(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYNDSOUT")) return Variant(s->GetSummaryNDSOUT(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYNDSOUT1")) return Variant(s->GetSummaryNDSOUT1(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYNDSSUP")) return Variant(s->GetSummaryNDSSup(nds(0), nds(1)));
    else if (name == QLatin1String("GETSUMMARYNDSIN")) return Variant(s->GetSummaryNDSIn(nds(0), nds(1)));
    else RaiseMethodNotFound(kModule, QStringLiteral("TSummary"), name);
    // The procedures Clear, ClearTMP and Add end here and hand the script an empty value. The
    // functions have returned inside the chain, and an unknown name has raised an error.
    return Variant();
}

// The current row as published properties.
Variant GetSummaryProp(TObject* inst, CV*, const QString& n)
{
    TSummary* s = asSummary(inst);
    // The quantity is kept as a rational but shown to scripts as a double, and the setter builds a
    // rational from a double again. A script that copies the value through this property therefore
    // passes it through floating point.
    if (n == QLatin1String("CURRQUANTITY")) return Variant(s->CurrQuantity.AsFloat());
    if (n == QLatin1String("CURRPRICEOUT")) return Variant(s->CurrPriceOut);
    if (n == QLatin1String("CURRPRICEOUT1")) return Variant(s->CurrPriceOut1);
    if (n == QLatin1String("CURRPRICESUP")) return Variant(s->CurrPriceSup);
    if (n == QLatin1String("CURRPRICEIN")) return Variant(s->CurrPriceIn);
    if (n == QLatin1String("CURRSUMMARYOUT")) return Variant(s->CurrSummaryOut);
    if (n == QLatin1String("CURRSUMMARYOUT1")) return Variant(s->CurrSummaryOut1);
    if (n == QLatin1String("CURRSUMMARYSUP")) return Variant(s->CurrSummarySup);
    if (n == QLatin1String("CURRSUMMARYIN")) return Variant(s->CurrSummaryIn);
    if (n == QLatin1String("CURRSUMMARYNDSOUT")) return Variant(s->CurrSummaryNDSOut);
    if (n == QLatin1String("CURRSUMMARYNDSOUT1")) return Variant(s->CurrSummaryNDSOut1);
    if (n == QLatin1String("CURRSUMMARYNDSSUP")) return Variant(s->CurrSummaryNDSSup);
    if (n == QLatin1String("CURRSUMMARYNDSIN")) return Variant(s->CurrSummaryNDSIn);
    if (n == QLatin1String("CURRNDSOUT")) return Variant(s->CurrNDSOut);
    if (n == QLatin1String("CURRNDSSUP")) return Variant(s->CurrNDSSup);
    if (n == QLatin1String("CURRNDSIN")) return Variant(s->CurrNDSIn);
    // Visible and Caption are backed by methods. Writing them calls ShowSummary and SetCaption,
    // where the Curr properties are plain assignments.
    if (n == QLatin1String("VISIBLE")) return Variant(s->Visible());
    if (n == QLatin1String("CAPTION")) return Variant(s->Caption());
    if (n == QLatin1String("FREEONCLOSE")) return Variant(s->FreeOnClose);
    RaisePropertyNotFound(kModule, QStringLiteral("TSummary"), n);
}

// Mirrors GetSummaryProp name by name. A new property needs a branch in both functions and an
// entry in the constructor's table, which registers both accessors for it. Each Curr branch
// assigns one converted value and derives no other: a script that sets CurrPriceOut gets no
// CurrSummaryOut calculated by this function.
void SetSummaryProp(TObject* inst, CV*, const QString& n, const Variant& v)
{
    TSummary* s = asSummary(inst);
    if (n == QLatin1String("CURRQUANTITY")) s->CurrQuantity = TRational(v.ToDouble());
    else if (n == QLatin1String("CURRPRICEOUT")) s->CurrPriceOut = v.ToCurrency();
    else if (n == QLatin1String("CURRPRICEOUT1")) s->CurrPriceOut1 = v.ToCurrency();
    else if (n == QLatin1String("CURRPRICESUP")) s->CurrPriceSup = v.ToCurrency();
    else if (n == QLatin1String("CURRPRICEIN")) s->CurrPriceIn = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYOUT")) s->CurrSummaryOut = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYOUT1")) s->CurrSummaryOut1 = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYSUP")) s->CurrSummarySup = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYIN")) s->CurrSummaryIn = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYNDSOUT")) s->CurrSummaryNDSOut = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYNDSOUT1")) s->CurrSummaryNDSOut1 = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYNDSSUP")) s->CurrSummaryNDSSup = v.ToCurrency();
    else if (n == QLatin1String("CURRSUMMARYNDSIN")) s->CurrSummaryNDSIn = v.ToCurrency();
    else if (n == QLatin1String("CURRNDSOUT")) s->CurrNDSOut = v.ToInt();
    else if (n == QLatin1String("CURRNDSSUP")) s->CurrNDSSup = v.ToInt();
    else if (n == QLatin1String("CURRNDSIN")) s->CurrNDSIn = v.ToInt();
    else if (n == QLatin1String("VISIBLE")) s->ShowSummary(v.ToBool());
    else if (n == QLatin1String("CAPTION")) s->SetCaption(v.ToString());
    else if (n == QLatin1String("FREEONCLOSE")) s->FreeOnClose = v.ToBool();
    else RaisePropertyNotFound(kModule, QStringLiteral("TSummary"), n);
}

// Constructing the module for a script is what adds the class, the enumeration and the functions
// to that script. The handlers are free functions, so the module declares no data of its own.
class PricingScriptModuleTcallmethodclass : public TfsRTTIModule {
public:
    explicit PricingScriptModuleTcallmethodclass(TfsScript* s) : TfsRTTIModule(s)
    {
        CV* c = s->AddClass(QStringLiteral("TSummary"), QStringLiteral("TComponent"));
        c->AddConstructor(QStringLiteral("constructor Create(AOwner :TComponent)"), CallSummary);
        // The name in each text has to match a branch of CallSummary once it is put in capitals:
        // GetSummarySUP here is GETSUMMARYSUP there. A declaration without such a branch would end
        // in the not-found error when called.
        static const char* const methods[] = {
            "procedure Clear",
            "procedure ClearTMP",
            "procedure Add",
            "function GetIndex(NDSValue :integer) :integer",
            "function GetIndexCount :integer",
            "function GetValue(index :integer): integer",
            "function AddIndex(NDSValue :integer) :integer",
            "function GetSummaryOUT(NDS :integer=-1; NDSGR :integer=-1 ) :currency",
            "function GetSummaryOUT1(NDS :integer=-1; NDSGR :integer=-1 ) :currency",
            "function GetSummarySUP(NDS :integer=-1; NDSGR :integer=-1 ) :currency",
            "function GetSummaryIn(NDS :integer=-1; NDSGR :integer=-1 ) :currency",
            "function GetSummaryMargin(NDS :integer=-1; NDSGR :integer=-1 ) :currency",
            "function GetSummaryPercent(NDS :integer = -1; NDSGR :integer=-1) :currency",
            "function GetSummaryNDSOUT(NDS :integer = -1; NDSGR :integer=-1) :currency",
            "function GetSummaryNDSOUT1(NDS :integer = -1; NDSGR :integer=-1) :currency",
            "function GetSummaryNDSSUP(NDS :integer = -1; NDSGR :integer=-1) :currency",
            "function GetSummaryNDSIn(NDS :integer = -1; NDSGR :integer=-1) :currency",
        };
        for (const char* m : methods)
            c->AddMethod(QString::fromUtf8(m), CallSummary);
        // The loop below gives each entry both accessors, so all of these properties can be read
        // and written. The type named here has to agree with the conversion in the setter, such as
        // currency with ToCurrency and integer with ToInt.
        static const struct {
            const char* name;
            const char* type;
        } props[] = {{"CurrQuantity", "double"},        {"CurrPriceOut", "currency"},       {"CurrPriceOut1", "currency"},
                     {"CurrPriceSup", "currency"},      {"CurrPriceIn", "currency"},        {"CurrSummaryOut", "currency"},
                     {"CurrSummaryOut1", "currency"},   {"CurrSummarySup", "currency"},     {"CurrSummaryIn", "currency"},
                     {"CurrSummaryNDSOut", "currency"}, {"CurrSummaryNDSOut1", "currency"}, {"CurrSummaryNDSSup", "currency"},
                     {"CurrSummaryNDSIn", "currency"},  {"CurrNDSOut", "integer"},          {"CurrNDSSup", "integer"},
                     {"CurrNDSIn", "integer"},          {"Visible", "boolean"},             {"Caption", "string"},
                     {"FreeOnClose", "boolean"}};
        for (const auto& p : props)
            c->AddProperty(QString::fromLatin1(p.name), QString::fromLatin1(p.type), GetSummaryProp, SetSummaryProp);

        s->AddEnum(QStringLiteral("TSummaryType"), QStringLiteral("stSummaryFull, stSummaryNoNDS, stNDS"));
        const QString cat = QStringLiteral("Orvanta");
        // The parameter order in each syntax text fixes the indexes used in CallFunction. The
        // descriptions are Cyrillic, so the loop below converts with fromUtf8, while the ASCII
        // property names above can use fromLatin1.
        const struct {
            const char* syntax;
            const char* description;
        } fns[] = {
            {"function GetOutPriceFromFirstPercent(Percent: double; PriceIN : Currency;  PriceFirst: Currency; PriceRegistry, PriceRegistryInvoice: Currency; NDS_OUT: integer; NDS_IN: integer;IsLiveNeed :Integer; IsNarcotic :Integer; ISWHSStorage :Integer = 0; pFirstNacenType :Integer = -1; pFirstPercentFormulaGNVLS :Integer = -1): Currency",
             "Вычислить цену продажи по проценту наценки от производителя"},
            {"function GetPercent(MaxValue, MinValue: double; RoundN: integer = -100): double",
             "Вычислить процент между максимальным и минимальным значениями"},
            {"function GetFirstPercent(PriceOut, PriceIn, PriceFirst, PriceRegistry, PriceRegistryInvoice: currency; NDS_OUT, NDS_IN :Integer;  IsLiveneed :Integer; ISWHSStorage :Integer = 0; pFirstNacenType :Integer = -1; pFirstPercentFormulaGNVLS :Integer = -1): double",
             "Вычислить процент наценки от производителя"},
            {"function CheckMaxPercent(CurrMaxPercent :double; FirstPrice :Currency;  IsLiveNeed :Boolean; IsNarcotic :boolean; IsWHSStorage :boolean = false; ID_ORGS: int64 = 0; ID_MAIN_ORG: Int64 = 0) :double",
             "Вычислить максимальный процент наценки от производителя"},
            {"function GetSummary(ParType: TSummaryType; Summary: currency; NDSValue :integer; NDSGroup :integer = -1; FilterNDSGroup :Integer = -1): Currency",
             "Вычислить сумму"},
            {"function GetSummaryP(ParType: TSummaryType; Price :currency; QuantityDBL :double; NDSValue :integer; NDSGroup :integer = -1; FilterNDSGroup :Integer = -1): Currency",
             "Вычислить сумму"},
            {"function GetSummaryP1(ParType: TSummaryType; Price :currency; Quantity :int64; QuantityDNMR :integer; NDSValue :integer; NDSGroup :integer = -1; FilterNDSGroup :Integer = -1): Currency",
             "Вычислить сумму"},
            {"function GetMaxPriceFromRegistry(Percent: double; PercentOpt :double; PriceRegistry,PriceRegistryInvoice: Currency; NDS_OUT: integer; NDS_IN: integer; IsLiveNeed,IsNarcotic :Integer; pFirstNacenType :Integer): Currency",
             "Вычислить максимальную цену от реестр"},
            {"function GetMaxPercentOpt(FirstPrice :Currency; IsLiveNeed :Boolean; IsNarcotic :boolean; ID_ORGS: INt64 = 0; ID_MAIN_ORG: Int64 = 0): double",
             "Рассчитать максимальный процент поставщика"},
        };
        for (const auto& f : fns)
            s->AddMethod(QString::fromUtf8(f.syntax), CallFunction, cat, QString::fromUtf8(f.description));
        // Kept out of the table because its handler is CallSummarySQL. The last two parameters
        // have defaults, and str covers them when the script omits them.
        s->AddMethod(QStringLiteral("function GetSummarySQL(const ParType: TSummaryType; const SummaryOrPriceField: string; const QuantityDBLField :string; const NDSValueField :string; const NDSGroupField :string; const FilterNDSGroupList :string = ''; const FilterNDSGroupListExclude :string = ''): string"),
                     CallSummarySQL, cat, QStringLiteral("Сгенерировать SQL для суммы"));
    }
};
}  // namespace

// Stands outside the unnamed namespace so that other units can call it, while the module class
// stays local to this one.
void RegisterPricingScriptModule() { fsRegisterModule<PricingScriptModuleTcallmethodclass>(QStringLiteral("Tcallmethodclass")); }

// The script class TPriceLoader: a supplier's loading script creates a
// loader, names the price lists and columns and calls a load.
#include "exchange/PriceLoaderScript.h"

#include "core/ClientDataSet.h"
#include "core/StringList.h"
#include "exchange/PriceLoader.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"
#include "scripting/db/DbScriptArgs.h"

namespace {
using CV = TfsClassVariable;
using H = TfsMethodHelper;

// Turns the script instance into the loader for the three handlers below. dynamic_cast gives null
// both for a null instance and for an object of another class, so the two cases end in the same
// nil-object error. The handlers use the result without a check of their own and so rely on that
// call not returning.
TPriceLoader* loaderOf(TObject* o)
{
    auto* l = dynamic_cast<TPriceLoader*>(o);
    if (!l) fs::NilObjectError();
    return l;
}

// Tells whether the argument at zero-based position i was really given. The count is tested first,
// so GetVParam is not asked for a position past the end. A null or empty value counts as omitted,
// which lets a script skip a middle argument and still set a later one.
bool priceLoaderScriptHas(H& h, int i) { return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull(); }

// The text-file parameters after the source, as declared.
TReadTxtOptions txtOptions(H& h)
{
    // Starts from the defaults of TReadTxtOptions and overwrites just what the script gave, so an
    // omitted argument keeps the default of that struct. Position 0 is the source (a file name or
    // a TStrings), hence the options run from 1 to 9. LoadFromTXT and LoadFromStrings share this
    // function, so their declarations must keep the same parameter order.
    TReadTxtOptions o;
    if (priceLoaderScriptHas(h, 1)) o.Delimiter = h.ParamStr(1);
    if (priceLoaderScriptHas(h, 2)) o.FieldNames = h.GetVParam(2).ToBool();
    if (priceLoaderScriptHas(h, 3)) o.MissStrings = h.ParamStr(3);
    // The script's enumeration value arrives as a number and is stored as its plain int.
    if (priceLoaderScriptHas(h, 4)) o.Conversion = int(h.GetVParam(4).ToInt64());
    if (priceLoaderScriptHas(h, 5)) o.NullF = h.GetVParam(5).ToBool();
    if (priceLoaderScriptHas(h, 6)) o.NullFNum = int(h.GetVParam(6).ToInt64());
    if (priceLoaderScriptHas(h, 7)) o.NoCSVAlgoritm = h.GetVParam(7).ToBool();
    if (priceLoaderScriptHas(h, 8)) o.MissRows = int(h.GetVParam(8).ToInt64());
    if (priceLoaderScriptHas(h, 9)) o.MissRowsToString = h.ParamStr(9);
    return o;
}

// The string properties by upper-case script name.
QString* priceLoaderScriptTextMember(TPriceLoader* l, const QString& n)
{
    // Maps a name to a pointer to member, so one table serves every loader and both reading and
    // writing. The comparison is case-sensitive, so keys must be upper case, as the handlers
    // receive the names. A member can be listed here only if it is a plain QString data member of
    // TPriceLoader.
    static const std::pair<const char*, QString TPriceLoader::*> shared[] = {
        {"FIELD_NAME_GOODS", &TPriceLoader::Field_Name_Goods},
        {"FIELD_FORM_GOODS", &TPriceLoader::Field_Form_Goods},
        {"FIELD_NAME_PRODUCER", &TPriceLoader::Field_Name_producer},
        {"FIELD_NAME_COUNTRY", &TPriceLoader::Field_Name_country},
        {"FIELD_PRICE_WITHOUT_NDS", &TPriceLoader::Field_price_without_nds},
        {"FIELD_PRICE_FIRST", &TPriceLoader::Field_Price_first},
        {"FIELD_PRICE_FIRST_WITH_NDS", &TPriceLoader::Field_price_first_with_nds},
        {"FIELD_SHELF_LIFE", &TPriceLoader::Field_SHELF_LIFE},
        {"FIELD_CODE", &TPriceLoader::Field_Code},
        {"FIELD_CODE_GOODS", &TPriceLoader::Field_Code_Goods},
        {"FIELD_CODE_PRODUCER", &TPriceLoader::Field_Code_Producer},
        {"FIELD_CODE_COUNTRY", &TPriceLoader::Field_Code_country},
        {"FIELD_PLACE_CAP", &TPriceLoader::Field_PLACE_CAP},
        {"FIELD_ISLIVENEED", &TPriceLoader::Field_IsLiveneed},
        {"FIELD_ISMARKING", &TPriceLoader::Field_IsMarking},
        {"FIELD_GTIN", &TPriceLoader::Field_GTIN},
        {"FIELD_COMMENTS", &TPriceLoader::Field_COMMENTS},
        {"FIELD_PRICE_REGISTRY", &TPriceLoader::Field_Price_Registry},
        {"FIELD_BARCODE", &TPriceLoader::Field_Barcode},
        {"FIELD_SERIA", &TPriceLoader::Field_Seria},
        {"FIELD_MNN", &TPriceLoader::Field_MNN},
        {"EXTERNALFILEPATH", &TPriceLoader::ExternalFilePath},
        {"FIELD_NDS", &TPriceLoader::Field_NDS},
        {"FIELD_EX_RATE", &TPriceLoader::Field_Ex_Rate},
        {"FIELD_ID_VALUTA", &TPriceLoader::Field_ID_VAluta},
        {"FIELD_MIN_AMOUNT", &TPriceLoader::Field_MIN_AMOUNT},
        {"FIELD_UNITS", &TPriceLoader::Field_Units},
        {"FIELD_ID_GOODS_SX", &TPriceLoader::field_id_goods_sx},
        {"FIELD_ID_PRODUCERS_SX", &TPriceLoader::Field_id_producers_sx},
        {"FIELD_ID_COUNTRIES_SX", &TPriceLoader::field_id_countries_sx},
        {"WAITTEXT", &TPriceLoader::WaitText},
    };
    // Returns the address inside this very loader, so the setter writes straight through it. The
    // pointer is good only as long as the loader lives.
    for (const auto& m : shared)
        if (n == QLatin1String(m.first)) return &(l->*m.second);
    // These five are reached through accessors that return references, so the table of data
    // members above cannot hold them. The accessor is called anew at each lookup; take the address
    // for immediate use and do not keep it.
    if (n == QLatin1String("FIELD_PRICE")) return &l->Field_Price();
    if (n == QLatin1String("FIELD_PRICE_RTL")) return &l->Field_Price_RTL();
    if (n == QLatin1String("FIELD_QUANTITY")) return &l->Field_Quantity();
    if (n == QLatin1String("FIELD_QUANTITY_NMR")) return &l->Field_Quantity_NMR();
    if (n == QLatin1String("FIELD_QUANTITY_DNMR")) return &l->Field_Quantity_DNMR();
    // Null means "not a string property" and is no error: the callers go on to the flags and then
    // to the remaining names.
    return nullptr;
}

bool* flagMember(TPriceLoader* l, const QString& n)
{
    // Works like the text lookup, but for the boolean members: an address to read or write
    // through, or null when the name is not a flag.
    if (n == QLatin1String("GOODS_JOIN_WITH_PRODUCER")) return &l->Goods_join_with_PRoducer;
    if (n == QLatin1String("SHOWWAIT")) return &l->ShowWait;
    if (n == QLatin1String("REFRESHCACHES")) return &l->RefreshCaches;
    return nullptr;
}

// Single getter behind all the properties, told apart by the upper-case name. It tries the text
// members, then the flags, then the values that need a call or a conversion of their own.
Variant priceLoaderScriptGetProperty(TObject* inst, CV*, const QString& n)
{
    TPriceLoader* l = loaderOf(inst);
    if (n == QLatin1String("FIELD_PRICE_NDS")) return Variant();  // registered, holds nothing
    if (QString* t = priceLoaderScriptTextMember(l, n)) return Variant(*t);
    if (bool* b = flagMember(l, n)) return Variant(*b);
    if (n == QLatin1String("ID_PRICE")) return Variant(l->ID_Price());
    // Wrapped as a date-time, so that the script gets a date and not a bare floating-point number.
    if (n == QLatin1String("DT_UPDATE")) return Variant::FromDateTime(l->DT_UPDATE);
    if (n == QLatin1String("PRICESCOUNT")) return Variant(l->PricesCount());
    if (n == QLatin1String("CURRENTPRICE")) return Variant(l->CurrentPrice());
    if (n == QLatin1String("IMPORTCDS")) return Variant::FromObject(l->ImportCDS());
    if (n == QLatin1String("RESULTSTRING")) return Variant(l->ResultString());
    if (n == QLatin1String("RESULTCNT")) return Variant(l->ResultCnt());
    if (n == QLatin1String("RESULTCNTADD")) return Variant(l->ResultCntAdd());
    if (n == QLatin1String("RESULTCNTDEL")) return Variant(l->ResultCntDel());
    if (n == QLatin1String("RESULTCNTPRICES")) return Variant(l->ResultCntPrices());
    if (n == QLatin1String("RESULTCNTBALANCES")) return Variant(l->ResultCntBalances());
    // A name without a branch reads as an empty value instead of raising an error, so a property
    // registered below but forgotten here goes unnoticed.
    return Variant();
}

// Counterpart of the getter, with the same order of lookups. A name that matches nothing is
// ignored silently.
void priceLoaderScriptSetProperty(TObject* inst, CV*, const QString& n, const Variant& v)
{
    TPriceLoader* l = loaderOf(inst);
    // Assignments to this property are accepted and dropped, so scripts that set it keep running.
    if (n == QLatin1String("FIELD_PRICE_NDS")) return;
    // Text and flags are written directly into the loader, while ID_Price, PricesCount and
    // CurrentPrice go through its setters. An empty or null ID_Price or DT_UPDATE is stored as 0,
    // which is how a script clears them.
    if (QString* t = priceLoaderScriptTextMember(l, n)) *t = v.ToString();
    else if (bool* b = flagMember(l, n)) *b = v.ToBool();
    else if (n == QLatin1String("ID_PRICE")) l->SetID_Price(v.IsEmptyOrNull() ? 0 : v.ToInt64());
    else if (n == QLatin1String("DT_UPDATE")) l->DT_UPDATE = v.IsEmptyOrNull() ? 0 : v.ToDouble();
    else if (n == QLatin1String("PRICESCOUNT")) l->SetPricesCount(int(v.ToInt64()));
    else if (n == QLatin1String("CURRENTPRICE")) l->SetCurrentPrice(int(v.ToInt64()));
}

// Single handler behind all the declared methods. Arguments are read by zero-based position, so
// each branch depends on the parameter order in PriceLoaderScriptDeclarations. Required parameters
// are read straight away; optional ones are tested with priceLoaderScriptHas first.
Variant priceLoaderScriptCallMethod(TObject* inst, CV*, const QString& n, H& h)
{
    TPriceLoader* l = loaderOf(inst);
    // An object that is not a dataset reaches the loader as null, because the cast fails quietly.
    if (n == QLatin1String("LOADFROMDATASET")) l->LoadFromDataset(dynamic_cast<TDataSet*>(h.ParamObject(0)));
    else if (n == QLatin1String("LOADFROMTXT")) l->LoadFromTXT(h.ParamStr(0), txtOptions(h));
    else if (n == QLatin1String("LOADFROMSTRINGS")) {
        // If the argument is null or not a TStrings, the loader gets an empty list of lines, so
        // the null pointer is never followed.
        auto* lines = dynamic_cast<TStrings*>(h.ParamObject(0));
        l->LoadFromStrings(lines ? lines->ToStringList() : QStringList(), txtOptions(h));
    } else if (n == QLatin1String("LOADFROMXML")) l->LoadFromXML(h.ParamStr(0));
    else if (n == QLatin1String("LOADFROMXLS"))
        l->LoadFromXLS(h.ParamStr(0), priceLoaderScriptHas(h, 1) && h.GetVParam(1).ToBool(), !priceLoaderScriptHas(h, 2) || h.GetVParam(2).ToBool(),
                       priceLoaderScriptHas(h, 3) ? int(h.GetVParam(3).ToInt64()) : 0, priceLoaderScriptHas(h, 4) && h.GetVParam(4).ToBool(),
                       priceLoaderScriptHas(h, 5) ? h.ParamStr(5) : QString());
    else if (n == QLatin1String("FINDPRICE"))
        return Variant(l->FindPrice(dbscript::StringArrayArg(h, 0), dbscript::ArrayArg(h, 1, false)));
    else if (n == QLatin1String("CLEARFIELDS")) l->ClearFields();
    else if (n == QLatin1String("INITFIELDSTODEFAULT")) l->InitFieldsToDefault();
    else if (n == QLatin1String("INITIMPORTCDS")) l->InitImportCDS();
    else if (n == QLatin1String("QUERYSOURCEFILENAME")) return Variant(l->QuerySourceFileName());
    else if (n == QLatin1String("LOADFROMMAPFILE")) l->LoadFromMapFile(h.ParamStr(0), h.ParamStr(1));
    else if (n == QLatin1String("LOADFROMSCRIPT"))
        l->LoadFromScript(priceLoaderScriptHas(h, 0) ? h.ParamStr(0) : QString(), priceLoaderScriptHas(h, 1) ? h.ParamStr(1) : QString());
    else if (n == QLatin1String("LOADFROMPRICESETTINGS")) l->LoadFromPriceSettings(priceLoaderScriptHas(h, 0) ? h.ParamStr(0) : QString());
    // Procedures end here with an empty result; the functions FindPrice and QuerySourceFileName
    // have already returned their value above.
    return Variant();
}

// Adds the class to one script engine. All the work is done in the constructor; the module keeps
// no state of its own.
class TcallmethodclassPriceLoader : public TfsRTTIModule {
public:
    explicit TcallmethodclassPriceLoader(TfsScript* s) : TfsRTTIModule(s)
    {
        // Comes before the methods are added, because the text-loading declarations name the type
        // ConversionTypes and its default ctNone.
        RegisterConversionTypes(s);
        CV* c = s->AddClass(QStringLiteral("TPriceLoader"), QStringLiteral("TComponent"));
        // Uses the same test as loaderOf, so an object accepted as a TPriceLoader is also one the
        // handlers can work with. Descendants match too.
        c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TPriceLoader*>(o) != nullptr; });
        // Script name and script type of each writable property. The case used here is for
        // readers; the handlers compare in upper case, so a new row also needs an upper-case entry
        // in a lookup or a branch above. The declared type may differ from the storage:
        // Field_ID_GOODS_SX is a double to scripts, but the loader keeps it as text.
        static const std::pair<const char*, const char*> props[] = {
            {"ID_Price", "int64"},  // 64-bit: identifiers above 2^53 keep every digit
            {"DT_UPDATE", "tdatetime"},
            {"Field_Name_GOODS", "string"},
            {"Field_Form_GOODS", "string"},
            {"Field_Name_Producer", "string"},
            {"Field_Name_Country", "string"},
            {"Field_Price", "string"},
            {"Field_Price_without_nds", "string"},
            {"Field_Price_first", "string"},
            {"Field_Price_first_with_nds", "string"},
            {"Field_Price_nds", "string"},
            {"Field_shelf_life", "string"},
            {"Field_Code", "string"},
            {"Field_Code_GOODS", "string"},
            {"Field_Code_Producer", "string"},
            {"Field_Code_Country", "string"},
            {"Field_Place_cap", "string"},
            {"Field_IsLiveneed", "string"},
            {"Field_IsMarking", "string"},
            {"Field_GTIN", "string"},
            {"Field_COMMENTS", "string"},
            {"Field_Price_Registry", "string"},
            {"Field_Barcode", "string"},
            {"Field_Seria", "string"},
            {"Field_MNN", "string"},
            {"Field_Quantity", "string"},
            {"Field_Quantity_NMR", "string"},
            {"Field_Quantity_DNMR", "string"},
            {"ExternalFilePath", "string"},
            {"Field_NDS", "string"},
            {"Field_ex_rate", "string"},
            {"Field_id_valuta", "string"},
            {"Field_min_amount", "string"},
            {"Field_Price_rtl", "string"},
            {"Field_Units", "string"},
            {"Field_ID_GOODS_SX", "double"},
            {"Field_ID_PRODUCERS_SX", "double"},
            {"Field_ID_COUNTRIES_SX", "double"},
            {"Goods_Join_With_Producer", "boolean"},
            {"ShowWait", "boolean"},
            {"WaitText", "string"},
            {"RefreshCaches", "boolean"},
            {"PricesCount", "integer"},
            {"CurrentPrice", "integer"},
        };
        for (const auto& p : props)
            c->AddProperty(QString::fromLatin1(p.first), QString::fromLatin1(p.second), priceLoaderScriptGetProperty, priceLoaderScriptSetProperty);
        // Results of a load and the dataset behind it, which scripts may read but not assign.
        static const std::pair<const char*, const char*> readOnly[] = {
            {"ImportCDS", "TClientDataset"},   {"ResultString", "string"},   {"ResultCnt", "integer"},
            {"ResultCntAdd", "integer"},       {"ResultCntDel", "integer"},  {"ResultCntPrices", "integer"},
            {"ResultCntBalances", "integer"},
        };
        // No setter is passed, which is why the setter above has no branches for these names.
        for (const auto& p : readOnly)
            c->AddProperty(QString::fromLatin1(p.first), QString::fromLatin1(p.second), priceLoaderScriptGetProperty);
        // Each Create makes a separate loader. The lambda does not read AOwner, so the loader is
        // built without an owner.
        c->AddConstructor(QStringLiteral("constructor Create(AOwner :TComponent)"),
                          [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TPriceLoader); });
        // Every declaration gets the same handler, which sees only the name. Two overloads of one
        // name would therefore land in the same branch.
        for (const char* decl : PriceLoaderScriptDeclarations()) c->AddMethod(QString::fromUtf8(decl), priceLoaderScriptCallMethod);
    }
};
}  // namespace

// Stands outside the unnamed namespace because the header exports it. The list is built on the
// first call and lives until the program ends, so the reference may be kept.
const std::vector<const char*>& PriceLoaderScriptDeclarations()
{
    // The parameter order is a contract with the positions read above: in LoadFromTXT, Delimiter
    // is 1 and MissRowsToString is 9, so inserting a parameter in the middle shifts the rest.
    // Neighbouring literals without a comma join into one declaration; a comma lost between two
    // entries would merge two methods.
    static const std::vector<const char*> d = {
        "procedure LoadFromDataset(SourceDataSet: TDataSet)",
        "function QuerySourceFileName :string",
        "procedure LoadFromTXT(const SourceFileName: string;const Delimiter: string = #09;const FieldNames: boolean = "
        "True;const MissStrings: string = '';const Conversion: ConversionTypes = ctNone;const NullF: Boolean = "
        "false;const NullFNum: Integer = 1;const NoCSVAlgoritm: boolean = False;const MissRows :integer = 0;const "
        "MissRowsToString :string = '')",
        "procedure LoadFromStrings(const SourceData: TStrings;const Delimiter: string = #09;const FieldNames: boolean "
        "= True;const MissStrings: string = '';const Conversion: ConversionTypes = ctNone;const NullF: Boolean = "
        "false;const NullFNum: Integer = 1;const NoCSVAlgoritm: boolean = false;const MissRows :integer = 0;const "
        "MissRowsToString :string = '')",
        "procedure LoadFromMapFile(Filename :string; MappingsFile :string)",
        "procedure LoadFromScript(ScriptName :string = ''; SourceFileName: string = '')",
        "procedure LoadFromPriceSettings(SourceFileName: string = '')",
        "procedure LoadFromXML(SourceFileName: string)",
        "procedure LoadFromXLS(const SourceFileName: string; UseOle :boolean = false; UseFirstRowsAsFieldNames "
        ":boolean = true; Missrows :integer = 0; UseOldMethodForOle :boolean = false; MissRowsToString :string = '')",
        "function FindPrice(FieldNames :array of string; FieldValues :Array of Variant ) :int64",
        "procedure ClearFields",
        "procedure InitFieldsToDefault",
        "procedure InitImportCDS",
    };
    return d;
}

// Only the module's type is handed over here; its constructor needs a TfsScript, so the class is
// added when a script is at hand.
void RegisterPriceLoaderScripts() { fsRegisterModule<TcallmethodclassPriceLoader>(QStringLiteral("Tcallmethodclass")); }
